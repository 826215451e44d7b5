// The server's conference rooms and the routes of channels and of the local
// sound card into them.
#include "base/config.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDSPInterface.h"
#include "telephony/CQZServer.h"

namespace QZAPI {

// A count of zero or less makes no rooms. The first null from CreateConferenceDSP ends the loop,
// as at this class level, where it returns null; rooms already made stay in the list.
void CQZServer::CreateConfiguredRooms() {
    const int32_t count = GetConfigInt("qzsrv.sip.conference.room", 0);
    for (int32_t index = 0; index < count; ++index) {
        CQZDSPInterface* room = CreateConferenceDSP();
        if (room == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_RoomsMutex);
        m_Rooms.emplace_back(room); // frame timer left stopped until asked for
    }
}

// Both Uninit and the destructor come here. The swap leaves the member lists empty, so a second
// call finds nothing to delete.
void CQZServer::DestroyConferenceRooms() {
    std::vector<std::unique_ptr<CQZDSPInterface>> rooms;
    std::vector<std::unique_ptr<CQZDSPInterface>> retired;
    {
        std::lock_guard<std::mutex> lock(m_RoomsMutex);
        rooms.swap(m_Rooms);
        retired.swap(m_RetiredRooms);
    }
    // The rooms are deleted outside the lock: their threads may look rooms up.
}

CQZDSPInterface* CQZServer::CreateConferenceRoom() {
    CQZDSPInterface* room = CreateConferenceDSP();
    if (room == nullptr) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_RoomsMutex);
        // The list owns the room from here on; the caller gets a borrowed pointer and must not
        // delete it.
        m_Rooms.emplace_back(room);
    }
    room->StartFrameTimer(kConferenceFramePeriodMs);
    return room;
}

// An index is only a position and can name another room after a retirement. The returned pointer
// is used after the lock is released, which works because a retired room is kept rather than
// deleted.
CQZDSPInterface* CQZServer::GetConferenceRoom(int32_t index) const {
    std::lock_guard<std::mutex> lock(m_RoomsMutex);
    if (index < 0 || index >= static_cast<int32_t>(m_Rooms.size())) {
        return nullptr;
    }
    return m_Rooms[index].get();
}

int32_t CQZServer::GetConferenceRoomCount() const {
    std::lock_guard<std::mutex> lock(m_RoomsMutex);
    return static_cast<int32_t>(m_Rooms.size());
}

// Compares addresses without dereferencing the argument. A retired room gives -1, although its
// object still exists.
int32_t CQZServer::FindConferenceRoom(const CQZDSPInterface* room) const {
    std::lock_guard<std::mutex> lock(m_RoomsMutex);
    for (size_t index = 0; index < m_Rooms.size(); ++index) {
        if (m_Rooms[index].get() == room) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

bool CQZServer::RetireConferenceRoom(CQZDSPInterface* room) {
    if (room == nullptr) {
        return false;
    }
    // Comes before the list search, so the timer is stopped even when the result is false.
    room->StopFrameTimer();
    std::lock_guard<std::mutex> lock(m_RoomsMutex);
    for (auto it = m_Rooms.begin(); it != m_Rooms.end(); ++it) {
        if (it->get() == room) {
            // Ownership moves first, so erasing the emptied slot deletes no room. With rooms A, B
            // and C, retiring B leaves A at 0 and C at 1. The erase invalidates the iterator,
            // hence the immediate return.
            m_RetiredRooms.push_back(std::move(*it));
            m_Rooms.erase(it);
            return true;
        }
    }
    return false;
}

bool CQZServer::StartConferenceRoom(int32_t index) {
    CQZDSPInterface* room = GetConferenceRoom(index);
    if (room == nullptr) {
        return false;
    }
    room->StartFrameTimer(kConferenceFramePeriodMs);
    return true;
}

bool CQZServer::StopConferenceRoom(int32_t index) {
    CQZDSPInterface* room = GetConferenceRoom(index);
    if (room == nullptr) {
        return false;
    }
    room->StopFrameTimer();
    return true;
}

bool CQZServer::SetChanInConference(int32_t roomIndex, int32_t channel, int32_t mode) {
    return RouteToConference(GetConferenceRoom(roomIndex), channel, mode);
}

// True means that the room and the member were found, not that a route was made: an unknown mode
// changes nothing and still gives true.
bool CQZServer::RouteToConference(CQZDSPInterface* room, int32_t channel, int32_t mode) {
    if (room == nullptr) {
        return false;
    }
    if (channel == -1) {
        CQZDSPInterface* local = GetLocalDSP(0);
        if (local == nullptr) {
            return false;
        }
        RouteLocalSoundToConference(room, local, mode);
        return true;
    }
    CQZChannel* member = GetChannel(channel);
    if (member == nullptr) {
        return false;
    }
    return RouteChannelToConference(room, member, mode);
}

bool CQZServer::RouteChannelToConference(CQZDSPInterface* room, CQZChannel* channel, int32_t mode) {
    const int32_t number = channel->GetGlobalNumber();
    switch (mode) {
    case 0:
        // Leaving works from the channel's own record, not from the room argument, so the channel
        // leaves whichever room it is in. A channel in no room is left untouched.
        if (channel->GetConferenceRoom() != nullptr) {
            if (channel->IsDuplexConnected()) {
                channel->DuplexDisconnect();
            } else if (channel->IsHalfConnected()) {
                // For a listener the partner is the room that mode 2 stored, so this undoes that
                // HalfConnect before the pointer is cleared.
                if (CQZDSPInterface* partner = channel->GetPartnerDSP()) {
                    partner->HalfDisconnect(channel->GetDSP());
                }
                channel->SetHalfConnected(false);
                channel->SetPartnerDSP(nullptr);
            }
            // Also when neither route is set (a join that the DSP refused), so
            // the channel never keeps a room it is not in.
            channel->SetConferenceRoom(nullptr);
        }
        return true;
    case 1:
        // A channel is in one room at a time, so the old route is undone before the new one is
        // made. Joining room 1 from room 0 first runs mode 0 with room 0, then connects to room 1.
        // Rejoining the same room, or changing between talking and listening, takes the same path.
        if (channel->GetConferenceRoom() != nullptr) {
            RouteToConference(channel->GetConferenceRoom(), number, 0);
        }
        channel->DuplexConnectDSP(room);
        channel->SetConferenceRoom(room);
        return true;
    case 2:
        if (channel->GetConferenceRoom() != nullptr) {
            RouteToConference(channel->GetConferenceRoom(), number, 0);
        }
        room->HalfConnect(channel->GetDSP());
        channel->SetConferenceRoom(room);
        // Mode 0 needs both the partner and the half-connected flag to find and undo this one-way
        // route.
        channel->SetPartnerDSP(room);
        channel->SetHalfConnected(true);
        return true;
    default: return true;
    }
}

void CQZServer::RouteLocalSoundToConference(CQZDSPInterface* room, CQZDSPInterface* local,
                                            int32_t mode) {
    switch (mode) {
    case 0:
        StopDXAudio(-1);
        // Nothing here records whether the sound card joined in mode 1 or 2, so leaving undoes
        // both kinds of route.
        room->DuplexDisconnect(local);
        room->HalfDisconnect(local);
        break;
    case 1:
        room->DuplexConnect(local);
        // Audio starts after the route is made, and mode 0 stops it before the route is removed.
        // The -1 stands for the local sound card, as in RouteToConference.
        StartDXAudio(-1);
        break;
    case 2:
        room->HalfConnect(local);
        StartDXAudio(-1);
        break;
    default: break;
    }
}

} // namespace QZAPI
