// The SIP event handler's pump and dispatch: every event code, method and
// status reaches its handler with its log line; a handler that throws does
// not stop the pump; 2500 queued events are served over three pump calls;
// the pump takes real stack events (datagrams sent to the engine's SIP
// port); events find their channel through the connection map. The
// handlers' own work is tested with them.

#include "sip/CQZSIPEventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sip/CQZSIPServer.h"
#include "sip_test_engine.h"
#include "sipstack/CQZSIPGroup.h"
#include "support/LoopbackPeer.h"
#include "support/log_capture.h"
#include "support/udp_probe.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"

namespace {

using namespace QZSIPAPI;

// Each use overrides one ProcessSIPEvent_ handler and records the name as text, so
// RECORD(REQUEST_BYE) yields "REQUEST_BYE", the string the expectations compare with. The override
// keyword makes a name that the base class doesn't declare a compile error. The group is ignored,
// so tests can pass null or a made-up pointer.
#define RECORD(NAME)                                                                           \
    void ProcessSIPEvent_##NAME(CQZSIPGroup*, const QZSIPEvent& event) override {              \
        Record(#NAME, event);                                                                  \
    }

// Records which handler ran; serves events from a list instead of a stack.
class RecordingHandler : public CQZSIPEventHandler {
public:
    // The names must match the base class's spelling exactly, odd ones included. A handler left
    // out of this list would run its base version and leave no trace in Calls().
    RECORD(REQUEST_INVITE)
    RECORD(REQUEST_BYE)
    RECORD(REQUEST_ACK)
    RECORD(REQUEST_REGISTER)
    RECORD(REQUEST_CANCEL)
    RECORD(REQUEST_OPTIONS)
    RECORD(REQUEST_SUBSCRIBE)
    RECORD(REQUEST_NOTIFY)
    RECORD(REQUEST_REFER)
    RECORD(REQUEST_MESSAGE)
    RECORD(REQUEST_INFO)
    RECORD(REQUEST_OTHER)
    RECORD(RESPONSE_TRYING)
    RECORD(RESPONSE_RINGING)
    RECORD(RESPONSE_SESSIONPROGRESS)
    RECORD(RESPONSE_OK)
    RECORD(RESPONSE_UNAUTHORIZED)
    RECORD(RESPONSE_ProxyAuthenicationRequired)
    RECORD(RESPONSE_Non2xxFinalResponse)
    RECORD(RESPONSE_3xxFinalResponse)
    RECORD(NO_RESPONSE_FROM_APP)
    RECORD(SIP_ERROR)

    std::vector<std::string> Calls() {
        // Returns a copy taken under the lock, because with a running server the pump thread
        // appends while the test thread polls.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // The event list has no lock, so queue and pump from the same thread, as the scripted tests
    // do.
    void Queue(const QZSIPEvent& event) { m_queued.push_back(event); }
    // While false, NextEvent falls through to the base class and reads the real stack. Set it
    // before the first pump when the group pointer is made up.
    bool scripted = false;
    // Connection id whose event makes Record throw. Zero turns this off, so an event with
    // connection id 0 can't be chosen to throw.
    uint32_t throwOnConnection = 0;
    // "TAG" is the label that shows up in the log line when no channel is found.
    QZAPI::CQZChannel* Find(const QZSIPEvent& event) { return FindEventChannel(event, "TAG"); }

protected:
    // Returns 0 when an event was filled in and -1 when there is none, which is what ends a pump
    // pass before its limit.
    int32_t NextEvent(CQZSIPGroup* group, QZSIPEvent* event) override {
        if (!scripted) return CQZSIPEventHandler::NextEvent(group, event);
        if (m_queued.empty()) return -1;
        *event = m_queued.front();
        m_queued.pop_front();
        return 0;
    }

private:
    // The name is stored before the throw, so an event whose handler fails still appears in
    // Calls() in its place.
    void Record(const char* name, const QZSIPEvent& event) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(name);
        }
        if (throwOnConnection != 0 && event.connection_id == throwOnConnection) {
            throw std::runtime_error("handler failed");
        }
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::deque<QZSIPEvent> m_queued;
};

// The default connection 7 is the id that the expected log lines of the table below contain.
QZSIPEvent Event(uint32_t code, uint32_t type, uint32_t connection = 7) {
    QZSIPEvent event;
    event.code = code;
    event.type = type;
    event.connection_id = connection;
    return event;
}

// The method number sits in the top byte of the type, so Request(6), an OPTIONS, has type
// 0x06000000.
QZSIPEvent Request(uint32_t method) { return Event(QZ_EVENT_SIP_REQUEST, method << 24); }
// The status is passed as a plain number. Higher bits may be set too: the table's 0x1000 | 487 is
// expected to be logged as 487.
QZSIPEvent Response(uint32_t status) { return Event(QZ_EVENT_SIP_RESPONSE, status); }

// Calls the dispatch directly, without the pump. The rows also fix the less obvious choices: 300,
// 302 and 380 go to the 3xx handler but 303 goes to the non-2xx one, while 181 and 199 are only
// logged as unknown and reach no handler.
TEST(SIPEventHandler, EachEventReachesItsHandlerWithItsLogLine) {
    struct Case {
        QZSIPEvent event;
        const char* handler; // "" for none
        int level;
        // Often just a part of the message, enough to tell it from the others. A null pointer
        // means that nothing may be logged, and the level is then not read.
        const char* line;
    } const cases[] = {
        {Request(1), "REQUEST_INVITE", 4, "<< ------ QZ_SIP_METHOD_INVITE, Connection ID:7"},
        {Request(2), "REQUEST_REGISTER", 4, "<< ------ QZ_SIP_METHOD_REGISTER, Connection ID:7"},
        {Request(3), "REQUEST_CANCEL", 4, "<< ------ QZ_SIP_METHOD_CANCEL, Connection ID:7"},
        {Request(4), "REQUEST_BYE", 4, "<< ------ QZ_SIP_METHOD_BYE, Connection ID:7"},
        {Request(5), "REQUEST_ACK", 4, "<< ------ QZ_SIP_METHOD_ACK, Connection ID:7"},
        {Request(6), "REQUEST_OPTIONS", 4, "<< ------ QZ_SIP_METHOD_OPTIONS, Connection ID:7"},
        {Request(7), "REQUEST_SUBSCRIBE", 4, "<< ------ QZ_SIP_METHOD_SUBSCRIBE, Connection"},
        {Request(8), "REQUEST_NOTIFY", 4, "<< ------ QZ_SIP_METHOD_NOTIFY, Connection ID:7"},
        {Request(9), "REQUEST_REFER", 4, "<< ------ QZ_SIP_METHOD_REFER, Connection ID:7"},
        {Request(10), "REQUEST_MESSAGE", 4, "<< ------ QZ_SIP_METHOD_MESSAGE, Connection ID:7"},
        {Request(11), "REQUEST_INFO", 4, "<< ------ QZ_SIP_METHOD_INFO, Connection ID:7"},
        {Request(12), "REQUEST_OTHER", 4, "<< ------ QZ_SIP_METHOD_OTHER, Connection ID:7"},
        {Request(13), "", 1, "Unknown SIP request message (13)..."},
        {Request(0), "", 1, "Unknown SIP request message (0)..."},
        {Response(100), "RESPONSE_TRYING", 4, "<< ------ SIP_TRYING_VALUE, Connection ID:7"},
        {Response(180), "RESPONSE_RINGING", 4, "<< ------ SIP_RINGING_VALUE, Connection ID:7"},
        {Response(183), "RESPONSE_SESSIONPROGRESS", 4, "SIP_SESSIONPROGRESS_VALUE"},
        {Response(200), "RESPONSE_OK", 4, "<< ------ SIP_OK_VALUE, Connection ID:7"},
        {Response(202), "RESPONSE_OK", 4, "<< ------ SIP_OK_VALUE, Connection ID:7"},
        {Response(204), "RESPONSE_OK", 4, "<< ------ SIP_OK_VALUE, Connection ID:7"},
        {Response(181), "", 1, "Unknown SIP response message (181)..."},
        {Response(199), "", 1, "Unknown SIP response message (199)..."},
        {Response(300), "RESPONSE_3xxFinalResponse", 0, nullptr},
        {Response(302), "RESPONSE_3xxFinalResponse", 0, nullptr},
        {Response(380), "RESPONSE_3xxFinalResponse", 0, nullptr},
        {Response(303), "RESPONSE_Non2xxFinalResponse", 1, "Unknown SIP response message (303)"},
        {Response(401), "RESPONSE_UNAUTHORIZED", 4, "<< ------ SIP_DEC_UNAUTHORIZED"},
        {Response(407), "RESPONSE_ProxyAuthenicationRequired", 4,
         "<< ------ 407(Proxy Authenication Required), Connection ID:7"},
        {Response(486), "RESPONSE_Non2xxFinalResponse", 1, "Unknown SIP response message (486)"},
        {Response(0x1000 | 487), "RESPONSE_Non2xxFinalResponse", 1, "message (487)..."},
        {Event(0x5000, 0), "", 0, nullptr},
        {Event(0x5001, 0), "", 0, nullptr},
        {Event(0x5702, 0), "SIP_ERROR", 4,
         "<< ------ QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_UNREACHABLE_HOST  Received. "
         "Connection ID:7"},
        {Event(0x5703, 0), "", 4, "<< ------ QZ_EVENT_SIP_EXTERNAL_MESSAGE, Connection ID:7"},
        {Event(0x5704, 0), "NO_RESPONSE_FROM_APP", 4,
         "<< ------ QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_APP, Connection ID:7"},
        {Event(0x5705, 0), "SIP_ERROR", 4,
         "QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_APP  Received. Connection ID:7"},
        {Event(0x5706, 0), "SIP_ERROR", 4,
         "QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_REMOTE  Received. Connection ID:7"},
        {Event(0x5707, 0), "SIP_ERROR", 4, "QZ_EVENT_SIP_ERROR_INVITE_NO_ACK_FROM_REMOTE  "},
        {Event(0x5708, 0), "SIP_ERROR", 4,
         "QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE  Received."},
        {Event(0x5709, 0), "SIP_ERROR", 4,
         "QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_MESSAGE  Received."},
        {Event(0x570A, 0), "SIP_ERROR", 4,
         "QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_CONNECTIONID  Received."},
        {Event(0x570C, 0), "", 1, "Unknown SIP event (22284)..."},
    };
    // The log capture and the handler are made anew for each row, so the counts and calls checked
    // below belong to that row alone.
    for (const Case& c : cases) {
        qztest::LogCapture log;
        RecordingHandler handler;
        handler.ProcessSIPEvent(nullptr, c.event);
        const std::vector<std::string> calls = handler.Calls();
        // Names the failing row as code/type in decimal: the 0x5702 row reads "22274/0".
        const std::string what = std::to_string(c.event.code) + "/" + std::to_string(c.event.type);
        if (c.handler[0] == '\0') {
            EXPECT_TRUE(calls.empty()) << what;
        } else {
            // Comparing the whole list also fails when a second handler ran for the same event.
            EXPECT_EQ(calls, std::vector<std::string>{c.handler}) << what;
        }
        if (c.line != nullptr) {
            EXPECT_EQ(log.Count(c.level, c.line), 1u) << what;
        } else {
            // Stricter than a count of zero for one text: no line at any level may have been
            // captured.
            EXPECT_TRUE(log.Lines().empty()) << what;
        }
    }
}

TEST(SIPEventHandler, AnInvalidElementEventNamesTheElement) {
    qztest::LogCapture log;
    RecordingHandler handler;
    QZSIPEvent event = Event(0x570B, 0);
    // For this event code the message field carries the number of the bad element instead of an
    // address, so it must not be dereferenced. The 36 set here comes back as BADIE:36 in the log
    // line.
    event.message = reinterpret_cast<sip_msg*>(uintptr_t{36});
    handler.ProcessSIPEvent(nullptr, event);
    EXPECT_EQ(handler.Calls(), std::vector<std::string>{"SIP_ERROR"});
    EXPECT_EQ(log.Count(4, "QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_IE  Received. "
                           "Connection ID:7, BADIE:36"),
              1u);
}

TEST(SIPEventHandler, AHandlerThatThrowsDoesNotStopThePump) {
    qztest::LogCapture log;
    RecordingHandler handler;
    handler.scripted = true;
    // The middle one of three events throws, so the test sees both that the pump survives and that
    // it goes on to the event after it.
    handler.throwOnConnection = 2;
    handler.Queue(Event(QZ_EVENT_SIP_REQUEST, 6u << 24, 1));
    handler.Queue(Event(QZ_EVENT_SIP_REQUEST, 1u << 24, 2));
    handler.Queue(Event(QZ_EVENT_SIP_RESPONSE, 200, 3));
    // The address is really that of the handler, and no group object lives there. It only works
    // because the scripted NextEvent never passes it to the base class.
    CQZSIPGroup* anyGroup = reinterpret_cast<CQZSIPGroup*>(&handler); // never used: scripted
    // The event whose handler threw still counts as served, hence 3 and not 2.
    EXPECT_EQ(handler.PumpEvents(anyGroup), 3);
    EXPECT_EQ(handler.Calls(),
              (std::vector<std::string>{"REQUEST_OPTIONS", "REQUEST_INVITE", "RESPONSE_OK"}));
    EXPECT_EQ(log.Count(1, "************CQZSIPEventHandler::ProcessSIPEvent Catched "
                           "Exception**************"),
              1u);
}

TEST(SIPEventHandler, ThePumpServesAtMost1001EventsPerCall) {
    RecordingHandler handler;
    handler.scripted = true;
    for (int i = 0; i < 2500; ++i) handler.Queue(Response(100));
    CQZSIPGroup* anyGroup = reinterpret_cast<CQZSIPGroup*>(&handler);
    // The 2500 events split into 1001 + 1001 + 498. Each pass resumes at the head of what the last
    // one left, and a pass over an empty list returns 0.
    EXPECT_EQ(handler.PumpEvents(anyGroup), 1001);
    EXPECT_EQ(handler.PumpEvents(anyGroup), 1001);
    EXPECT_EQ(handler.PumpEvents(anyGroup), 498);
    EXPECT_EQ(handler.PumpEvents(anyGroup), 0);
    EXPECT_EQ(handler.Calls().size(), 2500u);
    EXPECT_EQ(handler.PumpEvents(nullptr), 0);
}

TEST(SIPEventHandler, EventsFindTheirChannelThroughTheConnectionMap) {
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    auto* server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
    ASSERT_TRUE(server->Init());
    QZAPI::CQZChannel* second = server->GetChannel(1);
    // Setting the id on the call control is what makes the channel findable. The handler below is
    // created on its own and is never given the server, so the lookup can't depend on state held
    // in the handler.
    second->GetCallControl()->SetConnectionId(41);
    RecordingHandler handler;
    qztest::LogCapture log;
    EXPECT_EQ(handler.Find(Event(QZ_EVENT_SIP_REQUEST, 1u << 24, 41)), second);
    EXPECT_EQ(handler.Find(Event(QZ_EVENT_SIP_REQUEST, 1u << 24, 42)), nullptr);
    // A failed lookup returns null and logs the label and the id once. The successful lookup for
    // 41 adds no such line.
    EXPECT_EQ(log.Count(1, "<< ------ TAG, Cannot find chan for Connection ID:42"), 1u);
    // Resetting the call must also drop its id from the map, or a late event for connection 41
    // would still land on a channel that has given up that call.
    second->GetCallControl()->ResetCallInfo();
    EXPECT_EQ(handler.Find(Event(QZ_EVENT_SIP_REQUEST, 1u << 24, 41)), nullptr);
    server->Uninit();
    QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server);
}

// The number goes into the Via branch, the From tag and the Call-ID, so each request is a
// transaction of its own. Two requests with the same number would look like a retransmission, and
// the stack could absorb the second one without raising an event.
std::string Options(int branch) {
    const std::string tag = std::to_string(branch);
    return "OPTIONS sip:ch0@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-" + tag + "\r\n"
           "From: <sip:probe@127.0.0.1>;tag=f" + tag + "\r\n"
           "To: <sip:ch0@127.0.0.1>\r\n"
           "Call-ID: pump-" + tag + "@127.0.0.1\r\n"
           "CSeq: 1 OPTIONS\r\n"
           "Max-Forwards: 70\r\n"
           "Content-Length: 0\r\n\r\n";
}

// A started SIP server whose server thread pumps with a handler of the
// test's class; stopped and freed with the object.
template <class Handler> class RunningServer {
public:
    RunningServer() {
        // Registered before the server is created and started, so that the server gets the test's
        // handler. The lambda keeps this object's address, so the object must stay where it is
        // while the server runs.
        factory.Replace(QZAPI::QZ_OBJECT_EVENT_HANDLER, [this] {
            auto* handler = new Handler;
            made = handler;
            return handler;
        });
        server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
        // The && chain stops at the first failure. Waiting for the handler matters because Start()
        // may return before it has been made, and handler() would then give null. Tests have to
        // check started before they use handler().
        started = server->Init() && server->Start() &&
                  qztest::WaitUntil([this] { return made.load() != nullptr; });
    }
    ~RunningServer() {
        // The server is stopped before it is torn down, so the pumping thread is done by the time
        // the members go away. The handler isn't deleted here, as this class only borrows the
        // pointer.
        server->Stop();
        server->Uninit();
        QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server);
    }
    bool Send(const std::string& text) {
        // True only says that the datagram was sent. UDP doesn't confirm arrival, so the tests
        // wait for the recorded calls instead.
        return peer.SendTo(server->GetMappedPublicSIPIPPort(), text.data(), text.size());
    }
    Handler* handler() { return made.load(); }

    // Settings and factory are declared first and the server is destroyed in the destructor body,
    // so both outlive it.
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    qztest::UdpProbe peer;
    // Atomic because the factory lambda may store it on another thread than the one that waits for
    // it.
    std::atomic<Handler*> made{nullptr};
    CQZSIPServer* server = nullptr;
    bool started = false;
};

TEST(SIPEventHandler, TheServerThreadPumpsRealStackEvents) {
    RunningServer<RecordingHandler> run;
    ASSERT_TRUE(run.started);
    constexpr size_t kRequests = 20;
    for (size_t i = 0; i < kRequests; ++i) ASSERT_TRUE(run.Send(Options(static_cast<int>(i))));
    EXPECT_TRUE(qztest::WaitUntil([&] { return run.handler()->Calls().size() == kRequests; }));
    for (const std::string& call : run.handler()->Calls()) EXPECT_EQ(call, "REQUEST_OPTIONS");
}

// Holds the pump back until the test has queued every datagram, then keeps
// the number of events each pump call served.
class GatedHandler : public RecordingHandler {
public:
    int32_t PumpEvents(CQZSIPGroup* group, int32_t limit) override {
        // While the gate is closed the stack isn't asked for events at all, so whatever has
        // arrived stays queued there.
        if (!open.load()) return 0;
        const int32_t served = CQZSIPEventHandler::PumpEvents(group, limit);
        // Empty passes are left out, since an idle server keeps pumping and would fill the list
        // with zeros.
        if (served > 0) {
            std::lock_guard<std::mutex> lock(m_countsMutex);
            m_counts.push_back(served);
        }
        return served;
    }
    std::vector<int32_t> Counts() {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        return m_counts;
    }
    std::atomic<bool> open{false};

private:
    std::mutex m_countsMutex;
    std::vector<int32_t> m_counts;
};

TEST(SIPEventHandler, TwentyFiveHundredQueuedRequestsTakeAtLeastThreePumpPasses) {
    RunningServer<GatedHandler> run;
    ASSERT_TRUE(run.started);
    constexpr int kRequests = 2500;
    for (int i = 0; i < kRequests; ++i) {
        // Numbers 1000 to 3499, one for each request, keep the transactions apart.
        ASSERT_TRUE(run.Send(Options(1000 + i)));
        // A short rest after every hundred datagrams lets the receiver keep up. A burst that
        // overran the socket buffer would lose datagrams, and the wait for 2500 calls could never
        // be met.
        if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // all in the receive queue
    run.handler()->open = true;
    EXPECT_TRUE(qztest::WaitUntil(
        [&] { return run.handler()->Calls().size() == size_t{kRequests}; },
        std::chrono::seconds(30)));
    // A pass's count is kept when the pass returns, after its last call.
    const auto served = [&] {
        int32_t total = 0;
        for (int32_t count : run.handler()->Counts()) total += count;
        return total;
    };
    EXPECT_TRUE(qztest::WaitUntil([&] { return served() == kRequests; }));
    // The stack may answer "none" for a moment (a new second's dialog check,
    // its queue lock held by the transport), which ends a pass early; the
    // exact split is checked with a scripted source above.
    const std::vector<int32_t> counts = run.handler()->Counts();
    // Two full passes serve at most 2 * 1001 = 2002 events, so 2500 need a third. More passes are
    // allowed.
    ASSERT_GE(counts.size(), 3u);
    int32_t total = 0;
    for (int32_t count : counts) {
        EXPECT_LE(count, 1001);
        total += count;
    }
    // The counts must add up to exactly the number sent, so no event was served outside a counted
    // pass or counted twice.
    EXPECT_EQ(total, kRequests);
}

} // namespace
