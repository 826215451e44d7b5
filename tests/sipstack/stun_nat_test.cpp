// NAT classification against a fake STUN server on loopback: the NAT
// table as the SIP group reports it (type, flags, User-Agent suffix,
// mapped SIP address), the order of servers, and hostile answers that
// must not count.

#include <gtest/gtest.h>

#include "sipstack/CQZSIPGroup.h"
#include "sipstack/stun_nat.h"
#include "support/fake_stun_server.h"
#include "support/free_ports.h"
#include "support/log_capture.h"

namespace {

using namespace QZSIPAPI;
using qztest::FakeStunBehaviour;
using qztest::FakeStunServer;

// Not an address of this host, yet on loopback: a NAT's public side that
// keeps every test datagram on this machine. The client binds 127.0.0.1,
// so its hairpin request to this address reaches nobody.
constexpr uint32_t kPublicIp = 0x7F000009;  // 127.0.0.9

// What one detection left in the group: the type number and the text it appended to the
// User-Agent.
struct Outcome {
    int type;
    std::string suffix;
};

// Gives each test a fresh fake server and a free local port. The port is chosen up front because
// the expected mappings are computed from it: a NAT that keeps the port must report this very
// number.
class StunNat : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.IsOpen());
        port = qztest::FreeUdpPortRange(2);
        ASSERT_NE(0, port);
    }

    // The User-Agent is set to a known prefix before detection, so whatever follows that prefix
    // afterwards is the suffix. In "-N4P1H0" the type is 4, the port was preserved (P1) and there
    // is no hairpin (H0).
    Outcome Detect(CQZSIPGroup& group) {
        group.SetUserAgent("QZAPISIPUA");
        group.DetectNATTypeFor("127.0.0.1", port);
        const std::string ua = group.GetUserAgent();
        return {group.GetNATType(), ua.substr(std::string("QZAPISIPUA").size())};
    }

    FakeStunServer server;
    uint16_t port = 0;
};

// Each row sets which changed requests the server answers and which public address it reports,
// then checks all that the group derives from this. Filtering shows in the answers to tests II and
// III, mapping in the reported addresses.
TEST_F(StunNat, EachNATBehaviourGivesItsType) {
    struct Case {
        const char* what;
        FakeStunBehaviour behaviour;
        int type;
        const char* suffix;
        const char* mapped;
    };
    // A zero port in atAlternate means "not given", and the alternate address then reports the
    // same mapping as the primary. Only the dependent mapping row passes a different one.
    auto behaviour = [&](bool ii, bool iii, StunAddress mapped, StunAddress atAlternate) {
        FakeStunBehaviour b;
        b.answerII = ii;
        b.answerIII = iii;
        b.mapped = mapped;
        b.mappedAtAlternate = atAlternate.port ? atAlternate : mapped;
        return b;
    };
    const StunAddress asSeen{};  // the sender as the server sees it
    const StunAddress kept{port, kPublicIp};
    // A public port that differs from the local one must turn P1 into P0.
    const StunAddress moved{static_cast<uint16_t>(port + 100), kPublicIp};
    // Reported from the alternate address only. Two public ports for one local port are what tells
    // a dependent mapping from a port filter, since both rows leave tests II and III unanswered.
    const StunAddress other{static_cast<uint16_t>(port + 7), kPublicIp};
    const std::vector<Case> cases = {
        {"open", behaviour(true, true, asSeen, {}), QZ_NAT_OPEN, "-N0P1H1", "127.0.0.1"},
        {"independent filter", behaviour(true, true, kept, {}), QZ_NAT_INDEPENDENT_FILTER,
         "-N2P1H0", "127.0.0.9"},
        {"address filter, random port", behaviour(false, true, moved, {}), QZ_NAT_ADDRESS_FILTER,
         "-N4P0H0", "127.0.0.9"},
        {"port filter", behaviour(false, false, kept, {}), QZ_NAT_PORT_FILTER, "-N6P1H0",
         "127.0.0.9"},
        {"dependent mapping", behaviour(false, false, kept, other), QZ_NAT_DEPENDENT_MAPPING,
         "-N8P1H0", "127.0.0.9"},
        {"firewall", behaviour(false, false, asSeen, {}), QZ_NAT_FIREWALL, "-N10P1H1", nullptr},
    };
    for (const Case& c : cases) {
        server.SetBehaviour(c.behaviour);
        // A new group for each row, so no type, suffix or mapping is carried over from the row
        // before.
        CQZSIPGroup group(0);
        group.SetStunServer(0, server.ServerText());
        const Outcome got = Detect(group);
        EXPECT_EQ(c.type, got.type) << c.what;
        EXPECT_EQ(c.suffix, got.suffix) << c.what;
        if (c.mapped != nullptr) {
            EXPECT_EQ(c.mapped, group.GetMappedAddress()) << c.what;
            // For the open row the behaviour holds port 0 (report the sender as seen), so the
            // expected port is the one the client bound.
            EXPECT_EQ(c.behaviour.mapped.port ? c.behaviour.mapped.port : port,
                      group.GetMappedPort())
                << c.what;
        }
        // An open host and a firewalled one both see their own address come back, so neither
        // counts as behind a NAT, although the firewall blocks the changed answers.
        EXPECT_EQ(c.type != QZ_NAT_OPEN && c.type != QZ_NAT_FIREWALL, group.IsBehindNAT())
            << c.what;
    }
    // Every test asked for its own change: none, IP, port.
    const std::vector<uint32_t> flags = server.ChangeFlagsSeen();
    // Order and repeats do not matter; each of the three flag values has to turn up at least once.
    for (uint32_t wanted : {0u, kStunChangeIpFlag, kStunChangePortFlag})
        EXPECT_NE(std::find(flags.begin(), flags.end(), wanted), flags.end()) << wanted;
}

// The first server receives requests but answers none, so the result has to come from slot 1. The
// request count on the first server proves that it was tried and not skipped.
TEST_F(StunNat, ABlockedServerGivesWayToTheNext) {
    FakeStunBehaviour silent;
    silent.answerI = silent.answerII = silent.answerIII = silent.answerI2 = false;
    server.SetBehaviour(silent);
    FakeStunServer second;
    ASSERT_TRUE(second.IsOpen());
    FakeStunBehaviour addressFilter;
    addressFilter.answerII = false;
    // The public port equals the local one, hence P1 here where the address filter row of the
    // table above has P0.
    addressFilter.mapped = addressFilter.mappedAtAlternate = {port, kPublicIp};
    second.SetBehaviour(addressFilter);

    // The capture has to exist before detection runs, or the lines counted below would be missed.
    qztest::LogCapture log;
    CQZSIPGroup group(0);
    group.SetStunServer(0, server.ServerText());
    group.SetStunServer(1, second.ServerText());
    const Outcome got = Detect(group);
    EXPECT_EQ(QZ_NAT_ADDRESS_FILTER, got.type);
    EXPECT_EQ("-N4P1H0", got.suffix);
    EXPECT_TRUE(group.IsPortPreserved());
    EXPECT_FALSE(group.IsHairpin());
    EXPECT_EQ("127.0.0.9", group.GetMappedAddress());
    EXPECT_GT(server.RequestCount(), 0);
    EXPECT_EQ(1u, log.Count(4, "STUN Server[1]:"));
    // The text must match the logged wording letter by letter, its spelling included.
    EXPECT_EQ(1u, log.Count(4, "Independedt Mapping, Address Dependendent Filter"));
}

TEST_F(StunNat, WithoutServersOrWithUnreadableOnesNoTrafficIsSent) {
    {
        // With no server set at all the type is open, but both flags stay 0, unlike the "-N0P1H1"
        // of a host that was really tested.
        qztest::LogCapture log;
        CQZSIPGroup group(0);
        const Outcome got = Detect(group);
        EXPECT_EQ(QZ_NAT_OPEN, got.type);
        EXPECT_EQ("-N0P0H0", got.suffix);
        EXPECT_EQ(1u, log.Count(4, "NO STUN Server is set"));
    }
    CQZSIPGroup group(0);
    // Both ports lie below 1024, so neither text yields an address. Servers that are set but
    // unusable give the error type, whose -1 shows up in the suffix as "N-1".
    group.SetStunServer(0, "127.0.0.2:1000");
    group.SetStunServer(1, "127.0.0.2:80");
    const Outcome got = Detect(group);
    EXPECT_EQ(QZ_NAT_ERROR, got.type);
    EXPECT_EQ("-N-1P0H0", got.suffix);
    EXPECT_EQ(0, server.RequestCount());
}

TEST_F(StunNat, MappingQueriesTellThePublicSideOfOnePort) {
    FakeStunBehaviour nat;
    nat.mapped = {40000, kPublicIp};
    server.SetBehaviour(nat);
    CQZSIPGroup group(0);
    group.SetStunServer(0, server.ServerText());
    // Address and port go in as the local endpoint and come back as the public one.
    std::string address = "127.0.0.1";
    uint16_t mappedPort = port;
    EXPECT_EQ(1, group.GetStunServerMappedAddress(0, address, mappedPort));
    EXPECT_EQ("127.0.0.9", address);
    EXPECT_EQ(40000, mappedPort);

    // Marker values that no query would produce: they must survive both failed calls, for slot 6
    // and for a slot never filled.
    address = "x";
    mappedPort = 1;
    EXPECT_EQ(0, group.GetStunServerMappedAddress(6, address, mappedPort));
    EXPECT_EQ(0, group.GetStunServerMappedAddress(1, address, mappedPort));  // empty slot
    EXPECT_EQ("x", address);
    EXPECT_EQ(1, mappedPort);
}

// Answers that are not a well-formed Binding Response with the whole id of
// the test, from where that test expects it, never count: against a server
// that answers only so, the classification finds no answer at all.
TEST_F(StunNat, HostileAnswersDoNotCount) {
    // Wraps a change to the message as the server's tamper hook, whose second argument is not used
    // here. The change is captured by value because the hook outlives this call.
    auto tampered = [](std::function<void(StunMessage&)> change) {
        FakeStunBehaviour b;
        b.tamper = [change](StunMessage& m, bool&) { change(m); };
        return b;
    };
    struct Case {
        const char* what;
        FakeStunBehaviour behaviour;
    };
    FakeStunBehaviour wrongPort;
    wrongPort.answerII = wrongPort.answerIII = wrongPort.answerI2 = false;
    wrongPort.answerIFromWrongPort = true;
    // The two id rows guard different shortcuts: a flipped last bit fails a check that stops
    // early, and a changed byte 7 fails one that looks only at the leading test number.
    const std::vector<Case> cases = {
        {"one bit of the id wrong", tampered([](StunMessage& m) { m.id[15] ^= 1; })},
        {"first id byte right, rest wrong", tampered([](StunMessage& m) { m.id[7] ^= 0xFF; })},
        {"error response", tampered([](StunMessage& m) { m.msgType = kStunBindingErrorResponse; })},
        {"request instead of response", tampered([](StunMessage& m) { m.msgType = 0x0001; })},
        {"no mapped address", tampered([](StunMessage& m) { m.hasMappedAddress = false; })},
        {"answer from another port", wrongPort},
    };
    for (const Case& c : cases) {
        server.SetBehaviour(c.behaviour);
        // Both start as true, so the check on hairpin shows that the detector cleared it itself.
        bool preserved = true, hairpin = true;
        const StunAddress target = server.Primary();
        EXPECT_EQ(QZ_STUN_NAT_BLOCKED,
                  StunDetectNatType(target, false, &preserved, &hairpin, port, nullptr))
            << c.what;
        EXPECT_FALSE(hairpin) << c.what;
    }
}

// Raw answers: the server's bytes stand as they are, with the request's id.
TEST_F(StunNat, OddButWellFormedAnswersStillCount) {
    // Encodes a plain response and appends the extra bytes behind it. With fixLength the header
    // length is rewritten to the total minus the 20 header bytes; without it the header still
    // describes the shorter message, and the surplus makes the datagram inconsistent.
    auto raw = [&](std::vector<uint8_t> extra, bool fixLength = true) {
        StunMessage m;
        m.msgType = kStunBindingResponse;
        m.hasMappedAddress = true;
        // The client's own address and port, so an answer that counts leads to the open type and
        // one that does not leads to blocked.
        m.mappedAddress = {port, 0x7F000001};
        uint8_t buffer[kStunMaxMessageSize];
        const size_t length = StunEncodeMessage(m, buffer, sizeof buffer, false);
        std::vector<uint8_t> bytes(buffer, buffer + length);
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        if (fixLength) {
            // The high byte matters: the error code alone adds 265 bytes, more than the low byte
            // can hold.
            bytes[2] = static_cast<uint8_t>((bytes.size() - 20) >> 8);
            bytes[3] = static_cast<uint8_t>(bytes.size() - 20);
        }
        return bytes;
    };
    // The longest error code the rules admit: 261 bytes of value.
    std::vector<uint8_t> errorCode(4 + 261, 'r');
    // Attribute type 9, length 0x0105 (261), two zero bytes, then class 4 and number 20.
    const uint8_t head[8] = {0x00, 0x09, 0x01, 0x05, 0, 0, 4, 20};
    std::copy_n(head, sizeof head, errorCode.begin());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    };
    const std::vector<Case> cases = {
        {"261-byte error code", raw(errorCode), QZ_STUN_NAT_OPEN},
        {"unknown attributes 0x0030 and 0x8001",
         raw({0x00, 0x30, 0, 4, 1, 2, 3, 4, 0x80, 0x01, 0, 4, 5, 6, 7, 8}), QZ_STUN_NAT_OPEN},
        {"length that does not match", raw({0x80, 0x01, 0, 4, 5, 6, 7, 8}, false),
         QZ_STUN_NAT_BLOCKED},
    };
    for (const Case& c : cases) {
        FakeStunBehaviour b;
        b.raw = c.bytes;
        server.SetBehaviour(b);
        // Null stands in for both flag outputs, which the detector has to accept.
        EXPECT_EQ(c.result, StunDetectNatType(server.Primary(), false, nullptr, nullptr, port,
                                              nullptr))
            << c.what;
    }
}

}  // namespace
