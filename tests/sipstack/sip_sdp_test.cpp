// SDP lines into elements and the SDP writer.

#include <gtest/gtest.h>

#include <string>

#include "sipstack/sip_msg.h"

namespace {

using namespace QZSIPAPI;

// One kind variable serves all lines of a call, so an attribute is filed under the media line
// before it. It starts as audio, which makes attributes ahead of the first m= line audio ones.
// Return values are ignored; LinePrefixes checks them.
void ParseSdp(sip_msg& m, std::initializer_list<const char*> lines) {
    int kind = QZ_SDP_MEDIA_AUDIO;
    for (const char* line : lines) m.ParseSdpLine(line, nullptr, kind);
}

TEST(SipSdp, MediaLines) {
    sip_msg m;
    ParseSdp(m, {"a=rtpmap:0 PCMU/8000", "m=audio 4000 RTP/AVP 0 8 101", "a=sendrecv",
                 "m=video 4002/2 RTP/AVP 34", "a=rtpmap:34 H263/90000",
                 "m=image 0 udptl t38 t39 t40 extra", "a=T38FaxVersion:0"});
    EXPECT_EQ(m.IEValue(593, 0), "audio");
    EXPECT_EQ(m.IEValue(594, 0), "4000");
    EXPECT_EQ(m.IEValue(596, 0), "RTP/AVP");
    // Formats are numbered through the whole message, not per media line: 0, 8 and 101 take
    // indexes 0 to 2, so the image line's "extra" lands at 3.
    EXPECT_EQ(m.GetIECount(256), 4);  // 0 8 101, and "extra" of the image line
    EXPECT_EQ(m.IEValue(256, 2), "101");
    EXPECT_EQ(m.IEValue(256, 3), "extra");
    EXPECT_EQ(m.IEValue(593, 1), "video");
    EXPECT_EQ(m.IEValue(594, 1), "4002");
    // "4002/2" is split into port and number of ports, both stored under the index of the media
    // line, here 1.
    EXPECT_EQ(m.IEValue(595, 1), "2");
    EXPECT_EQ(m.IEValue(257, 0), "34");
    EXPECT_EQ(m.IEValue(609, 0), "rtpmap:34 H263/90000");
    // rtpmap:0, sendrecv and the T38 attribute of the image line share this list, while the video
    // rtpmap went to 609.
    EXPECT_EQ(m.GetIECount(608), 3);
    EXPECT_EQ(m.IEValue(608, 2), "T38FaxVersion:0");
    EXPECT_EQ(m.IEValue(593, 2), "image");
}

TEST(SipSdp, LinePrefixes) {
    sip_msg m;
    int kind = 0;
    EXPECT_EQ(m.ParseSdpLine("V=0", nullptr, kind), -1);
    EXPECT_EQ(m.ParseSdpLine("b=AS:64", nullptr, kind), 0);
    EXPECT_EQ(m.ParseSdpLine("x=1", nullptr, kind), -1);
    EXPECT_EQ(m.ParseSdpLine("v", nullptr, kind), -1);
    EXPECT_EQ(m.ParseSdpLine("m=audio 4000", nullptr, kind), 0);  // too few fields
    // A return of 0 does not mean something was stored: the b= line and the short m= line were
    // accepted without leaving an element.
    EXPECT_EQ(m.GetIEListSize(), 0);
    // The o= line stops before its address, so 549 is set and 550 stays absent. Of repeated t= and
    // s= lines the first one counts.
    ParseSdp(m, {"o=- 1 2 IN IP4", "t=0 0", "t=1 1", "s=first", "s=second"});
    EXPECT_EQ(m.IEValue(549), "IP4");
    EXPECT_FALSE(m.HasIEValue(550, 0));
    EXPECT_EQ(m.IEValue(577), "0");
    EXPECT_EQ(m.IEValue(560), "first");
}

TEST(SipSdp, AudioSectionConnectionOverridesSessionOne) {
    sip_msg m;
    ParseSdp(m, {"c=IN IP4 0.0.0.0", "m=video 5000 RTP/AVP 34", "c=IN IP4 192.0.2.9",
                 "m=audio 4000 RTP/AVP 0", "c=IN IP4 192.0.2.7", "m=audio 4002 RTP/AVP 0",
                 "c=IN IP4 192.0.2.8"});
    EXPECT_EQ(m.IEValue(643), "192.0.2.7");
    sip_msg s;
    ParseSdp(s, {"c=IN IP4 192.0.2.1", "m=audio 4000 RTP/AVP 0"});
    EXPECT_EQ(s.IEValue(643), "192.0.2.1");
}

// The media line is added element by element, so that a test can leave out the format list and
// keep the rtpmap attributes.
void Described(sip_msg& m, bool formats) {
    ParseSdp(m, {"v=0", "o=- 12 345 IN IP4 192.0.2.1", "s=TEST", "c=IN IP4 192.0.2.1", "t=0 0",
                 "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000"});
    m.AddIE(593, 0, "audio");
    m.AddIE(594, 0, "4000");
    m.AddIE(596, 0, "RTP/AVP");
    if (formats) {
        m.AddIE(256, 0, "0");
        m.AddIE(256, 1, "8");
    }
}

TEST(SipSdp, WriterWithFormatList) {
    sip_msg m;
    Described(m, true);
    std::string out;
    ASSERT_EQ(m.EncodeSdp(out), 0);
    EXPECT_EQ(out,
              "v=0\r\no=- 12 345 IN IP4 192.0.2.1\r\ns=TEST\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
              "m=audio 4000 RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n");
}

TEST(SipSdp, WriterTakesFormatsFromRtpmap) {
    sip_msg m;
    Described(m, false);
    std::string out;
    ASSERT_EQ(m.EncodeSdp(out), 0);
    // Without any 256 element the formats 0 and 8 come from the numbers in the rtpmap attributes,
    // in their order.
    EXPECT_NE(out.find("m=audio 4000 RTP/AVP 0 8\r\n"), std::string::npos) << out;
}

TEST(SipSdp, WriterCases) {
    sip_msg m;
    Described(m, true);
    m.AddIE(593, 1, "audio");
    m.AddIE(594, 1, "4002");
    m.AddIE(596, 1, "RTP/AVP");
    m.AddIE(593, 2, "application");
    m.AddIE(594, 2, "9");
    m.AddIE(596, 2, "TCP/BFCP");
    m.AddIE(595, 0, "2");
    // A missing session name is no error; the writer puts out an empty s= line.
    m.DeleteIE(560, 0);
    std::string out;
    ASSERT_EQ(m.EncodeSdp(out), 0);
    EXPECT_NE(out.find("\r\ns=\r\n"), std::string::npos);
    EXPECT_NE(out.find("m=audio 4000/2 RTP/AVP 0 8\r\na=rtpmap:0"), std::string::npos);
    // Each audio line carries every audio attribute; a number of ports is
    // written only where the line has one.
    EXPECT_NE(out.find("m=audio 4002 RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8"),
              std::string::npos);
    EXPECT_NE(out.find("m=application 9 TCP/BFCP\r\n"), std::string::npos);

    sip_msg missing;
    Described(missing, true);
    // Unlike 560, this element is required: the writer returns -1 and leaves the caller's string
    // as it was.
    missing.DeleteIE(641, 0);
    std::string kept = "unchanged";
    EXPECT_EQ(missing.EncodeSdp(kept), -1);
    EXPECT_EQ(kept, "unchanged");
}

}  // namespace
