#pragma once
// The event queue of a SIP stack: the server thread takes one stack event
// at a time from it, and taking an event is what drives the stack. Each
// call hands out a timeout event queued by the last dialog check, or parses
// the next received datagram and files it in a dialog, or runs the dialog
// check once a new second has begun.
//
// A thread class only by descent: with start flag 0 (the only use in this
// engine) no thread runs and the object is a passive queue, used by the one
// thread that takes events.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/CBaseThread.h"
#include "sipstack/QZSIPEvent.h"
#include "sipstack/sip_cmd.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_pending_events.h"

namespace QZSIPAPI {

class sip_group;

using QZSIPEventCallback = void (*)(const QZSIPEvent* event);

class CSIPProcessThread : public QZAPI::CBaseThread {
public:
    // Received records a single call may consume without finding an event,
    // so a flood of junk costs a caller one bounded call, not one call per
    // datagram.
    static constexpr int kMaxRefusedPerCall = 256;

    explicit CSIPProcessThread(bool startFlag);
    ~CSIPProcessThread() override;

    bool StartFlag() const { return m_bStartFlag; }

    // Links to a stack; the stack links back. Detach clears both links.
    void Attach(sip_group* stack, void* appValue);
    void Detach();
    // Called by a stack that is going away while still linked.
    void Unlink(sip_group* stack);
    sip_group* GetGroup() const { return m_pGroup; }

    void SetCallback(QZSIPEventCallback callback) { m_callback = callback; }
    QZSIPEventCallback GetCallback() const { return m_callback; }

    // At most one event per call; false when there is none. Never blocks
    // beyond the brief locks of the queues.
    bool GetNextEvent(QZSIPEvent* out);
    // Parses the next received message into the current message; true when
    // it raises an event (code set in `event`).
    bool ProcessEvent(QZSIPEvent& event);

    // The message of the event handed out last.
    const sip_msg& CurrentMessage() const { return *m_pCurrent; }
    // Hands that message over without a copy; null once it was handed over.
    // The next event brings its own.
    std::unique_ptr<sip_msg> TakeCurrentMessage();
    bool CurrentMessageTaken() const { return m_bCurrentTaken; }

    // A source address as dotted text. The text of the address asked last
    // is kept (a call's messages come from one peer). For the thread that
    // takes events.
    const std::string& SourceText(uint32_t addr);

    // Received messages refused as malformed: answered 400 or dropped.
    uint64_t MalformedCount() const { return m_nMalformed; }

    bool DoUnblockedLoop() override;

private:
    bool TakePendingEvent(QZSIPEvent* out);
    bool TakeReceivedEvent(QZSIPEvent* out, bool& consumed);
    // Takes the next received record when none is being parsed.
    bool HaveRecord();
    // The message at the parse offset of the current record; false when
    // the record is done.
    bool NextReceivedMessage(QZSIPEvent& event);
    void Stamp(QZSIPEvent& event) const;
    // Answers the current message with a 400 when it is a malformed request
    // whose answer can be routed, else drops it; counts it either way.
    void RefuseMalformed(std::string_view fault);

    void UnlinkLocked(sip_group* stack);

    const bool m_bStartFlag;
    // Guards the links against a started thread's loop; uncontended when
    // no thread runs.
    std::mutex m_linkMutex;
    sip_group* m_pGroup = nullptr;
    sip_group* m_pStackHandle = nullptr;
    void* m_pAppValue = nullptr;
    QZSIPEventCallback m_callback = nullptr;
    std::unique_ptr<sip_msg> m_pCurrent;
    bool m_bCurrentTaken = false;
    int64_t m_lastCheckSecond = 0;
    sip_pending_events m_pending;
    // The datagram being parsed: it stays here while it holds further
    // messages, so the transport never waits on a parse.
    sip_cmd m_record;
    bool m_bHasRecord = false;
    // The text the current message was parsed from, in m_record (with any
    // further messages of its datagram after it).
    std::string_view m_currentText;
    uint32_t m_sourceTextAddr = 0;
    std::string m_sourceText;  // of m_sourceTextAddr; empty until one is asked
    uint64_t m_nMalformed = 0;
    uint64_t m_nMalformedSinceLog = 0;
    int64_t m_lastMalformedLogSecond = -1;
};

}  // namespace QZSIPAPI
