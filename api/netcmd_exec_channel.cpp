// Executors of the local sound, fax, connection, conference, account,
// message and channel-range commands.
#include "api/netcmd_events.h"
#include "api/netcmd_executors.h"
#include "api/netcmd_transport.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZFaxControl.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

constexpr int32_t kFaxIdle = 0;

// A local sound operation of the server: 100001 without a server, the
// failure reason when it answers 0.
template <typename Operation>
void OnServer(const NetCmdRequest& r, int32_t failure, Operation operation) {
    CQZServer* server = GetServer();
    if (server == nullptr) {
        AnswerError(r.ch, kReasonNoTarget);
        return;
    }
    if (operation(*server) == 0)
        AnswerError(r.ch, failure);
}

CQZFaxControl* FindFaxControl(int32_t channel) {
    CQZChannel* target = FindChannel(channel);
    return target != nullptr ? target->GetFaxControl() : nullptr;
}

// The channel's fax control when it is idle; null after answering 100001
// (none: SIP channels have no fax) or 100012 (busy).
CQZFaxControl* IdleFaxOrAnswer(const NetCmdRequest& r) {
    CQZFaxControl* fax = FindFaxControl(r.ch);
    if (fax == nullptr) {
        AnswerError(r.ch, kReasonNoTarget);
        return nullptr;
    }
    if (fax->GetStatus() != kFaxIdle) {
        AnswerError(r.ch, kReasonWrongState);
        return nullptr;
    }
    return fax;
}

// SendFax and ReceiveFax: a connected call and an idle fax control; the
// fax operation answers 0 for success.
template <typename Operation>
void RunFax(const NetCmdRequest& r, int32_t failure, Operation operation) {
    CQZCallControl* call = FindCallControl(r.ch);
    CQZFaxControl* fax = FindFaxControl(r.ch);
    if (call == nullptr || fax == nullptr) {
        AnswerError(r.ch, kReasonNoTarget);
        return;
    }
    if (call->GetStatus() != QZ_CALL_CONNECTED || fax->GetStatus() != kFaxIdle) {
        AnswerError(r.ch, kReasonWrongState);
        return;
    }
    if (operation(*fax) != 0)
        AnswerError(r.ch, failure);
}

// The two channels of a connection command, when both exist.
bool FindPair(const NetCmdRequest& r, CQZChannel*& first, CQZChannel*& second) {
    first = FindChannel(r.ch1);
    second = FindChannel(r.ch2);
    return first != nullptr && second != nullptr;
}

// A connection operation answers 0 for success; every failure, also a
// missing channel, is answered 100001 with CH1.
void AnswerConnection(const NetCmdRequest& r, bool done) {
    if (!done)
        AnswerError(r.ch1, kReasonNoTarget);
}

} // namespace

void ExecStartDXAudio(const NetCmdRequest& r) {
    OnServer(r, kReasonStartDXFailed, [&](CQZServer& s) { return s.StartDXAudio(r.ch); });
}

void ExecStopDXAudio(const NetCmdRequest& r) {
    OnServer(r, kReasonStopDXFailed, [&](CQZServer& s) { return s.StopDXAudio(r.ch); });
}

void ExecResetDXAudio(const NetCmdRequest& r) {
    OnServer(r, kReasonResetDXFailed, [&](CQZServer& s) { return s.ResetDXAudio(r.ch); });
}

void ExecSendFax(const NetCmdRequest& r) {
    RunFax(r, kReasonSendFaxFailed, [&](CQZFaxControl& fax) {
        if (r.Text("File")[0] != '\0')
            return fax.SendFax(r.Text("File"), r.Text("Header"), r.Text("Footer"));
        return fax.SendFaxList(r.Text("Header"), r.Text("Footer"));
    });
}

void ExecReceiveFax(const NetCmdRequest& r) {
    RunFax(r, kReasonReceiveFaxFailed, [&](CQZFaxControl& fax) {
        return fax.ReceiveFax(r.Text("File"), r.Text("Header"), r.Text("Footer"));
    });
}

void ExecAddFax(const NetCmdRequest& r) {
    if (CQZFaxControl* fax = IdleFaxOrAnswer(r))
        fax->AddFaxFile(r.Text("File"));
}

void ExecClearFax(const NetCmdRequest& r) {
    if (CQZFaxControl* fax = IdleFaxOrAnswer(r))
        fax->ClearFaxFiles();
}

void ExecGetFaxStatus(const NetCmdRequest& r) {
    if (CQZFaxControl* fax = FindFaxControl(r.ch))
        SendEvent_FaxStatus(r.ch, fax->GetStatus());
    else
        AnswerError(r.ch, kReasonNoTarget);
}

void ExecDuplexConnect(const NetCmdRequest& r) {
    CQZChannel* first = nullptr;
    CQZChannel* second = nullptr;
    if (FindPair(r, first, second)) {
        AnswerConnection(r, first->DuplexConnect(second) == 0);
        return;
    }
    // One channel (the other not given) connects to its own resource, which
    // no channel of this system has.
    CQZChannel* only = r.ch1 < 0 ? second : (r.ch2 < 0 ? first : nullptr);
    AnswerConnection(r, only != nullptr && only->DuplexConnectDSP(nullptr) == 0);
}

void ExecDuplexDisconnect(const NetCmdRequest& r) {
    CQZChannel* first = FindChannel(r.ch1);
    CQZChannel* target = first != nullptr ? first : FindChannel(r.ch2);
    AnswerConnection(r, target != nullptr && target->DuplexDisconnect() == 0);
}

void ExecHalfConnect(const NetCmdRequest& r) {
    CQZChannel* first = nullptr;
    CQZChannel* second = nullptr;
    AnswerConnection(r, FindPair(r, first, second) && first->HalfConnect(second) == 0);
}

void ExecHalfDisconnect(const NetCmdRequest& r) {
    CQZChannel* first = nullptr;
    CQZChannel* second = nullptr;
    AnswerConnection(r, FindPair(r, first, second) && first->HalfDisconnect() == 0);
}

void ExecRTPDuplexConnect(const NetCmdRequest& r) {
    CQZChannel* first = nullptr;
    CQZChannel* second = nullptr;
    AnswerConnection(r, r.ch1 >= 0 && r.ch2 >= 0 && FindPair(r, first, second) &&
                            first->RTPDuplexConnect(second) == 0);
}

void ExecRTPDuplexDisconnect(const NetCmdRequest& r) {
    CQZChannel* first = nullptr;
    CQZChannel* second = nullptr;
    AnswerConnection(r, r.ch1 >= 0 && r.ch2 >= 0 && FindPair(r, first, second) &&
                            first->RTPDuplexDisconnect() == 0);
}

// The conference commands answer 100001 for a room (or a channel) that
// does not exist.
void ExecStartConference(const NetCmdRequest& r) {
    CQZServer* server = GetServer();
    if (server == nullptr || !server->StartConferenceRoom(r.Int("Conf")))
        AnswerError(r.ch, kReasonNoTarget);
}

void ExecStopConference(const NetCmdRequest& r) {
    CQZServer* server = GetServer();
    if (server == nullptr || !server->StopConferenceRoom(r.Int("Conf")))
        AnswerError(r.ch, kReasonNoTarget);
}

void ExecSetChanInConference(const NetCmdRequest& r) {
    CQZServer* server = GetServer();
    if (server == nullptr || !server->SetChanInConference(r.Int("Conf"), r.ch, r.Int("Add")))
        AnswerError(r.ch, kReasonNoTarget);
}

void ExecGetRegStatus(const NetCmdRequest& r) {
    CQZServer* server = GetServer();
    if (server == nullptr || r.ch < 0 || r.ch >= server->SIPAccountCount()) {
        AnswerError(r.ch, kReasonNoTarget);
        return;
    }
    int32_t status = 0;
    int32_t regTime = 0;
    server->GetSIPAccountRegStatus(r.ch, &status, &regTime);
    AnswerRegStatus(r.ch, status, regTime);
}

// The outcome follows as a "MessageTextDelivered" line; a server that sends
// no MESSAGE refuses the line instead of dropping it.
void ExecMessageText(const NetCmdRequest& r) {
    CQZServer* server = GetServer();
    if (server == nullptr)
        AnswerError(r.ch, kReasonNoTarget);
    else if (!server->SendsMessageText())
        AnswerError(r.ch, kReasonNotBuilt);
    else
        server->SendMessageText(r.ch, r.Text("Caller"), r.Text("Callee"), r.Text("Content"));
}

// Applies to the client that sent the line. A range must run from a
// channel number up; a reversed or negative one is refused, not ignored.
void ExecHandle(const NetCmdRequest& r) {
    if (r.begin < 0 || r.end < r.begin) {
        AnswerError(-1, kReasonBadField);
        return;
    }
    if (r.client != kNoNetCmdClient)
        SetClientChannelRangeById(r.client, r.begin, r.end);
}

} // namespace QZAPI
