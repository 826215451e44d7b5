#pragma once
// A SIP call control on a SIP stack that runs without sockets: what the call
// sends is read back from the stack's send queue, and the peer's messages
// are pushed onto its receive queue, so each test plays the far end with
// plain texts. The fixture takes the events as the event handler would and
// hands the call the current message.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sip/CQZSIPAPICC.h"
#include "sip/QZSIPServerSettings.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"
#include "support/scoped_settings.h"

namespace qztest {

// The call control with its group, settings and accounts given by the test.
class TestCallControl : public QZSIPAPI::CQZSIPAPICC {
  public:
    QZSIPAPI::CQZSIPGroup* group = nullptr;
    QZSIPAPI::QZSIPServerSettings settings;
    std::vector<std::pair<std::string, QZSIPAPI::QZSIPCallAccount>> accounts;  // by domain
    bool hasDefault = false;
    QZSIPAPI::QZSIPCallAccount defaultAccount;

  protected:
    QZSIPAPI::CQZSIPGroup* GetSIPGroup() const override { return group; }
    const QZSIPAPI::QZSIPServerSettings& GetSettings() const override { return settings; }
    bool FindCallAccount(const std::string& host, const std::string& user,
                         QZSIPAPI::QZSIPCallAccount& out) override;
    bool GetDefaultCallAccount(QZSIPAPI::QZSIPCallAccount& out) override;
    bool HasCallAccounts() override { return !accounts.empty() || hasDefault; }
};

struct Sent {
    std::string text;
    std::string address;  // dotted destination
    uint16_t port = 0;
};

class CallFixture : public ::testing::Test {
  protected:
    static constexpr const char* kLocal = "192.0.2.1";
    static constexpr uint16_t kLocalPort = 5060;
    static constexpr const char* kPeer = "192.0.2.20";
    static constexpr uint16_t kPeerPort = 5062;

    CallFixture();
    ~CallFixture() override;

    // Everything the stack queued for sending since the last call.
    std::vector<Sent> TakeSent();
    // The one message sent; fails the test when there is not exactly one.
    Sent OnlySent();
    // The peer's datagram; true when it raised an event, which is current
    // in the group then.
    bool Receive(const std::string& text, QZSIPAPI::QZSIPEvent* event = nullptr,
                 const char* from = kPeer, uint16_t port = kPeerPort);
    // The peer's response to a request we sent, as the handler gives it to
    // the call (the response becomes the call's current message).
    bool Respond(const std::string& request, int status, const std::string& reason,
                 const std::string& extraHeaders = "", const std::string& body = "",
                 bool record = false);
    // The response text: Via, From, Call-ID and CSeq of the request, its To
    // with the peer's tag.
    std::string ResponseText(const std::string& request, int status, const std::string& reason,
                             const std::string& extraHeaders, const std::string& body) const;

    // A free RTP port range of the test's own, so that calls that start
    // their media in tests running side by side do not share ports.
    ScopedSettings rtpPorts;
    QZSIPAPI::CQZSIPGroup group{0};
    TestCallControl cc;
    std::string peerTag = "peertag1";
};

// The value of a header line of a text ("" when absent).
std::string HeaderOf(const std::string& text, const std::string& name);
// The start line of a text.
std::string StartLine(const std::string& text);
// The body after the blank line.
std::string BodyOf(const std::string& text);
// A parsed copy of a text.
std::unique_ptr<QZSIPAPI::sip_msg> Parsed(const std::string& text);
// An SDP body with the formats and attribute lines given.
std::string SdpBody(const std::string& address, int port, const std::string& formats,
                    const std::vector<std::string>& attributes);

}  // namespace qztest
