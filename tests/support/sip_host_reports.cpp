/*
 * Registers itself as the receiver of the SIP layer's reports and copies the texts of each MESSAGE
 * and NOTIFY into lists under a mutex, so a test can read them from another thread. Entries stay
 * in order of arrival and are not removed while the object lives.
 */
#include "support/sip_host_reports.h"

#include <thread>

namespace qztest {

namespace {

// Building a std::string from null is undefined, so a missing text is recorded as empty.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

} // namespace

RecordingSIPHostReports::RecordingSIPHostReports() { QZSIPAPI::SetSIPHostReports(this); }

RecordingSIPHostReports::~RecordingSIPHostReports() { QZSIPAPI::SetSIPHostReports(nullptr); }

void RecordingSIPHostReports::OnRecvMessageText(int32_t channel, const char* from, const char* to,
                                                const char* requestUri, const char* via,
                                                const char* text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({channel, Text(from), Text(to), Text(requestUri), Text(via), Text(text)});
}

void RecordingSIPHostReports::OnRecvNotifyPresence(int32_t id, const char* state,
                                                   const char* contentType, const char* body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notifies.push_back({id, Text(state), Text(contentType), Text(body)});
}

std::vector<RecordingSIPHostReports::Notify> RecordingSIPHostReports::Notifies() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notifies;
}

std::vector<RecordingSIPHostReports::Message> RecordingSIPHostReports::Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::optional<RecordingSIPHostReports::Notify> RecordingSIPHostReports::WaitForNotify(
    const std::string& bodyText, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looks through a copy, so the lock is free for new reports during the search and the
        // sleep. Reports that came before the call match too, and a repeated call finds the same
        // one again.
        for (const Notify& n : Notifies())
            if (n.body.find(bodyText) != std::string::npos) return n;
        // Checked after the search, so a zero time-out still looks once.
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace qztest
