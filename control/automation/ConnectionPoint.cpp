/*
 * Keeps the sinks of one event interface and calls them when an event fires. Advise stores a sink
 * with one reference, which Unadvise or UnadviseAll gives back. The mutex guards the sink list but
 * is not held while a sink is invoked or released, so a sink may call back into the point.
 */
#include "control/automation/ConnectionPoint.h"

#include "control/automation/ForeignCall.h"
#include "control/automation/Guid.h"

namespace qzcom {

ConnectionPoint::ConnectionPoint(IQZUnknown& owner, const QZGuid& eventInterface)
    : m_owner(owner), m_iid(eventInterface) {}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

QZHRESULT ConnectionPoint::QueryInterface(const QZGuid* iid, void** out) {
    if (out == nullptr)
        return QZ_E_POINTER;
    *out = nullptr;
    if (iid == nullptr)
        return QZ_E_INVALIDARG;
    if (*iid == kIID_IQZUnknown || *iid == kIID_IQZConnectionPoint) {
        AddRef();
        *out = static_cast<IQZConnectionPoint*>(this);
        return QZ_S_OK;
    }
    return QZ_E_NOINTERFACE;
}

// The point lives inside its owner, so a reference to it must keep the owner alive.
uint32_t ConnectionPoint::AddRef() { return m_owner.AddRef(); }

uint32_t ConnectionPoint::Release() { return m_owner.Release(); }

QZHRESULT ConnectionPoint::GetConnectionInterface(QZGuid* iid) {
    if (iid == nullptr)
        return QZ_E_POINTER;
    *iid = m_iid;
    return QZ_S_OK;
}

QZ_CALLS_FOREIGN_OBJECTS QZHRESULT ConnectionPoint::Advise(IQZUnknown* sink, uint32_t* cookie) {
    if (cookie == nullptr)
        return QZ_E_POINTER;
    *cookie = 0;
    if (sink == nullptr)
        return QZ_E_POINTER;
    void* dispatch = nullptr;
    // The event interface is tried first, then plain IQZDispatch. Either answer is used as an
    // IQZDispatch, and the reference QueryInterface gave is the one the list keeps.
    if (QZ_FAILED(sink->QueryInterface(&m_iid, &dispatch)) || dispatch == nullptr) {
        dispatch = nullptr;
        if (QZ_FAILED(sink->QueryInterface(&kIID_IQZDispatch, &dispatch)) || dispatch == nullptr)
            return QZ_CONNECT_E_CANNOTCONNECT;
    }
    std::lock_guard lock(m_mutex);
    *cookie = m_nextCookie++;
    m_sinks.push_back({*cookie, static_cast<IQZDispatch*>(dispatch)});
    return QZ_S_OK;
}

QZ_CALLS_FOREIGN_OBJECTS QZHRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
    IQZDispatch* released = nullptr;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->cookie == cookie) {
                released = it->dispatch;
                m_sinks.erase(it);
                break;
            }
        }
    }
    // Null can only mean that the cookie was not found, since Advise refuses null sinks.
    if (released == nullptr)
        return QZ_CONNECT_E_NOCONNECTION;
    // Outside the lock: the sink's last release may run host code.
    released->Release();
    return QZ_S_OK;
}

QZ_CALLS_FOREIGN_OBJECTS void ConnectionPoint::Fire(int32_t dispid, const QZVariant* args, uint32_t argc) {
    // Fires on a copy of the list with a reference on each sink. A sink that unadvises itself
    // inside Invoke neither blocks on the mutex nor dies during the call. A sink removed by an
    // earlier one in the same round still gets this event.
    std::vector<IQZDispatch*> sinks;
    {
        std::lock_guard lock(m_mutex);
        sinks.reserve(m_sinks.size());
        for (const Sink& sink : m_sinks) {
            sink.dispatch->AddRef();
            sinks.push_back(sink.dispatch);
        }
    }
    for (IQZDispatch* sink : sinks) {
        try {
            sink->Invoke(dispid, args, argc, nullptr, nullptr);
        } catch (...) {
            // A sink's exception must not cross into the engine or stop the
            // other sinks.
        }
        sink->Release();
    }
}

QZ_CALLS_FOREIGN_OBJECTS void ConnectionPoint::UnadviseAll() {
    std::vector<Sink> sinks;
    {
        std::lock_guard lock(m_mutex);
        sinks.swap(m_sinks);
    }
    for (const Sink& sink : sinks)
        sink.dispatch->Release();
}

size_t ConnectionPoint::SinkCount() const {
    std::lock_guard lock(m_mutex);
    return m_sinks.size();
}

} // namespace qzcom
