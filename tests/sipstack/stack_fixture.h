#pragma once
// A SIP stack driven without sockets: received texts are pushed straight
// onto its receive queue, what it sends is read back from its send queue,
// and its clock is a number the test moves. Shared by the stack tests.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sipstack/CSIPProcessThread.h"
#include "sipstack/sip_group.h"

namespace qztest {

inline uint32_t Ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

struct SentDatagram {
    std::string text;
    uint32_t addr = 0;
    uint16_t port = 0;
};

class StackHarness {
public:
    static constexpr const char* kPeer = "192.0.2.10";
    static constexpr uint16_t kPeerPort = 5070;

    StackHarness() : m_queue(false) {
        m_stack.SetClock(&StackHarness::ReadClock, this);
        m_queue.Attach(&m_stack, this);
    }

    QZSIPAPI::sip_group& Stack() { return m_stack; }
    QZSIPAPI::CSIPProcessThread& Queue() { return m_queue; }
    int64_t Now() const { return m_now; }

    // A datagram from the peer (or the given source).
    void Receive(const std::string& text, const char* from = kPeer, uint16_t port = kPeerPort) {
        QZSIPAPI::sip_cmd record =
            QZSIPAPI::MakeSipCmd(text.data(), static_cast<uint32_t>(text.size()));
        record.src_addr = Ip(from);
        record.src_port = port;
        record.dst_addr = Ip("192.0.2.1");
        record.dst_port = 5060;
        m_stack.ReceiveQueue().Push(std::move(record));
    }

    // One call of the event queue.
    bool NextEvent(QZSIPAPI::QZSIPEvent& event) { return m_queue.GetNextEvent(&event); }

    // Calls the queue until it has no event; the events it handed out.
    std::vector<QZSIPAPI::QZSIPEvent> Drain(int maxCalls = 100000) {
        std::vector<QZSIPAPI::QZSIPEvent> events;
        QZSIPAPI::QZSIPEvent event;
        // A call that runs the check answers "none" with events queued, so
        // only a second empty answer in a row means the stack is idle.
        int idle = 0;
        for (int i = 0; i < maxCalls && idle < 2; ++i) {
            if (NextEvent(event)) {
                events.push_back(event);
                idle = 0;
            } else if (m_stack.ReceiveQueue().Count() == 0) {
                ++idle;
            }
        }
        return events;
    }

    // Moves the clock on second by second, taking every event on the way.
    std::vector<QZSIPAPI::QZSIPEvent> Advance(int seconds) {
        std::vector<QZSIPAPI::QZSIPEvent> events;
        for (int i = 0; i < seconds; ++i) {
            ++m_now;
            for (auto& e : Drain()) events.push_back(e);
        }
        return events;
    }

    // Moves the clock without taking events.
    void MoveClock(int seconds) { m_now += seconds; }

    std::vector<SentDatagram> TakeSent() {
        std::vector<SentDatagram> sent;
        QZSIPAPI::sip_cmd record;
        while (m_stack.SendQueue().Pop(record)) {
            SentDatagram d;
            d.text.assign(record.buffer.data(), record.length);
            d.addr = record.dst_addr;
            d.port = record.dst_port;
            sent.push_back(std::move(d));
        }
        return sent;
    }

    // The current event's message, as a copy.
    std::unique_ptr<QZSIPAPI::sip_msg> EventMessage() {
        auto copy = std::make_unique<QZSIPAPI::sip_msg>();
        copy->Copy(m_queue.CurrentMessage());
        return copy;
    }

private:
    static int64_t ReadClock(void* self) { return static_cast<StackHarness*>(self)->m_now; }

    int64_t m_now = 1000;
    QZSIPAPI::sip_group m_stack;
    QZSIPAPI::CSIPProcessThread m_queue;
};

// Texts of a peer's messages. `branch` and `tag` keep a test's messages
// apart.
inline std::string Request(const std::string& method, const std::string& callId, int cseq,
                           const std::string& branch, const std::string& fromTag,
                           const std::string& toTag = "", const std::string& cseqMethod = "",
                           const std::string& via = "192.0.2.10:5070") {
    std::string text = method + " sip:stack@192.0.2.1:5060 SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP " + via + ";branch=" + branch + "\r\n";
    text += "From: <sip:peer@192.0.2.10>;tag=" + fromTag + "\r\n";
    text += "To: <sip:stack@192.0.2.1>" + (toTag.empty() ? std::string() : ";tag=" + toTag) + "\r\n";
    text += "Call-ID: " + callId + "\r\n";
    text += "CSeq: " + std::to_string(cseq) + " " + (cseqMethod.empty() ? method : cseqMethod) +
            "\r\n";
    text += "Contact: <sip:peer@192.0.2.10:5070>\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    return text;
}

// A response of the peer to a request we sent, echoing its Via, From,
// Call-ID and CSeq from the sent text.
std::string ResponseTo(const std::string& sentRequest, int status, const std::string& reason,
                       const std::string& toTag);

// The value of a header line of a text ("" when absent).
std::string HeaderOf(const std::string& text, const std::string& name);

// A stack response built from a received request: the status line, the
// Vias, To and From of the request (the stack settles tags, Call-ID and
// CSeq).
std::unique_ptr<QZSIPAPI::sip_msg> MakeResponse(const QZSIPAPI::sip_msg& request, int status,
                                                const std::string& reason);
// A request of ours, without CSeq, Call-ID, tags or branch (the stack adds
// them).
std::unique_ptr<QZSIPAPI::sip_msg> MakeRequest(const std::string& method,
                                               const std::string& uri = "sip:peer@192.0.2.10:5070");

}  // namespace qztest
