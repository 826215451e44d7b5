#pragma once
// The SIP stack: one per running server. It owns the UDP transport, the
// receive and send queues of raw datagrams and the dialogs with their
// retransmissions and timeouts. Only the entry table (sip_stack_api.h)
// reaches it from outside.
//
// Threads: the transport thread only moves datagrams between the socket and
// the two queues. Receiving, dialog filing and the once-a-second check run
// on the thread that takes events (the server thread); sends come from any
// thread. One recursive stack mutex covers every dialog operation from
// start to end, so a sender never sees a dialog that the event thread is
// deleting. It is the innermost lock of the engine apart from the queue,
// hook and log leaves: the stack never calls up while holding it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/CMutex.h"
#include "sipstack/QZSIPEvent.h"
#include "sipstack/SipCmdQueue.h"
#include "sipstack/sip_clock.h"
#include "sipstack/sip_destination.h"
#include "sipstack/sip_dialog_list.h"
#include "sipstack/sip_drop_log.h"
#include "sipstack/sip_answered_requests.h"
#include "sipstack/sip_ended_invites.h"
#include "sipstack/sip_group_config.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_pending_events.h"

namespace QZSIPAPI {

class CSIPProcessThread;
class CSIPUDPServerThread;

class sip_group {
public:
    // Dialogs a peer can open at a time; requests beyond it are dropped.
    static constexpr size_t kMaxPeerDialogs = 10000;
    // Records and bytes each datagram queue holds at most.
    static constexpr size_t kMaxQueuedRecords = 20000;
    static constexpr size_t kMaxQueuedBytes = 32u << 20;
    // How long a 2xx of ours waits for its ACK: 64*T1 (RFC 3261 13.3.1.4).
    static constexpr int64_t kSuccessAckWaitSeconds = 32;

    using Resolver = uint32_t (*)(const char* name);

    // Reads qzsrv.sip.on.msg into the message-hook flag.
    sip_group();
    // Stops the transport, detaches the event queue and deletes the dialogs.
    ~sip_group();
    sip_group(const sip_group&) = delete;
    sip_group& operator=(const sip_group&) = delete;

    // --- configuration and transport (sip_group.cpp) ---
    void GetConfig(sip_group_config& out) const;
    void SetConfig(const sip_group_config& config);
    // Starts the transport of the configured kind; 0, or -1 for a kind that
    // is not offered (TCP) or a thread that cannot start. A bind that fails
    // is logged and does not fail the start.
    int32_t Start();
    int32_t Stop();
    bool IsStarted() const;
    // The port the transport is bound to, 0 while none.
    uint16_t BoundPort() const;
    uint32_t NewConnectionID();
    // Test seam: the ID the next NewConnectionID counts on from.
    void SetLastConnectionID(uint32_t id);

    // --- event queue link (set by the entry table) ---
    void SetEventQueue(CSIPProcessThread* queue) { m_pEventQueue = queue; }
    CSIPProcessThread* GetEventQueue() const { return m_pEventQueue; }

    // --- sending (sip_group_send.cpp): encode, log, queue for the transport ---
    // 0 queued, -1 not (no address, nothing encoded, queue full). With
    // `encoded`, it gets the text once the message is encoded.
    int32_t SendTo(sip_msg& message, const char* destination, uint16_t port,
                   std::string* encoded = nullptr);
    int32_t SendToAddress(sip_msg& message, uint32_t addr, uint16_t port, const char* shownAs,
                          std::string* encoded = nullptr);
    // Encodes a stored message again for its stored destination.
    int32_t Resend(sip_msg& message);
    // Queues an encoded message for `addr`:`port` and notes that address in
    // the message.
    int32_t SendEncoded(sip_msg& message, std::string text, uint32_t addr, uint16_t port,
                        const char* shownAs);
    // Sends a kept text again; -1 when none is kept.
    int32_t Resend(const sip_sent_text& sent);
    // Sends an encoded message again to where it went before.
    int32_t ResendText(std::string text, uint32_t addr, uint16_t port);
    // Queues the bytes unchanged; always 0 (a text without a usable
    // destination is logged and dropped, never sent to 0.0.0.0).
    int32_t SendRawText(const char* text, uint16_t length, const char* destination,
                        uint16_t port);

    // --- dialogs (sip_group_save.cpp, sip_group_dialog_send.cpp, sip_group_check.cpp) ---
    // Files a received message parsed from `text` (which may hold further
    // messages after it); true when its event is to be delivered. Writes
    // the connection ID into the event.
    bool SaveDialog(QZSIPEvent& event, sip_msg& message, std::string_view text);
    // 0 sent; -1 refused or failed; 0 also for a repeated 100 not sent.
    int32_t SendMessage(sip_msg& message, const char* destination, uint16_t port,
                        uint32_t connectionId);
    int32_t SendCancel(sip_msg& cancel, const char* destination, uint16_t port,
                       uint32_t newConnectionId, uint32_t inviteConnectionId);
    // Repeats, timeouts and the age limit; queues the timeout events.
    void CheckDialogs(sip_pending_events& events, int64_t now);

    sip_dialog* MatchDialog(const std::string& callId, std::string_view fromTag,
                            std::string_view toTag, std::string_view branch,
                            const sip_msg& message, int direction);
    sip_dialog* FindDialog(uint32_t connectionId);
    // True while our last request in that dialog waits for its final answer.
    bool AwaitsAnswer(uint32_t connectionId) const;
    size_t GetDialogCount() const;
    // INVITE exchanges of peers that ended and still absorb their copies.
    size_t GetEndedInviteCount() const;
    size_t GetAnsweredRequestCount() const;

    // --- used by the event queue and the transport ---
    SipCmdQueue& ReceiveQueue() { return m_recvQueue; }
    SipCmdQueue& SendQueue() { return m_sendQueue; }
    // Datagrams dropped before they became messages (any thread).
    sip_drop_log& Drops() { return m_drops; }
    bool MessageHookOn() const { return m_bMessageHook; }
    int64_t Now() const;

    // Test seams: the seconds clock (may be changed while the stack runs)
    // and the host-name resolver.
    void SetClock(SipSecondsClock clock, void* context);
    void SetResolver(Resolver resolver) { m_resolve = resolver ? resolver : DefaultResolver(); }
    void SetMessageHook(bool on) { m_bMessageHook = on; }

private:
    static Resolver DefaultResolver();
    // A clock and its context, never changed once made: a reader without
    // the stack mutex sees either the old pair or the new one, whole.
    struct ClockSource {
        SipSecondsClock clock;
        void* context;
    };
    static const ClockSource* MonotonicSource();
    int64_t ClockNow() const {
        const ClockSource* source = m_clock.load(std::memory_order_acquire);
        return source->clock(source->context);
    }

    // sip_group_save.cpp
    bool SaveResponse(QZSIPEvent& event, sip_msg& message, sip_dialog& dialog);
    bool SaveRequest(QZSIPEvent& event, sip_msg& message, std::string_view text,
                     sip_dialog& dialog);
    // `sameCallId`: the first listed dialog of the request's Call-ID (null:
    // none).
    bool SaveNewRequest(QZSIPEvent& event, sip_msg& message, std::string_view text,
                        const std::string& callId, sip_dialog* sameCallId);
    bool AbsorbRetransmission(const sip_msg& request, const std::string& callId,
                              sip_dialog* sameCallId);
    sip_dialog* MatchAmong(sip_dialog* first, std::string_view fromTag,
                           std::string_view toTag, std::string_view branch,
                           const sip_msg& message, int direction);
    static bool IsCopyOfUnanswered(const sip_msg& request, const sip_dialog& dialog);
    bool AbsorbRepeatedInvite(const sip_msg& request, sip_dialog& dialog);

    // sip_group_dialog_send.cpp
    int32_t SendFirstRequest(sip_msg& message, const char* destination, uint16_t port,
                             uint32_t connectionId);
    int32_t SendInEstablishingOwn(sip_msg& message, const char* destination, uint16_t port,
                                  sip_dialog& dialog);
    int32_t SendInConnected(sip_msg& message, const char* destination, uint16_t port,
                            sip_dialog& dialog);
    int32_t SendResponseInEstablishing(sip_msg& message, const char* destination,
                                       uint16_t port, sip_dialog& dialog);
    int32_t SendResponseInConnected(sip_msg& message, const char* destination, uint16_t port,
                                    sip_dialog& dialog);
    // Chooses the destination and sends; copies the address it was sent to
    // into the stored copies given.
    bool ChooseDestination(const sip_msg& message, const char* destination, uint16_t port,
                           const sip_dialog_request* answered, sip_destination& to) const;
    // GivenDestination, without parsing the text given last again.
    sip_destination Given(const char* destination, uint16_t port) const;
    // `kept`, when given, gets the text as it went out and its address
    // (an address of 0 when it could not go, so it is never sent again).
    int32_t Deliver(sip_msg& message, const char* destination, uint16_t port,
                    const sip_dialog_request* answered, sip_msg* stored1, sip_msg* stored2,
                    sip_sent_text* kept = nullptr);
    int32_t DeliverAndRemove(sip_msg& message, const char* destination, uint16_t port,
                             const sip_dialog_request& answered, sip_dialog& dialog);
    int32_t DeliverTo(sip_msg& message, const sip_destination& to, sip_msg* stored1,
                      sip_msg* stored2, sip_sent_text* kept = nullptr);
    void RemoveDialog(sip_dialog* dialog);
    // Bookkeeping for a dialog the list is about to delete.
    void ForgetDialog(const sip_dialog& dialog);
    // Keeps the final answer to the peer's request for its copies.
    void RememberAnswer(const sip_dialog_request& answered, const sip_dialog& dialog,
                        std::string text, const sip_destination& to);
    // The dialog count, at log level 4.
    void LogDialogCount(const char* when) const;

    // sip_group_check.cpp
    bool CheckEstablishing(sip_dialog& dialog, sip_pending_events& events, int64_t now);
    bool CheckConnected(sip_dialog& dialog, sip_pending_events& events, int64_t now);
    void QueueTimeout(sip_pending_events& events, uint32_t code, const sip_dialog& dialog,
                      const sip_msg& message);
    // The peer's request, parsed again as it was filed.
    void QueueTimeout(sip_pending_events& events, uint32_t code, const sip_dialog& dialog,
                      const sip_dialog_request& request);
    bool TimedOut(sip_dialog& dialog, sip_pending_events& events, int64_t now,
                  bool shortTimeout);
    bool RepeatUnanswered(sip_dialog& dialog, int64_t now);
    bool Repeat(sip_dialog& dialog, sip_msg& message, int64_t now);
    bool Repeat(sip_dialog& dialog, const sip_sent_text& sent, int64_t now);
    // Whether a repeat is due now; notes it as made.
    bool RepeatDue(sip_dialog& dialog, int64_t now);
    bool CheckFinalResponse(sip_dialog& dialog, sip_pending_events& events, int64_t now);

    mutable QZAPI::CMutex m_stackMutex;
    sip_group_config m_config;
    std::unique_ptr<CSIPUDPServerThread> m_pUdpThread;
    SipCmdQueue m_recvQueue;
    SipCmdQueue m_sendQueue;
    CSIPProcessThread* m_pEventQueue = nullptr;  // borrowed; the queue unlinks itself
    uint32_t m_nConnectionIdCounter = 0;
    sip_dialog_list m_dialogs;
    sip_ended_invites m_endedInvites;
    sip_answered_requests m_answeredRequests;
    sip_drop_log m_drops;
    // The Call-ID of the message being filed, kept here so its room
    // serves every message.
    std::string m_receivedCallId;
    // The destination text given last and its address: the answers of a
    // call all go to the one peer whose address text comes with each.
    mutable std::string m_givenText;
    mutable uint32_t m_givenAddr = 0;
    size_t m_peerDialogs = 0;
    int64_t m_lastCapLogSecond = -1;
    int m_nRetransmitInterval = 3;
    bool m_bMessageHook = false;
    // Read on every event without the stack mutex. The sources set
    // earlier stay until the stack goes, so a reader never holds a freed
    // one (tests set a clock a few times in a stack's life).
    std::atomic<const ClockSource*> m_clock;
    std::vector<std::unique_ptr<const ClockSource>> m_clockSources;  // under m_stackMutex
    Resolver m_resolve;
};

}  // namespace QZSIPAPI
