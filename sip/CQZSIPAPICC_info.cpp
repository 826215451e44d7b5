// DTMF by SIP INFO (application/dtmf-relay): the Signal and Duration of a
// received INFO go to the channel's DTMF control. The event handler
// answers the INFO itself (200 in every case).
#include <algorithm>
#include <charconv>
#include <string_view>

#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPDTMFControl.h"
#include "sipstack/sip_msg.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

namespace {

constexpr uint32_t kMinInfoDurationMs = 40;
constexpr uint32_t kMaxInfoDurationMs = 5000;

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

int32_t CQZSIPAPICC::OnInfo(CQZSIPGroup* /*group*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const sip_msg& info = *m_pIncomingMsg;
    if (info.GetIECount(QZ_IE_DTMF_RELAY_SIGNAL) == 0 ||
        info.GetIECount(QZ_IE_DTMF_RELAY_DURATION) == 0) {
        return 0;
    }
    // One key per INFO (RFC 2976 practice); a longer Signal is not a key.
    const std::string_view signal = Trimmed(info.IEValue(QZ_IE_DTMF_RELAY_SIGNAL, 0));
    const std::string_view durationText = Trimmed(info.IEValue(QZ_IE_DTMF_RELAY_DURATION, 0));
    if (signal.size() != 1 || durationText.empty()) return 0;
    uint32_t duration = 0;
    const auto [end, error] =
        std::from_chars(durationText.data(), durationText.data() + durationText.size(), duration);
    if (error != std::errc() || end != durationText.data() + durationText.size()) return 0;
    duration = std::clamp(duration, kMinInfoDurationMs, kMaxInfoDurationMs);
    char key = signal.front();
    if (key >= 'a' && key <= 'd') key = static_cast<char>(key - 'a' + 'A');
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    auto* dtmf = channel != nullptr ? dynamic_cast<CQZSIPDTMFControl*>(channel->GetDTMFControl())
                                    : nullptr;
    return dtmf != nullptr && dtmf->OnInfoDigit(key, duration) ? 1 : 0;
}

} // namespace QZSIPAPI
