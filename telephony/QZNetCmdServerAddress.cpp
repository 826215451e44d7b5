/*
 * Holds one process-wide record of the command server's address and its switch, written by the
 * setter and read from other threads.
 */
#include "telephony/QZNetCmdServerAddress.h"

#include <atomic>
#include <mutex>

namespace QZAPI {

namespace {

struct AddressRecord {
    std::mutex mutex;
    QZNetCmdServerAddress value;
    std::atomic<bool> enabled{false};
};

AddressRecord& Record() {
    // Built on first use, so it is ready even for a call made during static initialisation.
    static AddressRecord record;
    return record;
}

} // namespace

void SetNetCmdServerAddress(const char* address, uint16_t port, int32_t transport) {
    AddressRecord& record = Record();
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        record.value.address = address != nullptr ? address : "";
        record.value.port = port;
        record.value.transport = transport;
    }
    // Switched on last: a thread that sees true also finds the address already stored.
    record.enabled.store(true);
}

bool IsNetCmdServerEnabled() { return Record().enabled.load(); }

// Returns a copy made under the mutex, so address, port and transport belong to the same call of
// the setter.
QZNetCmdServerAddress GetNetCmdServerAddress() {
    AddressRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.value;
}

} // namespace QZAPI
