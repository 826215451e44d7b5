// The SDP of a call: the codec lines of offers and answers, the readers'
// codec choice, direction and ptime, telephone-event only where offered,
// and one o= line per call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_fixture.h"
#include "media/codec/codec_table.h"
#include "sip/sdp_codec_lines.h"
#include "sip/sdp_reading.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

// Two layers are tested: free functions that turn a codec entry into its attribute texts, and the
// call's own readers and writer of SDP. The readers take a parsed message, so SdpTest wraps each
// body in a complete INVITE before handing it over. WriteSDP works from settings and from what the
// call remembers, such as a forced codec, the DTMF payload and the origin version, so the order of
// calls within a test matters.
std::vector<std::string> OfferLines(int32_t entry) {
    std::vector<std::string> lines;
    AppendOfferCodecLines(entry, lines);
    return lines;
}

// The texts are attribute values without "a=". An entry that is unknown or has no coder adds
// nothing, so it vanishes from the offer instead of causing an error.
TEST(SdpCodecLines, OfferTableRows) {
    struct Row {
        int32_t entry;
        std::vector<std::string> lines;
    } rows[] = {
        {0, {"rtpmap:0 PCMU/8000"}},
        {3, {"rtpmap:3 GSM/8000"}},
        {8, {"rtpmap:8 PCMA/8000"}},
        {18, {"rtpmap:18 g729/8000", "fmtp:18 annexb=no"}},
        {98, {"rtpmap:98 G726-32/8000"}},
        {102, {"rtpmap:102 speex/8000"}},
        {105, {"rtpmap:105 AMR/8000"}},
        {4, {}},   // G.723.1 has no coder in this build
        {96, {}},  // not in the table
        {7, {}},
    };
    for (const Row& row : rows) EXPECT_EQ(row.lines, OfferLines(row.entry)) << row.entry;
    // This codec depends on the build, so the row expects either both of its lines or none.
    EXPECT_EQ(QZAPI::IsCodecBuilt(103) ? 2u : 0u, OfferLines(103).size());
}

TEST(SdpCodecLines, AnswerTableRows) {
    // For fixed payload numbers the number alone picks the codec, so 0 may stand as codec id.
    // Dynamic ones such as 97 and 111 need the id, because their number says nothing about the
    // codec.
    auto lines = [](int32_t payload, uint8_t codec, int32_t bitRate = 0) {
        QZAPI::QZMediaFormat f;
        f.payload_type = payload;
        f.codec_id = codec;
        f.bit_rate = bitRate;
        std::vector<std::string> out;
        AppendAnswerCodecLines(f, out);
        return out;
    };
    EXPECT_EQ(std::vector<std::string>{"rtpmap:0 PCMU/8000"}, lines(0, 0));
    EXPECT_EQ(std::vector<std::string>({"rtpmap:18 g729/8000", "fmtp:18 annexb=no"}), lines(18, 0));
    EXPECT_EQ(std::vector<std::string>{"rtpmap:97 G726-24/8000"}, lines(97, QZAPI::QZ_CODEC_G726_24));
    // The bit rate in bit/s is written in kbit/s: 6300 gives 6.3 and 5300 gives 5.3.
    EXPECT_EQ(std::vector<std::string>({"rtpmap:4 g723/8000", "fmtp:4 bitrate=6.3"}), lines(4, 0, 6300));
    EXPECT_EQ(std::vector<std::string>({"rtpmap:4 g723/8000", "fmtp:4 bitrate=5.3"}), lines(4, 0, 5300));
    EXPECT_EQ(std::vector<std::string>({"rtpmap:111 iLBC/8000", "fmtp:111 mode=20"}),
              lines(111, QZAPI::QZ_CODEC_ILBC_20));
}

TEST(SdpCodecLines, OriginTextsAndRanks) {
    // The session id has two digits and the version at least three. Of 123 seconds the last two
    // digits, 23, remain, while 60 stays 60, so the id is not a count within a minute.
    EXPECT_EQ("07", SdpSessionIdFromSeconds(7));
    EXPECT_EQ("059", SdpVersionText(59));
    EXPECT_EQ("1000", SdpVersionText(1000));
    EXPECT_EQ("000", SdpVersionText(0));
    EXPECT_EQ("65535", SdpVersionText(65535));
    EXPECT_EQ("00", SdpSessionIdFromSeconds(0));
    EXPECT_EQ("60", SdpSessionIdFromSeconds(60));
    EXPECT_EQ("23", SdpSessionIdFromSeconds(123));
    EXPECT_EQ("-5", SdpSessionIdFromSeconds(-5));
    const int32_t table[] = {102, 0, 8, -1, 3};
    // The rank is the index in the table: payload 0 is found at index 1. Payload 3 comes after the
    // -1 and is reported as absent.
    EXPECT_EQ(1, PreferredRank(table, 5, 0));
    EXPECT_EQ(-1, PreferredRank(table, 5, 3)) << "entries after the end mark do not count";
}

class SdpTest : public CallFixture {
  protected:
    // A message holding a peer's SDP.
    std::unique_ptr<sip_msg> Offer(const std::string& formats, const std::vector<std::string>& attrs,
                                   const std::string& body = "") {
        // A body given by the caller replaces formats and attrs altogether.
        const std::string sdp = body.empty() ? SdpBody(kPeer, 40000, formats, attrs) : body;
        return Parsed("INVITE sip:us@192.0.2.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.20:5062;branch=z9hG4bKx\r\n"
                      "From: <sip:peer@192.0.2.20>;tag=1\r\nTo: <sip:us@192.0.2.1>\r\nCall-ID: c1\r\n"
                      "CSeq: 1 INVITE\r\nContent-Type: application/sdp\r\nContent-Length: " +
                      std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    }
};

TEST_F(SdpTest, TheOfferIsAnsweredWithTheEarliestPreferredCodec) {
    ParseCodecTable("102,104,103,3,0,8", cc.settings.preferedCodecs, "qzsrv.sip.prefered.codec");
    QZSDPMedia media;
    // Our order decides, not the peer's: of the offered 0, 8 and 18, payload 0 comes first in our
    // list, at index 4, with 8 behind it.
    ASSERT_TRUE(cc.ParseOfferAudioSDP(*Offer("0 8 18", {}), media));
    EXPECT_EQ(0, media.format.payload_type);
    EXPECT_EQ("192.0.2.20", media.address);
    EXPECT_EQ(40000, media.port);
    EXPECT_FALSE(cc.ParseOfferAudioSDP(*Offer("18", {"rtpmap:18 G729/8000"}), media))
        << "G.729 is not in the list";
}

TEST_F(SdpTest, DynamicFormatsAreKnownByTheirRtpmap) {
    ParseCodecTable("102,0", cc.settings.preferedCodecs, "qzsrv.sip.prefered.codec");
    QZSDPMedia media;
    // Entry 102 matches the peer's 97 because both are speex, and it comes before 0 in our list.
    // Format 10 has no rtpmap and 101 is not an audio codec, so neither is chosen.
    ASSERT_TRUE(cc.ParseOfferAudioSDP(
        *Offer("0 10 101 97", {"rtpmap:101 telephone-event/8000", "rtpmap:97 speex/8000"}), media));
    // The peer's number is kept, not our 102, since the peer expects its own numbering in the RTP
    // packets.
    EXPECT_EQ(97, media.format.payload_type);
    EXPECT_EQ(QZAPI::QZ_CODEC_SPEEX, media.format.codec_id);
}

TEST_F(SdpTest, AnAnswerIsTakenInItsOwnOrderUnlessTheSwitchSaysOtherwise) {
    const auto answer = Offer("8 0", {});
    QZSDPMedia media;
    ASSERT_TRUE(cc.ParseRemoteAudioSDP(*answer, media));
    EXPECT_EQ(8, media.format.payload_type);
    // With the switch on, our list decides for answers too, and 0 stands before 8 in it.
    cc.settings.usePreferCodecInOK = 1;
    ASSERT_TRUE(cc.ParseRemoteAudioSDP(*answer, media));
    EXPECT_EQ(0, media.format.payload_type);
}

TEST_F(SdpTest, ASessionLevelConnectionServesAudioOnTheSecondMediaLine) {
    const std::string body =
        "v=0\r\no=p 1 1 IN IP4 192.0.2.20\r\ns=-\r\nc=IN IP4 192.0.2.20\r\nt=0 0\r\n"
        "m=video 41000 RTP/AVP 34\r\nm=audio 40002 RTP/AVP 0\r\n";
    QZSDPMedia offer, answer;
    // Both readers must pass over the video line and still use the connection line above it, as
    // the audio section has none of its own.
    ASSERT_TRUE(cc.ParseOfferAudioSDP(*Offer("", {}, body), offer));
    ASSERT_TRUE(cc.ParseRemoteAudioSDP(*Offer("", {}, body), answer));
    EXPECT_EQ("192.0.2.20", offer.address);
    EXPECT_EQ(40002, answer.port);
}

TEST_F(SdpTest, DirectionsAreAnsweredInReverseAndPtimeIsRead) {
    struct Case {
        const char* attribute;
        int32_t direction;
    } cases[] = {{"sendonly", QZ_SDP_RECVONLY},
                 {"recvonly", QZ_SDP_SENDONLY},
                 {"inactive", QZ_SDP_INACTIVE},
                 {"sendrecv", QZ_SDP_SENDRECV}};
    for (const Case& c : cases) {
        // A new object for each case keeps a value from the previous pass from hiding an attribute
        // that was not read.
        QZSDPMedia media;
        ASSERT_TRUE(cc.ParseOfferAudioSDP(*Offer("0", {c.attribute, "ptime:30"}), media));
        EXPECT_EQ(c.direction, media.direction) << c.attribute;
        EXPECT_EQ(30, media.ptime);
    }
    QZSDPMedia media;
    ASSERT_TRUE(cc.ParseOfferAudioSDP(*Offer("0", {"ptime:0"}), media));
    // A packet time of 0 cannot be used, so the default of 20 ms stands.
    EXPECT_EQ(20, media.ptime);
}

TEST_F(SdpTest, TelephoneEventAndSilenceSuppressionAreFound) {
    EXPECT_EQ(-1, FindTelephoneEventPayload(*Offer("0", {"rtpmap:0 PCMU/8000"})));
    // The blank after "rtpmap:" is tolerated, and the payload number is the peer's, not our 101.
    EXPECT_EQ(96, FindTelephoneEventPayload(*Offer("0 96", {"rtpmap: 96 telephone-event/8000"})));
    EXPECT_TRUE(HasSilenceSuppOn(*Offer("0", {"silenceSupp:on - - - -"})));
    EXPECT_FALSE(HasSilenceSuppOn(*Offer("0", {"silenceSupp:off - - - -", "silenceSupp:on"})));
    // Telephone-event's format counts like the others.
    EXPECT_EQ(3, CountSdpFormats(*Offer("0 8 101", {})));
}

// The attribute lines of the SDP a call writes.
std::vector<std::string> Attributes(const sip_msg& message) {
    std::vector<std::string> lines;
    // Despite the name of the element, fmtp, ptime and direction lines are stored in it as well,
    // in the order they were written.
    for (int i = 0; i < message.GetIECount(QZ_IE_SDP_MEDIA_ATTR_RTPMAP); ++i)
        lines.emplace_back(message.IEValue(QZ_IE_SDP_MEDIA_ATTR_RTPMAP, i));
    return lines;
}

TEST_F(SdpTest, AForcedCodecOutsideTheTableOffersOnlyTelephoneEvent) {
    cc.settings.dtmfMethod = 2;
    // 96 has no row in the offer table, so no codec line is written, but the telephone-event lines
    // follow all the same.
    cc.SetAudioCodec(96);
    sip_msg offer;
    cc.WriteSDP(offer, true, QZ_SDP_SENDRECV);
    EXPECT_EQ(std::vector<std::string>({"rtpmap:101 telephone-event/8000", "fmtp:101 0-15",
                                        "ptime:20", "sendrecv"}),
              Attributes(offer));
    cc.ResetCallInfo();
    // The forced codec lasts for one call; if the reset kept it, the next call would be limited to
    // it too.
    EXPECT_EQ(-1, cc.GetForcedCodec());
}

TEST_F(SdpTest, AnAnswerCarriesTelephoneEventOnlyWhenTheOfferDid) {
    cc.settings.dtmfMethod = 3;
    sip_msg answer;
    // No DTMF payload has been learned from an offer yet, so the answer leaves telephone-event out
    // although the setting allows it.
    cc.WriteSDP(answer, false, QZ_SDP_RECVONLY);
    EXPECT_EQ(std::vector<std::string>({"rtpmap:0 PCMU/8000", "ptime:20", "recvonly"}),
              Attributes(answer));
    // Stands for an offer that used 100; the answer must repeat that number.
    cc.SetDTMFPayload(100);
    sip_msg second;
    cc.WriteSDP(second, false, QZ_SDP_SENDRECV);
    EXPECT_EQ(std::vector<std::string>({"rtpmap:0 PCMU/8000", "rtpmap:100 telephone-event/8000",
                                        "fmtp:100 0-15", "ptime:20", "sendrecv"}),
              Attributes(second));
}

TEST_F(SdpTest, OneOriginLinePerCallWithARisingVersion) {
    cc.settings.dtmfMethod = 0;
    sip_msg first, second, third;
    cc.WriteSDP(first, true, QZ_SDP_SENDRECV);
    // Answers and offers share one counter, so this answer takes the version between the two
    // offers.
    cc.WriteSDP(second, false, QZ_SDP_SENDRECV);
    cc.WriteSDP(third, true, QZ_SDP_SENDONLY);
    const std::string id(first.IEValue(QZ_IE_SDP_OWNER_SESSION_ID));
    EXPECT_EQ(2u, id.size());
    EXPECT_EQ(id, std::string(third.IEValue(QZ_IE_SDP_OWNER_SESSION_ID)));
    EXPECT_EQ(id, std::string(second.IEValue(QZ_IE_SDP_OWNER_SESSION_ID)));
    // The text may begin with zeros; stoi reads it as decimal, so "059" becomes 59.
    const int v1 = std::stoi(std::string(first.IEValue(QZ_IE_SDP_OWNER_SESSION_VERSION)));
    EXPECT_EQ(v1 + 1, std::stoi(std::string(second.IEValue(QZ_IE_SDP_OWNER_SESSION_VERSION))));
    EXPECT_EQ(v1 + 2, std::stoi(std::string(third.IEValue(QZ_IE_SDP_OWNER_SESSION_VERSION))));
    EXPECT_EQ("-", std::string(first.IEValue(QZ_IE_SDP_OWNER_USERNAME)));
    EXPECT_EQ(std::vector<std::string>({"rtpmap:0 PCMU/8000", "rtpmap:8 PCMA/8000", "ptime:20",
                                        "sendonly"}),
              Attributes(third));
}

}  // namespace
}  // namespace qztest
