// Conference rooms the host makes and drives by handle. A handle is an id
// from the environment's table (1, 2, 3 ... never reused while the engine
// runs), never the room's address: a wrong number from a host names no room
// instead of a wild pointer.
#include "api/CQZAPIEnv.h"
#include "telephony/CQZDSPInterface.h"
#include "telephony/CQZServer.h"

namespace QZAPI {

CQZDSPInterface* CQZAPIEnv::FindConference(int32_t handle) {
    std::lock_guard lock(m_conferencesMutex);
    const auto it = m_conferences.find(handle);
    return it != m_conferences.end() ? it->second : nullptr;
}

int32_t CQZAPIEnv::CreateConf() {
    CQZServer* server = m_pServer;
    CQZDSPInterface* room = server != nullptr ? server->CreateConferenceRoom() : nullptr;
    if (room == nullptr)
        return 0;
    std::lock_guard lock(m_conferencesMutex);
    const int32_t handle = ++m_nLastConference;
    m_conferences.emplace(handle, room);
    return handle;
}

bool CQZAPIEnv::DestroyConf(int32_t handle) {
    CQZDSPInterface* room = nullptr;
    {
        std::lock_guard lock(m_conferencesMutex);
        const auto it = m_conferences.find(handle);
        if (it == m_conferences.end())
            return false;
        room = it->second;
        m_conferences.erase(it);
    }
    return m_pServer != nullptr && m_pServer->RetireConferenceRoom(room);
}

bool CQZAPIEnv::SetChanInConf(int32_t handle, int32_t channel, int32_t action) {
    CQZDSPInterface* room = FindConference(handle);
    return room != nullptr && m_pServer != nullptr &&
           m_pServer->RouteToConference(room, channel, action);
}

int32_t CQZAPIEnv::GetConfIndex(int32_t handle) {
    CQZDSPInterface* room = FindConference(handle);
    return room != nullptr && m_pServer != nullptr ? m_pServer->FindConferenceRoom(room) : -1;
}

void CQZAPIEnv::ForgetConferences() {
    std::lock_guard lock(m_conferencesMutex);
    m_conferences.clear();
}

} // namespace QZAPI
