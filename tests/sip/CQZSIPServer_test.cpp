// The SIP server's life on 127.0.0.1 with a free SIP port: start and stop
// twice in one process, channels idle while running, the SIP port refused
// when another program holds it, Uninit after a partial Init, the
// once-a-second checks and the unregistration pause taken without the
// server mutex. The handlers' work is tested with the handler.

#include "sip/CQZSIPServer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPAPISpan.h"
#include "sip/CQZSIPEventHandler.h"
#include "sip_test_engine.h"
#include "sipstack/CQZSIPGroup.h"
#include "support/LoopbackPeer.h"
#include "support/log_capture.h"
#include "support/thread_switches.h"
#include "telephony/CQZCallControl.h"

namespace {

using namespace QZSIPAPI;
using QZAPI::CQZObject;

// A server built and destroyed through the factory, as the environment does.
struct ServerHandle {
    // The tests declare the handle after the settings and the factory, so it is destroyed first
    // and the server is taken down while both still exist.
    ServerHandle() : server(QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER)) {}
    ~ServerHandle() { QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server); }
    // Owned by the handle: tests may stop and uninitialise the server through it but must not
    // delete it.
    CQZSIPServer* server;
};

// A UDP socket bound on 127.0.0.1 at a free port, kept for the test.
struct HeldPort {
    // The address is zeroed, so the bind asks for port 0 and the kernel picks a free one;
    // getsockname then reads back which it was. No reuse option is set, so the same port cannot be
    // bound again while the socket is open.
    HeldPort() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Goes in as the size of the buffer and comes back as the size of the address, hence a
        // variable.
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        // Kept in host byte order, as the port setting expects a plain number.
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd); }
    int fd;
    uint16_t port;
};

TEST(SIPServer, StartsAndStopsOnAFreePortTwiceInOneProcess) {
    qztest::SIPTestSettings settings;
    // With one board and one span, three channels per span make three in all, which is the count
    // checked below.
    settings.Set("qzsrv.sip.channum.per.span", 3);
    qztest::SIPTestFactory factory;
    for (int round = 0; round < 2; ++round) {
        // Made inside the loop, so the first server is destroyed before the second is built. The
        // second round then fails if the first left its port bound or other state behind in the
        // process.
        ServerHandle handle;
        CQZSIPServer* server = handle.server;
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(server->Init());
        ASSERT_TRUE(server->Start()) << "round " << round;
        EXPECT_TRUE(server->IsStarted());
        EXPECT_NE(server->GetMappedPublicSIPIPPort(), 0);
        ASSERT_EQ(server->GetChannelCount(), 3);
        for (int32_t number = 0; number < 3; ++number) {
            const QZAPI::CQZChannel* channel = server->GetChannel(number);
            // GetChannel returns the general channel type; the cast shows that the SIP kind was
            // built.
            ASSERT_NE(dynamic_cast<const CQZSIPAPIChan*>(channel), nullptr);
            EXPECT_EQ(channel->GetCallControl()->GetStatus(), QZAPI::QZ_CALL_IDLE);
        }
        EXPECT_TRUE(server->Stop());
        EXPECT_FALSE(server->IsStarted());
        // Stop leaves the channels in place but unusable. They go away with Uninit, after which
        // the count is 0.
        EXPECT_EQ(server->GetChannel(0)->GetCallControl()->GetStatus(),
                  QZAPI::QZ_CALL_NOT_AVAILABLE);
        // The stack is closed by Stop, while the group that held it can still be asked here.
        EXPECT_EQ(server->GetSIPGroup()->GetStack(), nullptr);
        EXPECT_TRUE(server->Uninit());
        EXPECT_EQ(server->GetChannelCount(), 0);
    }
}

TEST(SIPServer, ASIPPortHeldByAnotherProgramFailsTheStart) {
    // Declared first and so closed last: the port stays taken during the whole life of the server.
    HeldPort held;
    qztest::SIPTestSettings settings;
    settings.Set("qzsrv.sip.ip.port", held.port);
    qztest::SIPTestFactory factory;
    qztest::LogCapture log;
    ServerHandle handle;
    ASSERT_TRUE(handle.server->Init());
    EXPECT_FALSE(handle.server->Start());
    EXPECT_FALSE(handle.server->IsStarted());
    // The start failure names the port and its real cause, and is logged.
    const std::string& cause = handle.server->GetStartFailure();
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix.
    EXPECT_EQ(cause.rfind("SIP port " + std::to_string(held.port) + " on ", 0), 0u) << cause;
    EXPECT_NE(cause.find("is in use by another program"), std::string::npos) << cause;
    // The log line is the stored cause with "Error: " in front and a full stop behind, and it must
    // appear exactly once.
    EXPECT_EQ(log.Count(1, "Error: " + cause + "."), 1u);
    EXPECT_EQ(handle.server->GetSIPGroup()->GetStack(), nullptr); // nothing left open
    // Stop and Uninit succeed on a server whose Start failed, so a caller can clean up in the same
    // way after either result.
    EXPECT_TRUE(handle.server->Stop());
    EXPECT_TRUE(handle.server->Uninit());
}

TEST(SIPServer, AnUnusablePortIsRefused) {
    qztest::SIPTestSettings settings;
    // Above 65535, the largest UDP port. Cut down to 16 bits it would become 4464, a valid port
    // nobody asked for, so it has to be refused before any such conversion.
    settings.Set("qzsrv.sip.ip.port", 70000);
    qztest::SIPTestFactory factory;
    qztest::LogCapture log;
    ServerHandle handle;
    ASSERT_TRUE(handle.server->Init());
    EXPECT_FALSE(handle.server->Start());
    EXPECT_EQ(log.Count(1, "qzsrv.sip.ip.port 70000 is not a UDP port"), 1u);
}

TEST(SIPServer, UninitIsSafeAfterAPartialInitAndTwice) {
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    // Must come before Init, which builds the spans through the factory. Without one Init fails
    // halfway, and the calls below have to cope with a group that is null.
    factory.Replace(QZAPI::QZ_OBJECT_SIP_SPAN, nullptr); // boards cannot build their spans
    ServerHandle handle;
    EXPECT_FALSE(handle.server->Init());
    EXPECT_EQ(handle.server->GetSIPGroup(), nullptr);
    EXPECT_FALSE(handle.server->Start());
    EXPECT_TRUE(handle.server->Stop());
    EXPECT_TRUE(handle.server->Uninit());
    EXPECT_TRUE(handle.server->Uninit());
}

TEST(SIPServer, ConfiguredCountsAreCappedAtTheirTables) {
    qztest::SIPTestSettings settings;
    // 600 exceeds the table of 512 and is cut to it with one log line. Init is not called: the
    // count can be asked of a server that has built nothing.
    settings.Set("qzsrv.sip.boardnum.per.server", 600).Set("qzsrv.sip.spannum.per.board", 0);
    qztest::SIPTestFactory factory;
    qztest::LogCapture log;
    ServerHandle handle;
    EXPECT_EQ(handle.server->GetSIPBoardCount(), 512);
    EXPECT_EQ(log.Count(1, "qzsrv.sip.boardnum.per.server is 600; at most 512 are built."), 1u);
    // Changed after the server was made, so this also shows that the count is read from the
    // settings when asked. A negative number counts as 0.
    settings.Set("qzsrv.sip.boardnum.per.server", -3);
    EXPECT_EQ(handle.server->GetSIPBoardCount(), 0);
}

// Counts the checks, on a clock the test moves.
class CheckedServer : public CQZSIPServer {
public:
    // The server thread calls the overrides below and changes these counters. It has to end here,
    // because by the time the base destructor runs this part of the object no longer exists.
    ~CheckedServer() override {
        RequestStop();
        Join();
    }
    // Atomic because the test thread moves the clock while the server thread reads it; the
    // counters go the other way.
    std::atomic<int64_t> second{1000};
    std::atomic<int> registrations{0}, subscriptions{0}, sessions{0}, users{0};
    std::atomic<int> accountsToUnregister{0};

protected:
    int64_t CurrentSecond() const override { return second.load(); }
    void CheckRegistrations(int64_t) override { ++registrations; }
    void CheckSubscriptions(int64_t) override { ++subscriptions; }
    void CheckProxySessions(int64_t) override { ++sessions; }
    void CheckProxyUsers(int64_t) override { ++users; }
    // The number returned is what Stop goes by: with 1 it takes the pause that the unregistration
    // test measures.
    int32_t UnregisterAccounts() override { return accountsToUnregister.load(); }
};

TEST(SIPServer, ChecksRunOncePerNewSecondWhileStarted) {
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    // Built directly, not through the factory, which would make a plain CQZSIPServer; so the test
    // deletes it itself.
    auto* server = new CheckedServer;
    ASSERT_TRUE(server->Init());
    ASSERT_TRUE(server->Start());
    // The first pass sees second 1000 as new and runs the checks once, so the later counts start
    // from 1.
    ASSERT_TRUE(qztest::WaitUntil([&] { return server->registrations.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // many passes, same second
    EXPECT_EQ(server->registrations.load(), 1);
    server->second = 1001;
    // The exact counts below are read without waiting. That holds because the users check is the
    // last of the four in a pass: once it has reached 2, the other three have too.
    ASSERT_TRUE(qztest::WaitUntil([&] { return server->users.load() == 2; }));
    EXPECT_EQ(server->registrations.load(), 2);
    EXPECT_EQ(server->subscriptions.load(), 2);
    EXPECT_EQ(server->sessions.load(), 2);
    server->Stop();
    server->second = 1002;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server->registrations.load(), 2); // not started: no checks
    server->Uninit();
    delete server;
}

TEST(SIPServer, TheUnregistrationPauseLeavesTheServerMutexFree) {
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    auto* server = new CheckedServer;
    ASSERT_TRUE(server->Init());
    ASSERT_TRUE(server->Start());
    server->accountsToUnregister = 1;
    const auto begin = std::chrono::steady_clock::now();
    // Stop blocks during its pause, so it runs in a thread of its own while the test looks at the
    // server from outside.
    std::thread stopper([&] { server->Stop(); });
    // Long enough for Stop to have reached its pause, and far shorter than the pause itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // While Stop pauses, the server thread still pumps under the mutex.
    {
        // This would hang for the length of the pause if Stop held the mutex. The block ends
        // before the wait below, since the server thread needs the same mutex to run its checks.
        QZAPI::CMutexLock lock(server->GetServerMutex());
        EXPECT_TRUE(server->IsStarted());
        server->second = 2000;
    }
    ASSERT_TRUE(qztest::WaitUntil([&] { return server->registrations.load() >= 2; }));
    // Stop must have returned before the server is uninitialised and deleted.
    stopper.join();
    // Proves that the pause really happened; without it the checks above could pass on a Stop that
    // was merely slow.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500));
    server->Uninit();
    delete server;
}

// Its server thread wakes once a second for its checks, its span threads
// not at all: no channel has a running timer.
TEST(SIPServer, AnIdleServerAndItsSpansSleep) {
    qztest::SIPTestSettings settings;
    settings.Set("qzsrv.sip.spannum.per.board", 2);
    settings.Set("qzsrv.sip.channum.per.span", 8);
    qztest::SIPTestFactory factory;
    ServerHandle handle;
    ASSERT_TRUE(handle.server->Init());
    ASSERT_TRUE(handle.server->Start());
    // The server and its spans are all CBaseThread objects, so one list can measure them alike.
    // The pointers are borrowed.
    std::vector<QZAPI::CBaseThread*> threads{handle.server};
    for (int32_t n = 0; n < handle.server->GetSpanCount(); ++n) {
        threads.push_back(handle.server->GetSpan(n));
    }
    ASSERT_EQ(threads.size(), 3u);
    for (QZAPI::CBaseThread* thread : threads) {
        // The id is 0 until the thread is running, and the switch count needs the real one.
        ASSERT_TRUE(qztest::WaitUntil([&] { return thread->GetThreadId() != 0; }));
    }
    // Lets the work of starting up die down, so that it is not counted in the measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<uint64_t> before;
    for (QZAPI::CBaseThread* thread : threads) {
        before.push_back(qztest::ThreadSwitches(thread->GetThreadId()));
    }
    // Spans one or two of the server's once-a-second wake-ups, which leaves the limit of 6 some
    // room for stray switches.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    for (size_t i = 0; i < threads.size(); ++i) {
        // A 1 ms polling loop would be scheduled over a thousand times.
        EXPECT_LE(qztest::ThreadSwitches(threads[i]->GetThreadId()) - before[i], 6u)
            << "thread " << i;
    }
    handle.server->Stop();
    handle.server->Uninit();
}

// Stopping the boards closes the calls and frees their DSPs and timers: the
// server thread, whose pump works on them, must be out first.
TEST(SIPServer, TheServerThreadHasEndedBeforeAnySpanStops) {
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    // Static because a local struct cannot use the automatic variables of the function around it.
    static std::atomic<int> stops{0}, stopsWhileServerRan{0};
    struct WatchingSpan : CQZSIPAPISpan {
        // Notes the server thread's state at the moment of the call and then hands on to the real
        // Stop, so the shutdown still completes.
        bool Stop() override {
            ++stops;
            CQZSIPServer* server = GetSIPServer();
            // A missing server counts as a violation too, so the test cannot pass just because
            // there was nothing to ask.
            if (server == nullptr || server->GetState() != QZAPI::CBaseThread::STATE_STOPPED) {
                ++stopsWhileServerRan;
            }
            return CQZSIPAPISpan::Stop();
        }
    };
    factory.Replace(QZAPI::QZ_OBJECT_SIP_SPAN, [] { return new WatchingSpan; });
    ServerHandle handle;
    ASSERT_TRUE(handle.server->Init());
    ASSERT_TRUE(handle.server->Start());
    handle.server->Stop();
    // Without at least one recorded stop, the zero in the next line would prove nothing.
    EXPECT_GE(stops.load(), 1);
    EXPECT_EQ(stopsWhileServerRan.load(), 0);
    handle.server->Uninit();
}

TEST(SIPServer, TheEventHandlerLivesWithTheServerThread) {
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    static std::atomic<int> alive{0};
    struct CountedHandler : CQZSIPEventHandler {
        CountedHandler() { ++alive; }
        ~CountedHandler() override { --alive; }
    };
    // Replaced before the server starts, so that the handler it creates is the counting one.
    factory.Replace(QZAPI::QZ_OBJECT_EVENT_HANDLER, [] { return new CountedHandler; });
    ServerHandle handle;
    ASSERT_TRUE(handle.server->Init());
    ASSERT_TRUE(handle.server->Start());
    // Polled, because the handler may appear after Start has returned. After Stop the count is
    // read at once: the handler must be gone by then.
    EXPECT_TRUE(qztest::WaitUntil([] { return alive.load() == 1; }));
    handle.server->Stop();
    EXPECT_EQ(alive.load(), 0);
    handle.server->Uninit();
}

TEST(SIPServer, FindChannelByCallIDComparesTheCallIDBeforeItsParameters) {
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    ServerHandle handle;
    ASSERT_TRUE(handle.server->Init());
    // The second channel is used so that a search which simply returned the first one would fail.
    // Init is enough, as no call has to run.
    QZAPI::CQZChannel* second = handle.server->GetChannel(1);
    second->GetCallControl()->SetCallID("abc@host");
    // The text from the first semicolon on is left out of the comparison.
    EXPECT_EQ(handle.server->FindChannelByCallID("abc@host;to-tag=1;from-tag=2"), second);
    EXPECT_EQ(handle.server->FindChannelByCallID("abc@host"), second);
    // One longer and one shorter than the stored Call-ID: the whole text has to match, not a
    // common beginning.
    EXPECT_EQ(handle.server->FindChannelByCallID("abc@hostname"), nullptr);
    EXPECT_EQ(handle.server->FindChannelByCallID("abc"), nullptr);
    // Channel 0 was given no Call-ID here, and an empty search must not find it; null is accepted
    // and finds nothing either.
    EXPECT_EQ(handle.server->FindChannelByCallID(""), nullptr);
    EXPECT_EQ(handle.server->FindChannelByCallID(nullptr), nullptr);
    handle.server->Uninit();
}

// GetSIPServer answers the process's server while that is a SIP server,
// and null while it is another (the last SIP server made is only a shortcut).
TEST(SIPServer, GetSIPServerIsTheProcessServerOnlyWhileThatIsASIPServer) {
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    {
        ServerHandle handle;
        EXPECT_EQ(GetSIPServer(), handle.server);
        {
            QZAPI::CQZServer plain;  // now the process's server
            EXPECT_EQ(GetSIPServer(), nullptr);
        }
        // A second SIP server made while the first still lives takes its place as the process's
        // server.
        ServerHandle second;
        EXPECT_EQ(GetSIPServer(), second.server);
    }
    // Both handles are gone by now, the later one destroyed first, and no stale pointer to either
    // may be returned.
    EXPECT_EQ(GetSIPServer(), nullptr);
}

} // namespace
