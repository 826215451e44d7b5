#pragma once
// Shared steps of the response and error handlers of CQZSIPEventHandler:
// the call an event belongs to (held under its channel mutex), the answers
// to responses no call owns any more, and what an account's response
// teaches about our public address. Server thread only, server mutex held.
#include <cstdint>
#include <memory>

#include "base/CMutex.h"
#include "sipstack/QZSIPEvent.h"

namespace QZSIPAPI {

class CQZSIPAPICC;
class CQZSIPGroup;
class sip_msg;

// The call control of the SIP channel whose call holds the event's
// connection id, with that channel's mutex held while the object lives.
// Without one it is empty, after the handler's "Cannot find chan" line when
// a tag is given.
class EventCall {
  public:
    EventCall(const QZSIPEvent& event, const char* tag);
    ~EventCall();
    EventCall(const EventCall&) = delete;
    EventCall& operator=(const EventCall&) = delete;

    explicit operator bool() const { return m_pCall != nullptr; }
    CQZSIPAPICC* operator->() const { return m_pCall; }
    CQZSIPAPICC& operator*() const { return *m_pCall; }

  private:
    CQZSIPAPICC* m_pCall = nullptr;
    QZAPI::CMutex* m_pMutex = nullptr;
};

// A copy of the group's current event message; null when there is none.
std::unique_ptr<sip_msg> CopyEventMessage(CQZSIPGroup* group);

// The top Via's received and rport of an account's response: when they
// differ from the mapped SIP address, the server takes them as our public
// address. With requirePublic a private or loop-back address is ignored.
void LearnPublicAddress(CQZSIPGroup* group, const sip_msg& response, bool requirePublic);

// A final response to an INVITE whose call is gone: the ACK, and for a 2xx
// a BYE after it.
void AnswerOrphanResponse(CQZSIPGroup* group, const QZSIPEvent& event, const sip_msg& response);

// A final response no channel owns: acknowledged when it answers an INVITE,
// else only the "Cannot find chan" line with the tag.
void OrphanFinalResponse(CQZSIPGroup* group, const QZSIPEvent& event, const char* tag);

// A 401 or 407: the channel's challenge road, else the accounts'.
void ProcessChallenge(CQZSIPGroup* group, const QZSIPEvent& event, const char* tag);

// A final failure response to a call's request, by its SIP call state.
void EndByFinalResponse(CQZSIPGroup* group, const QZSIPEvent& event, CQZSIPAPICC& cc);

} // namespace QZSIPAPI
