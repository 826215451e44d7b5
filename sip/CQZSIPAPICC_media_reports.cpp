// What the media side of a call hands to signalling: posted by the frame
// tick, taken on the server thread, which then works under the channel
// mutex as every signalling road does.
#include <string>
#include <utility>

#include "sip/CQZSIPAPICC.h"
#include "sipstack/CQZSIPGroup.h"
#include "telephony/CQZServer.h"

namespace QZSIPAPI {

namespace {

constexpr char kKeepAliveText[] = "  \r\n";

} // namespace

void CQZSIPAPICC::PostMediaReport(QZSIPMediaReport report) {
    m_Media.m_Reports.Post(std::move(report));
    // One wake-up at a time: the server thread takes every report there is.
    if (m_Media.m_bReportsPosted.exchange(true)) return;
    QZAPI::TQZEvent event;
    event.code = QZAPI::QZ_EVENT_CALL_MEDIA_REPORTS;
    event.id = GetChannelNumber();
    QZAPI::CQZServer* server = QZAPI::GetServer();
    if (server != nullptr && server->PostEvent(event)) return;
    // The queue is full (or no server runs): the next report tries again.
    m_Media.m_bReportsPosted = false;
}

void CQZSIPAPICC::TakeMediaReports() {
    // Cleared first, so a report posted while these are handled wakes again.
    m_Media.m_bReportsPosted = false;
    m_Media.m_Reports.TakeAll([this](QZSIPMediaReport&& report) { HandleMediaReport(report); });
}

void CQZSIPAPICC::HandleMediaReport(const QZSIPMediaReport& report) {
    switch (report.kind) {
    case QZSIPMediaReport::Kind::PeerSwitched: {
        QZAPI::CMutexLock lock(GetChannelMutex());
        // Only while the media that learned it still run.
        if (!m_bMediaRunning) return;
        m_RemoteAddr.rtp_address = report.address;
        m_RemoteAddr.rtp_port = report.port;
        return;
    }
    case QZSIPMediaReport::Kind::KeepAliveDue: SendKeepAlive(); return;
    case QZSIPMediaReport::Kind::PeerQuiet: AskQuietPeer(); return;
    case QZSIPMediaReport::Kind::TelephoneEvent:
        DeliverTelephoneEvent(report.payload.data(), static_cast<int32_t>(report.payload.size()),
                              report.sequence, report.timestamp, report.marker);
        return;
    }
}

void CQZSIPAPICC::SendKeepAlive() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_bKeepAlive == 0 || m_RemoteAddr.sip_address.empty() || m_RemoteAddr.sip_port == 0) {
        return;
    }
    std::string address;
    uint16_t port = 0;
    GetNextHopAddress(address, port);
    if (CQZSIPGroup* group = GetSIPGroup()) {
        group->SendRawText(kKeepAliveText, sizeof kKeepAliveText - 1, address.c_str(), port);
    }
}

} // namespace QZSIPAPI
