/*
 * Turns received SIP text and the results of dialog checks into stack events, handed out one per
 * GetNextEvent call. Queued events go first, then the check when the second has changed, then
 * received records, which are parsed, tested for faults and saved to a dialog. The parsed message
 * stays in m_pCurrent until another one replaces it or the caller takes it. A record stays in
 * m_record across calls while it holds more messages, and m_currentText points into it, so the two
 * must be reset together. No events come out until Attach has linked a stack.
 */
#include "sipstack/CSIPProcessThread.h"

#include <cstring>

#include "base/log.h"
#include "platform/socket.h"
#include "sipstack/sip_bad_request.h"
#include "sipstack/sip_destination.h"
#include "sipstack/sip_group.h"
#include "sipstack/sip_message_hook.h"

namespace QZSIPAPI {

CSIPProcessThread::CSIPProcessThread(bool startFlag)
    : m_bStartFlag(startFlag), m_pCurrent(std::make_unique<sip_msg>()) {}

// The thread is joined before Detach and before the members go away, since its loop uses the
// links, the queue and the current message.
CSIPProcessThread::~CSIPProcessThread() {
    if (m_bStartFlag) Stop(200);
    RequestStop();
    Join();
    Detach();
}

void CSIPProcessThread::Attach(sip_group* stack, void* appValue) {
    // Detach takes m_linkMutex itself and the mutex is not recursive, so this has to happen before
    // the lock below.
    if (m_pGroup && m_pGroup != stack) Detach();
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_pGroup = stack;
    m_pStackHandle = stack;
    m_pAppValue = appValue;
    stack->SetEventQueue(this);
    // Starting from the present second puts off the first dialog check until the second changes.
    m_lastCheckSecond = stack->Now();
}

void CSIPProcessThread::Detach() {
    std::lock_guard<std::mutex> lock(m_linkMutex);
    // The stack's pointer is cleared only while it still names this object, so a queue that was
    // attached to the stack later stays in place.
    if (m_pGroup && m_pGroup->GetEventQueue() == this) m_pGroup->SetEventQueue(nullptr);
    UnlinkLocked(m_pGroup);
}

// Clears this side only and makes no call into the stack, unlike Detach.
void CSIPProcessThread::Unlink(sip_group* stack) {
    std::lock_guard<std::mutex> lock(m_linkMutex);
    UnlinkLocked(stack);
}

// The caller holds m_linkMutex. A stack other than the linked one changes nothing; otherwise the
// queued events and the half-parsed record go too, so none of them reaches the next stack.
void CSIPProcessThread::UnlinkLocked(sip_group* stack) {
    if (m_pGroup != stack) return;
    m_pGroup = nullptr;
    m_pStackHandle = nullptr;
    m_pAppValue = nullptr;
    m_pending.Clear();
    m_record = sip_cmd();
    m_bHasRecord = false;
    m_currentText = {};
}

void CSIPProcessThread::Stamp(QZSIPEvent& event) const {
    event.stack = m_pStackHandle;
    event.app_value = m_pAppValue;
}

// Swaps in a blank message, so CurrentMessage remains usable after the hand-over. The blank is
// allocated first: if that throws, the current message is still in place. GetNextEvent and
// ProcessEvent reset the taken flag.
std::unique_ptr<sip_msg> CSIPProcessThread::TakeCurrentMessage() {
    if (m_bCurrentTaken) return nullptr;
    auto fresh = std::make_unique<sip_msg>();
    std::swap(fresh, m_pCurrent);
    m_bCurrentTaken = true;
    return fresh;
}

const std::string& CSIPProcessThread::SourceText(uint32_t addr) {
    // The test for an empty text is needed because the stored address starts at 0 and would
    // otherwise match address 0 before any text was made. The returned reference changes content
    // when another address is asked.
    if (m_sourceText.empty() || addr != m_sourceTextAddr) {
        m_sourceText = qzplat::ipv4_to_text(addr);
        m_sourceTextAddr = addr;
    }
    return m_sourceText;
}

bool CSIPProcessThread::GetNextEvent(QZSIPEvent* out) {
    if (!m_pGroup || !out) return false;
    m_bCurrentTaken = false;
    if (TakePendingEvent(out)) return true;
    *out = QZSIPEvent();
    // The check runs first in a new second, so a steady stream of received
    // messages can never hold back retransmissions and timeouts. Its events
    // come out on the following calls.
    const int64_t now = m_pGroup->Now();
    // Returning false here does not mean the queue is idle: events found by the check are popped
    // by the next call. Comparing for inequality also lets the check run after the clock was set
    // back.
    if (now != m_lastCheckSecond) {
        m_lastCheckSecond = now;
        m_pGroup->CheckDialogs(m_pending, now);
        return false;
    }
    // Each pass consumes one message, not one datagram, so three refused messages in one datagram
    // use three passes. After the last pass the call returns false even if more records wait.
    for (int refused = 0; refused < kMaxRefusedPerCall; ++refused) {
        bool consumed = false;
        QZSIPEvent event;
        if (TakeReceivedEvent(&event, consumed)) {
            *out = event;
            return true;
        }
        if (!consumed) break;  // nothing waits
    }
    return false;
}

bool CSIPProcessThread::TakePendingEvent(QZSIPEvent* out) {
    sip_pending_event pending;
    while (m_pending.Pop(pending)) {
        if (!pending.message) continue;  // its copy could not be made
        *out = pending.event;
        // Has to follow the assignment above, which overwrites the stack and application values.
        Stamp(*out);
        out->message = nullptr;  // fetched with QZ_SIP_GetEventMsg
        m_pCurrent = std::move(pending.message);
        return true;
    }
    return false;
}

bool CSIPProcessThread::HaveRecord() {
    // A record with messages left is finished before the next one is popped, which keeps the order
    // of arrival. The caller has checked that a stack is linked.
    if (!m_bHasRecord) m_bHasRecord = m_pGroup->ReceiveQueue().Pop(m_record);
    return m_bHasRecord;
}

// One received message: parsed, checked and filed. `consumed` tells a
// refused message from an empty queue.
bool CSIPProcessThread::TakeReceivedEvent(QZSIPEvent* out, bool& consumed) {
    QZSIPEvent event;
    consumed = HaveRecord();
    if (!consumed) return false;
    const bool taken = NextReceivedMessage(event);
    // Text that is no SIP message goes no further.
    if (event.code == 0 || event.code == QZ_EVENT_SIP_EXTERNAL_MESSAGE)
        m_pGroup->Drops().Count(sip_drop_log::kUnreadable);
    if (!taken) return false;
    Stamp(event);
    // A message SaveDialog turns down gives no event, but consumed is already true, so
    // GetNextEvent goes on to the next one.
    if (!m_pGroup->SaveDialog(event, *m_pCurrent, m_currentText)) return false;
    *out = event;
    return true;
}

// Parses only: it skips queued events and the dialog check, does not save to a dialog and does not
// fill in the stack and application values.
bool CSIPProcessThread::ProcessEvent(QZSIPEvent& event) {
    event = QZSIPEvent();
    m_bCurrentTaken = false;
    return m_pGroup && HaveRecord() && NextReceivedMessage(event);
}

bool CSIPProcessThread::NextReceivedMessage(QZSIPEvent& event) {
    try {
        const char* text = m_record.buffer.data() + m_record.offset;
        const uint32_t rest = m_record.length - m_record.offset;
        const bool hook = m_pGroup->MessageHookOn();
        // The address texts are built only when the hook or the log needs them, which spares the
        // work for each message otherwise.
        if (hook || QZAPI::LogLevelEnabled(4)) {
            const std::string src = qzplat::ipv4_to_text(m_record.src_addr);
            const std::string dst = qzplat::ipv4_to_text(m_record.dst_addr);
            QZAPI::WriteLog(4, "%s:%d -> %s:%d \n%d Bytes Data:\n[%s]", src.c_str(),
                            m_record.src_port, dst.c_str(), m_record.dst_port,
                            static_cast<int>(rest), text);
            if (hook)
                RaiseSipMessageHook(QZ_SIP_HOOK_RECEIVED, src.c_str(), m_record.src_port,
                                    dst.c_str(), m_record.dst_port, text, static_cast<int>(rest));
        }

        m_currentText = std::string_view(text, rest);
        const size_t used = m_pCurrent->Parse(m_currentText, &event);
        m_pCurrent->SetAddresses(m_record.src_addr, m_record.src_port, m_record.dst_addr,
                                 m_record.dst_port);
        if (event.code == QZ_EVENT_SIP_REQUEST || event.code == QZ_EVENT_SIP_RESPONSE) {
            const std::string_view fault = ReceivedMessageFault(*m_pCurrent);
            // A response counts as marked without a call. A request is marked even if a fault was
            // found, and the fault text then takes precedence over "Bad Via".
            const bool marked =
                event.code != QZ_EVENT_SIP_REQUEST ||
                MarkReceivedRequest(*m_pCurrent, SourceText(m_record.src_addr));
            if (!fault.empty() || !marked) {
                RefuseMalformed(fault.empty() ? std::string_view("Bad Via") : fault);
                event.code = 0;
            }
        }

        // A further message may follow in the same datagram; the text ends
        // at its first zero byte.
        // A record that is done keeps its text until the next one is
        // taken: the message is filed from it.
        const size_t textEnd = strnlen(text, rest);
        // With 900 bytes of text and 400 used, the offset moves on by 400 and the next call parses
        // the remaining 500. If nothing was used the record is given up, since parsing it again
        // would never advance.
        if (used > 0 && used < textEnd) {
            m_record.offset += static_cast<uint32_t>(used);
        } else {
            m_bHasRecord = false;
        }
    } catch (...) {
        QZAPI::WriteLog(
            1, "*********************CSIPProcessThread::ProcessEvent got an exception. *************");
        // The whole record is dropped, including any messages after the failing one; otherwise the
        // same bytes could throw again on each call.
        m_record = sip_cmd();
        m_bHasRecord = false;
        m_currentText = {};
        event.code = 0;
    }
    return event.code != 0;
}

void CSIPProcessThread::RefuseMalformed(std::string_view fault) {
    ++m_nMalformed;
    sip_msg answer;
    sip_destination to;
    // The chain stops at the first step that fails, and a message counts as answered only when the
    // send returned 0.
    const bool answered = BuildBadRequestAnswer(*m_pCurrent, fault, answer) &&
                          ResponseDestination(*m_pCurrent, to) &&
                          m_pGroup->SendToAddress(answer, to.addr, to.port, nullptr) == 0;
    if (answered) return;
    // Junk can arrive at any rate: one line a second says how much.
    ++m_nMalformedSinceLog;
    const int64_t now = m_pGroup->Now();
    if (now == m_lastMalformedLogSecond) return;
    m_lastMalformedLogSecond = now;
    QZAPI::WriteLog(2, "SIP: %llu malformed messages dropped (last from %s:%d: %.*s)",
                    static_cast<unsigned long long>(m_nMalformedSinceLog),
                    qzplat::ipv4_to_text(m_record.src_addr).c_str(), m_record.src_port,
                    static_cast<int>(fault.size()), fault.data());
    m_nMalformedSinceLog = 0;
}

bool CSIPProcessThread::DoUnblockedLoop() {
    try {
        // Held while the callback runs, so a callback must not call Attach, Detach or Unlink on
        // this object: they take the same mutex and would block forever.
        std::lock_guard<std::mutex> lock(m_linkMutex);
        QZSIPEvent event;
        while (!IsStopRequested() && GetNextEvent(&event))
            if (m_callback) m_callback(&event);
    } catch (...) {
        QZAPI::WriteLog(
            1,
            "*************CSIPProcessThread::DoUnblockedLoop got an exception***********************");
    }
    // The lock ended with the try block, so other threads can change the links during this pause.
    SleepMs(1);
    return true;
}

}  // namespace QZSIPAPI
