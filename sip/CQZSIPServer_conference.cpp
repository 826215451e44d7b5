// The SIP server's conference rooms: a conference DSP with the room's own
// audio application, which plays files into the room and records it.
#include <memory>

#include "media/audio/CQZDSPAudioApp.h"
#include "media/conference/CQZConferDSP.h"
#include "sip/CQZSIPServer.h"

namespace QZSIPAPI {

QZAPI::CQZDSPInterface* CQZSIPServer::CreateConferenceDSP() {
    auto room = std::make_unique<QZAPI::CQZConferDSP>(this);
    room->SetOwnAudioApp(std::make_unique<QZAPI::CQZDSPAudioApp>());
    return room.release();  // the server's room list owns it
}

}  // namespace QZSIPAPI
