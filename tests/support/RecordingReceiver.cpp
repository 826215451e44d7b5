/*
 * Collects receiver calls and events as text lines in one list under a mutex, which lets a test
 * thread read while another thread records.
 */
#include "support/RecordingReceiver.h"

#include "support/LoopbackPeer.h"

namespace qztest {

std::vector<std::string> RecordingReceiver::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

bool RecordingReceiver::WaitForCalls(size_t count) const {
    return WaitUntil([&] { return Calls().size() >= count; });
}

void RecordingReceiver::OnReceiverText(std::string line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(line));
}

// Takes no lock itself, since OnReceiverText locks the same non-recursive mutex.
void RecordingReceiver::OnEvent(const QZAPI::TQZEvent& event) {
    OnReceiverText("OnEvent " + std::to_string(event.code));
}

} // namespace qztest
