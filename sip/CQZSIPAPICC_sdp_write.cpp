// The SDP a call writes into its INVITEs, re-INVITEs and answers: an offer
// of the preferred codecs (or the forced one), or an answer with the
// negotiated codec, telephone-event when it is due, and the direction.
//
// One o= line per call (RFC 3264 8): the session id and version are made by
// the first SDP the call sends, offer or answer, and the version rises by
// one with each SDP after it.
#include <sys/time.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/QZSIPServerSettings.h"
#include "sip/sdp_codec_lines.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

const char* DirectionAttribute(int32_t direction) {
    switch (direction) {
    case QZ_SDP_SENDONLY: return "sendonly";
    case QZ_SDP_RECVONLY: return "recvonly";
    case QZ_SDP_INACTIVE: return "inactive";
    default: return "sendrecv";
    }
}

} // namespace

bool CQZSIPAPICC::UsesTelephoneEvents() const {
    const int32_t method = GetSettings().dtmfMethod;
    return method == 2 || method == 3;
}

void CQZSIPAPICC::NextSDPOrigin(std::string& sessionId, std::string& version) {
    if (m_szSDPSessionId.empty()) {
        struct timeval now {};
        gettimeofday(&now, nullptr);
        struct tm local {};
        const time_t seconds = now.tv_sec;
        localtime_r(&seconds, &local);
        m_szSDPSessionId = SdpSessionIdFromSeconds(local.tm_sec);
        m_nSDPVersion = static_cast<uint16_t>(now.tv_usec / 1000);
    } else {
        ++m_nSDPVersion;
    }
    m_szSDPVersion = SdpVersionText(m_nSDPVersion);
    sessionId = m_szSDPSessionId;
    version = m_szSDPVersion;
}

int32_t CQZSIPAPICC::WriteSDP(sip_msg& message, bool request, int32_t direction) {
    int32_t result = 0;
    // In the order of the elements' numbers, so each is appended to the
    // message's sorted list (the c= line's elements come last).
    auto put = [&](uint32_t element, int index, std::string_view text) {
        result |= message.AddIE(element, index, text);
    };
    std::string sessionId, version;
    NextSDPOrigin(sessionId, version);
    const std::string& address = m_AdvAddr.rtp_address;
    put(QZ_IE_SDP_VERSION, 0, "0");
    put(QZ_IE_SDP_OWNER_USERNAME, 0, "-");
    put(QZ_IE_SDP_OWNER_SESSION_ID, 0, sessionId);
    put(QZ_IE_SDP_OWNER_SESSION_VERSION, 0, version);
    put(QZ_IE_SDP_OWNER_NETWORK_TYPE, 0, "IN");
    put(QZ_IE_SDP_OWNER_ADDRESS_TYPE, 0, "IP4");
    put(QZ_IE_SDP_OWNER_ADDRESS, 0, address);
    put(QZ_IE_SDP_SESSION_NAME, 0,
        QZAPI::GetConfigString("qzsrv.sip.sdp.session.name", "TARVEX_SIP_SDK"));
    put(QZ_IE_SDP_TIMESTAMP_START, 0, "0");
    put(QZ_IE_SDP_TIMESTAMP_STOP, 0, "0");
    put(QZ_IE_SDP_MEDIA_TYPE, 0, "audio");
    put(QZ_IE_SDP_MEDIA_PORT, 0, std::to_string(m_AdvAddr.rtp_port));
    put(QZ_IE_SDP_MEDIA_TRANSPORT, 0, "RTP/AVP");

    const QZSIPServerSettings& settings = GetSettings();
    const bool rfc2833 = UsesTelephoneEvents();
    const bool offer = request || direction == QZ_SDP_DIRECTION_OFFER;
    std::vector<std::string> lines;
    lines.reserve(8); // codecs, telephone-event, silenceSupp, ptime, direction
    if (offer) {
        if (m_nForcedCodec != -1) {
            AppendOfferCodecLines(m_nForcedCodec, lines);
        } else {
            for (int32_t entry : settings.preferedCodecs) {
                if (entry == -1) break;
                AppendOfferCodecLines(entry, lines);
            }
        }
        if (rfc2833) {
            m_nDTMFPayload = settings.defaultDTMFPayload;
            AppendTelephoneEventLines(m_nDTMFPayload, lines);
        }
    } else {
        AppendAnswerCodecLines(*m_pAudioFormat, lines);
        // Only what the offer had (RFC 3264 6.1): the payload type is -1
        // when the offer carried no telephone-event.
        if (rfc2833 && m_nDTMFPayload != -1) AppendTelephoneEventLines(m_nDTMFPayload, lines);
    }
    if (settings.vadEnabled) lines.emplace_back("silenceSupp:on");
    lines.emplace_back(m_pAudioFormat->codec_id == QZAPI::QZ_CODEC_ILBC_30 ? "ptime:30"
                                                                           : "ptime:20");
    // A response that offers asks for both directions.
    lines.emplace_back(DirectionAttribute(request || !offer ? direction : QZ_SDP_SENDRECV));
    for (size_t i = 0; i < lines.size() && i < QZ_SIP_IE_MAX_VALUES; ++i)
        put(QZ_IE_SDP_MEDIA_ATTR_RTPMAP, static_cast<int>(i), lines[i]);
    put(QZ_IE_SDP_CONNECTION_NETWORK_TYPE, 0, "IN");
    put(QZ_IE_SDP_CONNECTION_ADDRESS_TYPE, 0, "IP4");
    put(QZ_IE_SDP_CONNECTION_ADDRESS, 0, address);
    return result;
}

} // namespace QZSIPAPI
