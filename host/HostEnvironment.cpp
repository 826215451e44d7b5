/*
 * Guards the list of lines with one mutex, so taking them swaps in an empty list and loses none.
 */
#include "host/HostEnvironment.h"

#include <utility>

namespace qzhost {

std::vector<std::string> HostEnvironment::TakeLines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_lines, {});
}

void HostEnvironment::OnReceiverText(std::string line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(line));
}

} // namespace qzhost
