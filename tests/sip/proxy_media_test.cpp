// The call proxy's relays on a running engine: the RTP relay between the
// two legs (SDP pointed at a relay pair, RTP both ways, a stranger kept
// out, pairs freed and used up), the in-dialog requests of a connected
// call relayed both ways, a session waiting for the host's address, a
// channel's call handed to the proxy, and two calls joined.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>

#include "proxy_call_fixture.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/QZSIPEvent.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

// The port of an SDP's audio line.
uint16_t AudioPort(const SipReply& message) {
    // An SDP without an audio line reads as port 0 instead of making stoi throw. stoi stops at the
    // first character that is no digit, so "4000 RTP/AVP 0" gives 4000.
    const std::string line = SdpLine(message, "m=audio ");
    return static_cast<uint16_t>(std::stoi(line.empty() ? "0" : line));
}

uint32_t HostOrder(const std::string& address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 ? ntohl(parsed.s_addr) : 0;
}

// The payloads of RTP packets that arrived, as text.
std::vector<std::string> Payloads(UdpProbe& socket, int timeoutMs) {
    std::vector<std::string> got;
    for (const Datagram& d : socket.ReceiveAll(timeoutMs, 200)) {
        // Skips the 12 bytes of fixed RTP header that RtpPacket puts in front. Each datagram must
        // be at least that long, so this is only for sockets that receive these test packets.
        got.emplace_back(d.bytes.begin() + 12, d.bytes.end());
    }
    return got;
}

// Builds the smallest valid RTP packet: version 2 in the top bits of the first byte, no CSRC
// entries and no extension. Payload type, timestamp and SSRC stay 0, so only sequence number and
// payload tell packets apart. The sequence is in network order: 24 is stored as 00 18.
std::string RtpPacket(uint16_t sequence, const std::string& payload) {
    std::string packet(12, '\0');
    packet[0] = '\x80';
    packet[2] = static_cast<char>(sequence >> 8);
    packet[3] = static_cast<char>(sequence & 0xff);
    return packet + payload;
}

// Fixture with the relay switched on for the site. The settings leave room for two relay pairs,
// which is why the third open call in the test of used-up pairs gets none.
class ProxyMediaRelay : public ProxyCallTest {
  protected:
    ProxyMediaRelay()
        : ProxyCallTest({{"qzsrv.sip.proxy.site1.udp.relay", "1"},
                         {"qzsrv.sip.udp.switch.group", "2"}}) {}

    // The relay pair k's first port, after the channels' own ports.
    uint16_t RelayFirst(int k) const {
        // Channels and relay pairs each take a block of four ports, the pairs following the last
        // channel. With a start of 20000 and 3 channels, pair 0 begins at 20012 and pair 1 at
        // 20016; a pair's second port is its first plus 2.
        return static_cast<uint16_t>(engine.RtpStart() +
                                     4 * (engine.Server()->GetChannelCount() + k));
    }

    // 25 packets each way, 20 ms apart, the caller's to the second port and
    // the callee's to the first; a stranger (when given) sends to the
    // second port too. The payloads each party received.
    static std::pair<std::vector<std::string>, std::vector<std::string>> ExchangeRtp(
        UdpProbe& from, UdpProbe& to, uint16_t toFirst, uint16_t toSecond, uint32_t relay,
        UdpProbe* stranger = nullptr) {
        // The number goes into both the sequence field and the payload, so a test can tell from
        // "caller24" that the last packet came through. The rounds last about half a second, which
        // gives the relay time to learn its peers.
        for (uint16_t n = 0; n < 25; ++n) {
            const std::string callerPacket = RtpPacket(n, "caller" + std::to_string(n));
            const std::string calleePacket = RtpPacket(n, "callee" + std::to_string(n));
            from.SendTo(toSecond, callerPacket.data(), callerPacket.size(), relay);
            to.SendTo(toFirst, calleePacket.data(), calleePacket.size(), relay);
            // The stranger sends after the caller in each round, so the true peer's packet is the
            // first to be sent to that port.
            if (stranger != nullptr) {
                const std::string packet = RtpPacket(n, "stranger");
                stranger->SendTo(toSecond, packet.data(), packet.size(), relay);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The sockets are read only after all rounds, so packets wait in their buffers until then.
        // The result holds what `from` received first and what `to` received second, although the
        // callee's socket is drained first.
        auto atCallee = Payloads(to, 300);
        return {Payloads(from, 300), std::move(atCallee)};
    }

    // Media sockets apart from the SIP legs. Their ports go into the SDP of each party, and the
    // RTP is sent from the same sockets.
    UdpProbe callerRtp;
    UdpProbe calleeRtp;
};

TEST_F(ProxyMediaRelay, BothPartiesSendTheirRtpThroughTheRelayPair) {
    const auto call = ConnectedCall(WithSdp(AudioSdp(callerRtp.Port())),
                                    WithSdp(AudioSdp(calleeRtp.Port())));
    ASSERT_TRUE(call);
    // The pair holds the INVITE as the callee received it and the 200 as the caller received it,
    // so each carries the SDP after the proxy has worked on it.
    const auto& [forwarded, ok] = *call;
    // The callee sends to the first port, the caller to the second.
    const uint16_t toFirst = AudioPort(forwarded);
    const uint16_t toSecond = AudioPort(ok);
    EXPECT_EQ(toFirst, RelayFirst(0)) << forwarded.text;
    EXPECT_EQ(toSecond, RelayFirst(0) + 2) << ok.text;
    const std::string relayAddress = SdpLine(forwarded, "c=IN IP4 ");
    EXPECT_EQ(SdpLine(ok, "c=IN IP4 "), relayAddress);
    EXPECT_EQ(SdpLine(forwarded, "o=- 1 1 IN IP4 "), relayAddress);
    // The RTP goes to the address the SDP names, as a real party would send it. A missing or
    // unreadable c= line shows up here as 0.
    const uint32_t relay = HostOrder(relayAddress);
    ASSERT_NE(relay, 0u) << relayAddress;

    // From another address: the switch takes the known peer's address from
    // a new port as a NAT rebinding.
    UdpProbe stranger(0, 0x7f000002);
    ASSERT_TRUE(stranger.IsOpen());
    const auto [atCaller, atCallee] =
        ExchangeRtp(callerRtp, calleeRtp, toFirst, toSecond, relay, &stranger);
    ASSERT_FALSE(atCallee.empty()) << "the caller's RTP reaches the callee";
    ASSERT_FALSE(atCaller.empty()) << "the callee's RTP reaches the caller";
    // The first six letters name the sender: "caller24" gives "caller", while a packet let in from
    // the stranger would give "strang" and fail.
    for (const std::string& p : atCallee) EXPECT_EQ(p.substr(0, 6), "caller") << p;
    for (const std::string& p : atCaller) EXPECT_EQ(p.substr(0, 6), "callee") << p;
    // Only the last packet is required, not all 25, so early ones may be lost while the relay
    // learns its peers. It also shows that the stranger's packets did not take over the port in
    // the meantime.
    EXPECT_EQ(atCallee.back(), "caller24");
    EXPECT_EQ(atCaller.back(), "callee24");
    EXPECT_FALSE(stranger.Receive(100)) << "the stranger got nothing";

    // The pair is free again once the call ended.
    ASSERT_TRUE(CallerSends(CallerInDialog("BYE", ok, 2)));
    // This reply comes before the callee has answered the BYE, so it is the proxy's own and not
    // the callee's passed on.
    ASSERT_TRUE(caller.Next());
    const auto bye = callee.Next();
    ASSERT_TRUE(bye);
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*bye, "200 OK")));
    // The session ends on the engine's own time. Without this wait the next call could come while
    // pair 0 is still held and be given pair 1, and the port check below would fail.
    ASSERT_TRUE(WaitUntil([&] { return Sessions() == 0; }, std::chrono::seconds(2)));

    // The next call takes the same pair, whose peers are learned afresh:
    // its parties send from other addresses than the last call's.
    UdpProbe nextCaller(0, 0x7f000003);
    // All probes have loopback addresses of their own, since a known address with a new port would
    // pass as a rebinding and would not show that the old peers were forgotten.
    UdpProbe nextCallee(0, 0x7f000004);
    const auto next = ConnectedCall(WithSdp(AudioSdp(nextCaller.Port())),
                                    WithSdp(AudioSdp(nextCallee.Port())), "call-2");
    ASSERT_TRUE(next);
    // The same first port means the same pair, so toSecond and the relay address from the first
    // call still hold for the exchange below.
    ASSERT_EQ(AudioPort(next->first), toFirst);
    const auto [nextAtCaller, nextAtCallee] =
        ExchangeRtp(nextCaller, nextCallee, toFirst, toSecond, relay);
    ASSERT_FALSE(nextAtCallee.empty()) << "the new caller is not taken for a stranger";
    ASSERT_FALSE(nextAtCaller.empty()) << "the new callee is not taken for a stranger";
    EXPECT_EQ(nextAtCallee.back(), "caller24");
    EXPECT_EQ(nextAtCaller.back(), "callee24");
    EXPECT_TRUE(callerRtp.ReceiveAll(100, 10).empty()) << "the last call's caller hears nothing";
}

TEST_F(ProxyMediaRelay, ACallFindingEveryPairTakenKeepsItsSdp) {
    std::vector<uint16_t> ports;
    // None of these calls is answered or ended, so each keeps its pair from the INVITE on. The
    // Call-IDs differ to make them separate calls, and the offered ports differ so that an
    // untouched SDP can be recognised.
    for (int n = 0; n < 3; ++n) {
        const std::string id = "relay-" + std::to_string(n);
        ASSERT_TRUE(CallerSends(Invite("sip:2000@127.0.0.1", "", id,
                                       WithSdp(AudioSdp(static_cast<uint16_t>(30000 + n))))));
        const auto forwarded = callee.Next();
        ASSERT_TRUE(forwarded);
        ports.push_back(AudioPort(*forwarded));
    }
    // The first two offers are pointed at pairs 0 and 1. The third finds none left, yet is still
    // forwarded, with the caller's own port 30002 in it.
    EXPECT_EQ(ports, (std::vector<uint16_t>{RelayFirst(0), RelayFirst(1), 30002}));
}

// Runs without the relay setting, so the SDP ports that arrive are the ones the other party wrote.
class ProxyDialog : public ProxyCallTest {};

TEST_F(ProxyDialog, ReinviteAndInfoCrossTheProxyBothWays) {
    const auto call = ConnectedCall();
    ASSERT_TRUE(call);
    const auto& [forwarded, ok] = *call;
    const std::string own = "127.0.0.1:" + EnginePort();

    // The caller's re-INVITE, its 200 and ACK.
    ASSERT_TRUE(CallerSends(CallerInDialog("INVITE", ok, 2, WithSdp(AudioSdp(4000)))));
    const auto reinvite = callee.Next();
    ASSERT_TRUE(reinvite);
    ASSERT_TRUE(reinvite->IsRequest("INVITE")) << reinvite->text;
    // Compared with the INVITE the callee got, not with the caller's text: the callee must see the
    // request inside the dialog it already knows.
    EXPECT_EQ(reinvite->Header("Call-ID"), forwarded.Header("Call-ID"));
    EXPECT_NE(reinvite->Header("Via").find(own), std::string::npos);
    EXPECT_EQ(reinvite->Header("Max-Forwards"), "69");
    EXPECT_EQ(AudioPort(*reinvite), 4000) << "without the relay the SDP is the caller's";
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*reinvite, "200 OK", WithSdp(AudioSdp(5000)))));
    // A 100 only concerns the hop to the proxy and may come first, so it is skipped; the first
    // other reply is the one under test.
    std::optional<SipReply> answer = caller.Next();
    while (answer && answer->Status() == 100) answer = caller.Next();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->Status(), 200) << answer->text;
    EXPECT_EQ(answer->Header("CSeq"), "2 INVITE");
    EXPECT_EQ(AudioPort(*answer), 5000);
    // The ACK of a 2xx repeats the number of its INVITE, here 2, and travels end to end, so it has
    // to show up at the callee.
    ASSERT_TRUE(CallerSends(CallerInDialog("ACK", ok, 2)));
    const auto ack = callee.Next();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->IsRequest("ACK")) << ack->text;

    // The callee's INFO reaches the caller where its INVITE came from.
    const std::string dtmf = "Signal=5\r\nDuration=160\r\n";
    // The callee numbers its requests on its own, so this one starts at 1 although the caller is
    // at 2. The body has 24 bytes with its line ends, 10 for Signal and 14 for Duration; taking
    // the length from the string keeps the header right if the body is changed.
    ASSERT_TRUE(CalleeSends(CalleeInDialog(
        "INFO", forwarded, 1,
        "Content-Type: application/dtmf-relay\r\nContent-Length: " +
            std::to_string(dtmf.size()) + "\r\n\r\n" + dtmf)));
    const auto info = caller.Next();
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->IsRequest("INFO")) << info->text;
    EXPECT_EQ(info->Header("Call-ID"), "call-1@127.0.0.1");
    // In a request from the callee the tags change places: its own is in From and the caller's in
    // To. The caller could not match the INFO to its dialog otherwise.
    EXPECT_NE(info->Header("From").find("tag=callee"), std::string::npos) << info->text;
    EXPECT_NE(info->Header("To").find("tag=caller"), std::string::npos) << info->text;
    EXPECT_NE(info->text.find("Signal=5"), std::string::npos);
    ASSERT_TRUE(CallerSends(info->OkText()));
    const auto infoOk = callee.Next();
    ASSERT_TRUE(infoOk);
    EXPECT_EQ(infoOk->Status(), 200) << infoOk->text;
    EXPECT_EQ(infoOk->Header("CSeq"), "1 INFO");
    EXPECT_EQ(Sessions(), 1u) << "the call is still up";
}

TEST_F(ProxyDialog, TheCalleesChallengeToAReinviteIsAnsweredWithTheHostsCredentials) {
    // Must be set before the call is made, because the host is asked for the route when the INVITE
    // arrives. The user and password given there are kept for later requests to the callee as
    // well.
    engine.reports.SetRoutingAnswer("To<sip:2000@127.0.0.1:" + callee.Port() +
                                    ">|User<gw>|Password<pwgw>");
    const auto call = ConnectedCall();
    ASSERT_TRUE(call);
    const auto& ok = call->second;
    ASSERT_TRUE(CallerSends(CallerInDialog("INVITE", ok, 2, WithSdp(AudioSdp(4000)))));
    const auto reinvite = callee.Next();
    ASSERT_TRUE(reinvite);
    ASSERT_TRUE(reinvite->IsRequest("INVITE")) << reinvite->text;
    std::string challenge = CalleeAnswer(*reinvite, "407 Proxy Authentication Required");
    // The challenge is an ordinary reply with one more header put in front of its Contact line, so
    // CalleeAnswer has to write such a line; without it insert would throw.
    challenge.insert(challenge.find("Contact:"),
                     "Proxy-Authenticate: Digest realm=\"gw.test\", nonce=\"n1\"\r\n");
    ASSERT_TRUE(CalleeSends(challenge));
    // A refusal is acknowledged hop by hop, so this ACK is the proxy's own; the caller has sent
    // none. It comes before the repeated INVITE, and the two reads rely on that order.
    const auto ack = callee.Next();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->IsRequest("ACK")) << ack->text;
    const auto again = callee.Next();
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->IsRequest("INVITE")) << again->text;
    // Only the user name is checked, not the digest itself.
    EXPECT_NE(again->Header("Proxy-Authorization").find("username=\"gw\""), std::string::npos)
        << again->text;
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*again, "200 OK", WithSdp(AudioSdp(5000)))));
    // A challenge passed on to the caller would be read here in place of the 200.
    std::optional<SipReply> answer = caller.Next();
    while (answer && answer->Status() == 100) answer = caller.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status(), 200) << "the caller never saw the challenge";
}

TEST_F(ProxyDialog, TheRouteSetPastTheProxyIsFollowed) {
    const auto call = ConnectedCall();
    ASSERT_TRUE(call);
    const auto& ok = call->second;
    // The proxy's own entry, which the caller's in-dialog requests carry as their Route. Its exact
    // text is needed below to replace it by a longer list.
    const std::string own = ok.Header("Record-Route");
    const std::string calleeContact = "sip:2000@127.0.0.1:" + callee.Port();
    // A loose router after us: it gets the request as it is addressed.
    Leg loose;
    std::string info = CallerInDialog("INFO", ok, 2);
    // "Route: " has 7 characters, so the replacement starts at the value and covers just the
    // proxy's entry. That entry is put back first, with the router behind it, as if the router had
    // recorded itself on the callee's side.
    info.replace(info.find("Route: ") + 7, own.size(),
                 own + ", <sip:127.0.0.1:" + loose.Port() + ";lr>");
    ASSERT_TRUE(CallerSends(info));
    const auto atLoose = loose.Next();
    ASSERT_TRUE(atLoose);
    ASSERT_TRUE(atLoose->IsRequest("INFO")) << atLoose->text;
    EXPECT_EQ(atLoose->StartLine(), "INFO " + calleeContact + " SIP/2.0");
    // The proxy has taken its own entry off the top and left the router's, which a loose router
    // expects to find and remove itself.
    EXPECT_EQ(atLoose->Header("Route"), "<sip:127.0.0.1:" + loose.Port() + ";lr>");
    ASSERT_TRUE(loose.sip.SendTo(engine.SipPort(), atLoose->OkText()));
    std::optional<SipReply> answer = caller.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status(), 200) << answer->text;
    // A strict router takes it at its own URI, the target going last.
    Leg strict;
    std::string bye = CallerInDialog("BYE", ok, 3);
    // The missing ";lr" is what marks this router as strict; otherwise the Route is built as for
    // the INFO.
    bye.replace(bye.find("Route: ") + 7, own.size(),
                own + ", <sip:127.0.0.1:" + strict.Port() + ">");
    ASSERT_TRUE(CallerSends(bye));
    const auto atStrict = strict.Next();
    ASSERT_TRUE(atStrict);
    ASSERT_TRUE(atStrict->IsRequest("BYE")) << atStrict->text;
    EXPECT_EQ(atStrict->StartLine(), "BYE sip:127.0.0.1:" + strict.Port() + " SIP/2.0");
    // A strict router takes its next target from the Route, so the callee's contact must be kept
    // there once the request line no longer names it.
    EXPECT_EQ(atStrict->Header("Route"), "<" + calleeContact + ">");
    EXPECT_FALSE(callee.sip.Receive(200)) << "nothing went past the routers";
}

// Fixture for calls whose routing is put off: the proxy keeps the caller waiting after a 100 until
// ProxySetNewCallSessionAddr names a target or the time runs out.
class ProxyWaiting : public ProxyCallTest {
  protected:
    // A call the host answers "sip:undefined": its session id once the
    // caller heard 100.
    uint32_t WaitingCall() {
        engine.reports.SetRoutingAnswer("sip:undefined");
        if (!CallerSends(Invite("sip:2000@127.0.0.1"))) return 0;
        const auto trying = caller.Next();
        // Anything but a 100 first means the call is not waiting. Each failure gives 0, which the
        // tests check before they use the id.
        if (!trying || trying->Status() != 100) return 0;
        // The ids are reported in the order of the calls, so the last one belongs to the INVITE
        // just sent.
        const auto ids = engine.reports.SessionIds();
        return ids.empty() ? 0 : ids.back();
    }
};

TEST_F(ProxyWaiting, TheHostsLaterAddressForwardsTheCall) {
    const uint32_t id = WaitingCall();
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(callee.sip.Receive(300)) << "nothing before the host's address";
    EXPECT_FALSE(caller.sip.Receive(0));
    const std::string address = "<sip:2000@127.0.0.1:" + callee.Port() + ">";
    EXPECT_EQ(engine.Server()->ProxySetNewCallSessionAddr(0, static_cast<int32_t>(id),
                                                          address.c_str()),
              1);
    const auto forwarded = callee.Next();
    ASSERT_TRUE(forwarded);
    EXPECT_TRUE(forwarded->IsRequest("INVITE")) << forwarded->text;
    // A session that waits no more, or none, takes no address.
    EXPECT_EQ(engine.Server()->ProxySetNewCallSessionAddr(0, static_cast<int32_t>(id),
                                                          address.c_str()),
              0);
    EXPECT_EQ(engine.Server()->ProxySetNewCallSessionAddr(0, 999999, address.c_str()), 0);
}

TEST_F(ProxyWaiting, AnAddressWithoutHostEndsTheCallWith480) {
    const uint32_t id = WaitingCall();
    ASSERT_NE(id, 0u);
    // The result is 1 although the address is of no use: it says that a waiting session took the
    // text, not that the call could be routed.
    EXPECT_EQ(engine.Server()->ProxySetNewCallSessionAddr(0, static_cast<int32_t>(id), "nohost"),
              1);
    const auto refused = caller.Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Status(), 480);
    // Read without waiting, so the session must already be gone when the 480 reaches the caller.
    EXPECT_EQ(Sessions(), 0u);
}

TEST_F(ProxyWaiting, WithoutAnAddressTheCallerGets408AfterTwoMinutes) {
    ASSERT_NE(WaitingCall(), 0u);
    // Moves the engine's clock one second past the 120 it waits, so the test need not take two
    // minutes. The longer wait for the reply leaves the engine time to notice.
    engine.ShiftClock(121);
    const auto timeout = caller.Next(3000);
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->Status(), 408) << timeout->text;
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }, std::chrono::seconds(2)));
    const auto ends = engine.reports.CallEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], "408 Request Timeout");
}

TEST_F(ProxyWaiting, ChannelHandsTheCallToOneOfTheEnginesChannels) {
    const uint32_t id = WaitingCall();
    ASSERT_NE(id, 0u);
    // The word is taken with a capital here, while the routing answer elsewhere is written
    // "channel". The session ends as a success and the ringing call lives on in the channel.
    EXPECT_EQ(engine.Server()->ProxySetNewCallSessionAddr(0, static_cast<int32_t>(id), "Channel"),
              1);
    const auto ringing = caller.Next();
    ASSERT_TRUE(ringing);
    EXPECT_EQ(ringing->Status(), 180) << ringing->text;
    EXPECT_EQ(Sessions(), 0u);
    const auto ends = engine.reports.CallEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], "0 Success - Call to channel.");
}

TEST_F(ProxyWaiting, AChannelsOfferedCallIsHandedToTheProxy) {
    engine.reports.SetRoutingAnswer("channel");
    // Kept as text because the hand-over below needs the very INVITE the channel was offered,
    // parsed a second time.
    const std::string text = Invite("sip:2000@127.0.0.1");
    ASSERT_TRUE(CallerSends(text));
    std::optional<SipReply> ringing = caller.Next();
    while (ringing && ringing->Status() == 100) ringing = caller.Next();
    ASSERT_TRUE(ringing);
    ASSERT_EQ(ringing->Status(), 180) << "a channel has the call";
    const uint32_t id = engine.reports.SessionIds().back();
    sip_msg invite;
    QZSIPEvent event{};
    invite.Parse(std::string_view(text), &event);
    CQZSIPServer* server = engine.Server();
    const std::string target = "<sip:2000@127.0.0.1:" + callee.Port() + ">";
    // Calls the server directly, without the channel's call control. The caller's address and port
    // are passed along because the parsed text does not show where the INVITE came from.
    EXPECT_EQ(server->TransferToProxy(id, invite, server->GetSIPGroup(), target, "127.0.0.1",
                                      caller.sip.Port()),
              1);
    const auto forwarded = callee.Next();
    ASSERT_TRUE(forwarded);
    EXPECT_TRUE(forwarded->IsRequest("INVITE")) << forwarded->text;
    EXPECT_EQ(Sessions(), 1u);
    // An INVITE to a domain no site serves stays where it is.
    sip_msg outside;
    outside.Parse(std::string_view(Invite("sip:2000@nowhere.test", "", "outside")), &event);
    // Another id and another Call-ID keep this apart from the running session, so the 0 comes from
    // the unserved domain and not from a clash.
    EXPECT_EQ(server->TransferToProxy(id + 1000, outside, server->GetSIPGroup(), target,
                                      "127.0.0.1", caller.sip.Port()),
              0);
}

// Fixture for two calls that share the same two legs, so messages of both arrive mixed on each
// socket and have to be told apart by Call-ID.
class ProxyJoin : public ProxyCallTest {
  protected:
    // The next message on the leg that belongs to the Call-ID.
    static std::optional<SipReply> NextOf(Leg& leg, const std::string& callId) {
        // Messages of other calls read on the way are dropped, not kept. A test must therefore ask
        // for messages in an order that does not skip one it needs later. Ten tries bound the
        // search.
        for (int i = 0; i < 10; ++i) {
            auto got = leg.Next();
            if (!got) return std::nullopt;
            if (got->Header("Call-ID") == callId) return got;
        }
        return std::nullopt;
    }
};

TEST_F(ProxyJoin, TwoCallsJoinedLeaveTheirFarPartiesTalking) {
    // Four different ports make each party's media recognisable: 4000 and 4100 for A's caller and
    // callee, 5000 and 5100 for B's.
    const auto a = ConnectedCall(WithSdp(AudioSdp(4000)), WithSdp(AudioSdp(4100)), "call-a");
    ASSERT_TRUE(a);
    const auto b = ConnectedCall(WithSdp(AudioSdp(5000)), WithSdp(AudioSdp(5100)), "call-b");
    ASSERT_TRUE(b);
    const auto ids = engine.reports.SessionIds();
    ASSERT_EQ(ids.size(), 2u);
    CQZSIPServer* server = engine.Server();
    // The refused joins must leave A as it was, since the valid join below needs it still
    // connected.
    EXPECT_EQ(server->ProxyConnectCallSessions(0, static_cast<int32_t>(ids[0]), 0, 0, 999999, 1), 0)
        << "no such session";
    EXPECT_EQ(server->ProxyConnectCallSessions(0, static_cast<int32_t>(ids[0]), 0, 0,
                                               static_cast<int32_t>(ids[0]), 1),
              0)
        << "a session is not joined with itself";
    // A's caller with B's callee.
    ASSERT_EQ(server->ProxyConnectCallSessions(0, static_cast<int32_t>(ids[0]), 0, 0,
                                               static_cast<int32_t>(ids[1]), 1),
              1);
    const std::string calleeCallB = b->first.Header("Call-ID");
    const auto toCaller = NextOf(caller, "call-a@127.0.0.1");
    ASSERT_TRUE(toCaller);
    ASSERT_TRUE(toCaller->IsRequest("INVITE")) << toCaller->text;
    EXPECT_EQ(AudioPort(*toCaller), 5100) << "B's callee's media";
    // The proxy speaks in the place of A's callee: the INVITE belongs to the dialog the caller
    // already has, so it bears that callee's tag while offering B's media.
    EXPECT_NE(toCaller->Header("From").find("tag=callee"), std::string::npos) << toCaller->text;
    const auto toCallee = NextOf(callee, calleeCallB);
    ASSERT_TRUE(toCallee);
    ASSERT_TRUE(toCallee->IsRequest("INVITE")) << toCallee->text;
    EXPECT_EQ(AudioPort(*toCallee), 4000) << "A's caller's media";
    // Neither party has answered yet, so both sessions are still in the middle of the join and a
    // second one is refused.
    EXPECT_EQ(server->ProxyConnectCallSessions(0, static_cast<int32_t>(ids[0]), 0, 0,
                                               static_cast<int32_t>(ids[1]), 1),
              0)
        << "only connected sessions are joined";

    // Both accept: each is acknowledged, and the parties left out are hung up.
    ASSERT_TRUE(CallerSends(toCaller->OkText()));
    const auto ackA = NextOf(caller, "call-a@127.0.0.1");
    ASSERT_TRUE(ackA);
    EXPECT_TRUE(ackA->IsRequest("ACK")) << ackA->text;
    // A's callee is hung up as soon as A's caller has accepted; B's callee has not answered its
    // INVITE at this point.
    const auto byeA = NextOf(callee, a->first.Header("Call-ID"));
    ASSERT_TRUE(byeA);
    EXPECT_TRUE(byeA->IsRequest("BYE")) << byeA->text;
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*byeA, "200 OK")));
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*toCallee, "200 OK")));
    const auto ackB = NextOf(callee, calleeCallB);
    ASSERT_TRUE(ackB);
    EXPECT_TRUE(ackB->IsRequest("ACK")) << ackB->text;
    const auto byeB = NextOf(caller, "call-b@127.0.0.1");
    ASSERT_TRUE(byeB);
    EXPECT_TRUE(byeB->IsRequest("BYE")) << byeB->text;
    ASSERT_TRUE(CallerSends(byeB->OkText()));
    // A joined call remains two sessions, each with one of its parties left.
    EXPECT_EQ(Sessions(), 2u);

    // A's caller hangs up: B's callee is hung up too, and both sessions end.
    ASSERT_TRUE(CallerSends(CallerInDialog("BYE", a->second, 3)));
    // As with a plain call, the caller gets its 200 before the far party has answered the BYE
    // relayed to it.
    const auto byeOk = NextOf(caller, "call-a@127.0.0.1");
    ASSERT_TRUE(byeOk);
    EXPECT_EQ(byeOk->Status(), 200);
    const auto last = NextOf(callee, calleeCallB);
    ASSERT_TRUE(last);
    ASSERT_TRUE(last->IsRequest("BYE")) << last->text;
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*last, "200 OK")));
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }, std::chrono::seconds(2)));
}

TEST_F(ProxyJoin, AChallengeToAJoinIsAnsweredOnlyWithCredentialsForItsSide) {
    // Both calls are routed with this answer, so both sessions hold the credentials, but for the
    // callee's side only.
    engine.reports.SetRoutingAnswer("To<sip:2000@127.0.0.1:" + callee.Port() +
                                    ">|User<gw>|Password<pwgw>");
    const auto a = ConnectedCall(WithSdp(AudioSdp(4000)), WithSdp(AudioSdp(4100)), "call-a");
    ASSERT_TRUE(a);
    const auto b = ConnectedCall(WithSdp(AudioSdp(5000)), WithSdp(AudioSdp(5100)), "call-b");
    ASSERT_TRUE(b);
    const auto ids = engine.reports.SessionIds();
    ASSERT_EQ(engine.Server()->ProxyConnectCallSessions(0, static_cast<int32_t>(ids[0]), 0, 0,
                                                        static_cast<int32_t>(ids[1]), 1),
              1);
    const auto toCaller = NextOf(caller, "call-a@127.0.0.1");
    ASSERT_TRUE(toCaller);
    const auto toCallee = NextOf(callee, b->first.Header("Call-ID"));
    ASSERT_TRUE(toCallee);
    // Serves both sides: the reply is built from the request it answers, so CalleeAnswer also fits
    // the one to the caller. As above, the header goes in front of the Contact line.
    const auto challenged = [&](const SipReply& request, const char* status, const char* header) {
        std::string text = CalleeAnswer(request, status);
        text.insert(text.find("Contact:"), std::string(header) +
                                               ": Digest realm=\"far.test\", nonce=\"n2\"\r\n");
        return text;
    };
    // The caller's side: no account of that realm, so no answer and the
    // call stays as it was.
    ASSERT_TRUE(CallerSends(challenged(*toCaller, "401 Unauthorized", "WWW-Authenticate")));
    // The refusal is acknowledged even though the join is given up on this side, which stops the
    // caller from repeating it.
    const auto ackA = NextOf(caller, "call-a@127.0.0.1");
    ASSERT_TRUE(ackA);
    EXPECT_TRUE(ackA->IsRequest("ACK")) << ackA->text;
    EXPECT_FALSE(caller.sip.Receive(300)) << "the join was not tried again";
    // The callee's side: the host's credentials, once.
    ASSERT_TRUE(CalleeSends(
        challenged(*toCallee, "407 Proxy Authentication Required", "Proxy-Authenticate")));
    // The caller's refusal has not withdrawn the INVITE to B's callee, whose challenge is still
    // handled. The ACK is read first, as a search for the INVITE would return it instead.
    const auto ackB = NextOf(callee, b->first.Header("Call-ID"));
    ASSERT_TRUE(ackB);
    EXPECT_TRUE(ackB->IsRequest("ACK")) << ackB->text;
    const auto again = NextOf(callee, b->first.Header("Call-ID"));
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->IsRequest("INVITE")) << again->text;
    EXPECT_NE(again->Header("Proxy-Authorization").find("username=\"gw\""), std::string::npos)
        << again->text;
}

} // namespace
} // namespace qztest
