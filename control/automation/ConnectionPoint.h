#pragma once
// One outgoing (event) interface of an object. Sinks advise on the host's
// thread; Fire calls every sink's Invoke in advise order on the thread that
// fires (the host's, inside ProcessQZAPIEvent; the engine's for the one
// immediate event). A sink may unadvise from inside its own event.
//
// The point is a member of its owner: its reference count is the owner's.
#include <cstdint>
#include <mutex>
#include <vector>

#include "control/automation/qzcom.h"

namespace qzcom {

class ConnectionPoint final : public IQZConnectionPoint {
  public:
    ConnectionPoint(IQZUnknown& owner, const QZGuid& eventInterface);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    QZHRESULT QueryInterface(const QZGuid* iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    QZHRESULT GetConnectionInterface(QZGuid* iid) override;
    // The sink must answer the event interface's id or IQZDispatch; cookies
    // start at 1 and are never reused. QZ_CONNECT_E_CANNOTCONNECT otherwise.
    QZHRESULT Advise(IQZUnknown* sink, uint32_t* cookie) override;
    // QZ_CONNECT_E_NOCONNECTION for a cookie not advised.
    QZHRESULT Unadvise(uint32_t cookie) override;

    // Calls every advised sink; a sink's failure does not stop the others.
    void Fire(int32_t dispid, const QZVariant* args, uint32_t argc);
    // Releases every sink.
    void UnadviseAll();
    size_t SinkCount() const;

  private:
    struct Sink {
        uint32_t cookie;
        IQZDispatch* dispatch; // one reference held
    };

    IQZUnknown& m_owner;
    QZGuid m_iid;
    mutable std::mutex m_mutex;
    std::vector<Sink> m_sinks;
    uint32_t m_nextCookie = 1;
};

} // namespace qzcom
