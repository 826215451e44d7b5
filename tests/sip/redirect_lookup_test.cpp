// A 3xx whose Contact names a host: the engine's server thread meets it
// under the server and channel mutexes, so the name is looked up off them
// and the redirected call placed afterwards. While the look-up runs, the
// channel's mutex stays free for the span thread and the host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "incoming_engine.h"
#include "platform/name_cache.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPServer.h"
#include "sip/target_resolver.h"
#include "support/wait_until.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using namespace std::chrono_literals;

// Answers an outgoing call with a 302 and watches how the engine reaches the new target. Answer
// copies Via, From, Call-ID and CSeq from the engine's own request, so that the response matches
// its transaction, and adds a fixed To tag. The first test installs a look-up that blocks until
// released and meanwhile takes the channel's and the server's mutex; the mutex, condition and two
// flags are shared between that look-up and the test. The second only records whether a look-up
// ran.
std::string Answer(const SipReply& request, int status, const std::string& reason,
                   const std::string& extra) {
    return "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\nVia: " +
           request.Header("Via") + "\r\nFrom: " + request.Header("From") + "\r\nTo: " +
           request.Header("To") + ";tag=far1\r\nCall-ID: " + request.Header("Call-ID") +
           "\r\nCSeq: " + request.Header("CSeq") + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

TEST(RedirectLookup, TheTargetsNameIsLookedUpWithNoLockHeldThenCalled) {
    IncomingEngine engine;
    ASSERT_TRUE(engine.Started());
    TargetResolver* resolver = engine.Server()->GetTargetResolver();
    ASSERT_NE(resolver, nullptr);

    std::mutex mutex;
    std::condition_variable changed;
    bool lookingUp = false;
    bool release = false;
    // The look-up is replaced before the call is made, so the invented host name never goes to a
    // real resolver.
    resolver->SetLookup([&](const std::string& host) {
        std::unique_lock<std::mutex> lock(mutex);
        lookingUp = true;
        changed.notify_all();
        // Waiting gives up the mutex, which lets the test read lookingUp and set release. The
        // limit of ten seconds ends the look-up even if the test stops early.
        changed.wait_for(lock, 10s, [&] { return release; });
        // The address is handed over through the name cache, as the look-up returns nothing. The
        // first octet sits in the lowest byte: 0x7f is 127 and the top byte 0x01 is the final 1.
        qzplat::remember_ipv4(host.c_str(), true, 0x0100007f);  // 127.0.0.1
    });

    CQZSIPAPICC* call = engine.Call(0);
    const std::string port = std::to_string(engine.sip.Port());
    const std::string peer = "sip:bob@127.0.0.1:" + port;
    ASSERT_EQ(call->MakeCall("sip:me@127.0.0.1", peer.c_str()), 1);
    const auto invite = engine.NextRequest("INVITE");
    ASSERT_TRUE(invite);
    ASSERT_TRUE(engine.Send(Answer(*invite, 302, "Moved Temporarily",
                                   "Contact: <sip:carol@moved.redirect.test:" + port + ">\r\n")));
    ASSERT_TRUE(engine.NextRequest("ACK"));

    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a look-up that began before this wait.
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return lookingUp; }));
    }
    // The look-up blocks: the channel's mutex and the server's are free.
    const auto before = std::chrono::steady_clock::now();
    // The release flag is still false, so the look-up is blocked while both locks are tried.
    // TryLock may wait, so the time limit below also fails a lock that was only obtained late.
    ASSERT_TRUE(call->GetChannelMutex()->TryLock(2000));
    call->GetChannelMutex()->Unlock();
    ASSERT_TRUE(engine.Server()->GetServerMutex().TryLock(2000));
    engine.Server()->GetServerMutex().Unlock();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }

    const auto redirected = engine.NextRequest("INVITE", 5000);
    ASSERT_TRUE(redirected);
    // The request line keeps the host name; the looked-up address only decides where the packet
    // goes.
    EXPECT_EQ("INVITE sip:carol@moved.redirect.test:" + port + " SIP/2.0",
              redirected->StartLine());
    EXPECT_EQ(1, call->GetRedirectHops());
    // A final refusal ends the redirected call, so the channel can become idle.
    ASSERT_TRUE(engine.Send(Answer(*redirected, 486, "Busy Here", "")));
    ASSERT_TRUE(engine.NextRequest("ACK"));
    EXPECT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_IDLE; }));
}

TEST(RedirectLookup, ALiteralTargetIsCalledAtOnce) {
    IncomingEngine engine;
    ASSERT_TRUE(engine.Started());
    // The look-up may run on another thread, hence the atomic.
    std::atomic<bool> lookedUp{false};
    engine.Server()->GetTargetResolver()->SetLookup([&](const std::string&) { lookedUp = true; });
    CQZSIPAPICC* call = engine.Call(0);
    const std::string port = std::to_string(engine.sip.Port());
    const std::string peer = "sip:bob@127.0.0.1:" + port;
    ASSERT_EQ(call->MakeCall("sip:me@127.0.0.1", peer.c_str()), 1);
    const auto invite = engine.NextRequest("INVITE");
    ASSERT_TRUE(invite);
    ASSERT_TRUE(engine.Send(Answer(*invite, 302, "Moved Temporarily",
                                   "Contact: <sip:carol@127.0.0.1:" + port + ">\r\n")));
    const auto redirected = engine.NextRequest("INVITE", 5000);
    ASSERT_TRUE(redirected);
    EXPECT_EQ("INVITE sip:carol@127.0.0.1:" + port + " SIP/2.0", redirected->StartLine());
    // By the time the second INVITE has arrived the target has been settled, so a look-up would
    // have shown by now.
    EXPECT_FALSE(lookedUp.load());
    call->Disconnect();
}

}  // namespace
}  // namespace qztest
