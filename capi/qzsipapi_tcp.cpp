// The callback TCP server and client of the C interface, named by ids.
#include <memory>

#include "api/CQZCmdTCPClientThread.h"
#include "api/CQZCmdTCPServerThread.h"
#include "capi/HandleTable.h"
#include "capi/capi_guard.h"
#include "include/qzsip/qzsipapi.h"

namespace QZAPI {
namespace {

// A thread of a callback TCP server or client, destroyed with its handle.
template <typename Thread, void (*Destroy)(std::unique_ptr<Thread>)> class TcpHandle {
  public:
    explicit TcpHandle(std::unique_ptr<Thread> thread) : m_thread(std::move(thread)) {}
    // Destroy takes the thread by value, so m_thread is already empty when the member itself is
    // destroyed. This runs once the last shared_ptr to the handle is gone, whether the table or a
    // running call held it.
    ~TcpHandle() { Destroy(std::move(m_thread)); }
    TcpHandle(const TcpHandle&) = delete;
    TcpHandle& operator=(const TcpHandle&) = delete;
    Thread* Get() const { return m_thread.get(); }

  private:
    std::unique_ptr<Thread> m_thread;
};

using ServerHandle = TcpHandle<CQZCmdTCPServerThread, DestroyCmdTCPServer>;
using ClientHandle = TcpHandle<CQZCmdTCPClientThread, DestroyCmdTCPClient>;

HandleTable<ServerHandle>& Servers() {
    static HandleTable<ServerHandle> table;
    return table;
}

HandleTable<ClientHandle>& Clients() {
    static HandleTable<ClientHandle> table;
    return table;
}

} // namespace
} // namespace QZAPI

using namespace QZAPI;

extern "C" {

int32_t QZAPI_CreateCmdTCPServer(QZAPI_TCPCallback_t callback, void* user, int32_t port,
                                 const char* address, int32_t max_clients) {
    // The range is checked before the cast to uint16_t, which would turn 65536 into 0. Port 0
    // passes here, unlike in QZAPI_CreateCmdTCPClient.
    if (callback == nullptr || port < 0 || port > 65535)
        return 0;
    return Guarded<int32_t>(0, [&] {
        auto thread = CreateCmdTCPServer(callback, user, static_cast<uint16_t>(port), address,
                                         max_clients);
        // A server that could not be created answers 0, the same as a refused argument, and takes
        // up no id.
        return thread ? Servers().Add(std::make_shared<ServerHandle>(std::move(thread))) : 0;
    });
}

int32_t QZAPI_GetCmdTCPServerPort(int32_t server) {
    // The local shared_ptr keeps the server alive until the port is read, even if another thread
    // removes the id meanwhile.
    const std::shared_ptr<ServerHandle> handle = Servers().Find(server);
    return handle ? handle->Get()->GetListenPort() : 0;
}

int32_t QZAPI_DestroyCmdTCPServer(int32_t server) {
    return Guarded<int32_t>(0, [&] { return Servers().Remove(server) ? 1 : 0; });
}

int32_t QZAPI_SendCmdTCPServer(int32_t server, int32_t socket, const char* data, int32_t length) {
    const std::shared_ptr<ServerHandle> handle = Servers().Find(server);
    // An unknown id answers 0 without reaching the send. Otherwise the handle is held for the
    // whole send, so the raw pointer from Get stays valid.
    return handle ? SendCmdTCPServer(handle->Get(), socket, data, length) : 0;
}

int32_t QZAPI_CreateCmdTCPClient(QZAPI_TCPCallback_t callback, void* user, const char* host,
                                 int32_t port) {
    // A client needs a host and a real port to connect to, so 0 is refused along with null and
    // anything above 65535.
    if (callback == nullptr || host == nullptr || port <= 0 || port > 65535)
        return 0;
    return Guarded<int32_t>(0, [&] {
        auto thread = CreateCmdTCPClient(callback, user, host, static_cast<uint16_t>(port));
        return thread ? Clients().Add(std::make_shared<ClientHandle>(std::move(thread))) : 0;
    });
}

int32_t QZAPI_DestroyCmdTCPClient(int32_t client) {
    return Guarded<int32_t>(0, [&] { return Clients().Remove(client) ? 1 : 0; });
}

int32_t QZAPI_SendCmdTCPClient(int32_t client, int32_t socket, const char* data, int32_t length) {
    // Servers and clients have separate tables, so an id is looked up only among the clients here.
    const std::shared_ptr<ClientHandle> handle = Clients().Find(client);
    return handle ? SendCmdTCPClient(handle->Get(), socket, data, length) : 0;
}

} // extern "C"
