// Body line parsers other than SDP: DTMF relay, message summary (RFC 3842),
// sipfrag (RFC 3420), presence documents and instant-message text.

#include "base/ascii.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

namespace {

constexpr size_t kMaxFieldLine = 510;

struct BodyField {
    std::string_view name;  // with its separator, compared ignoring case
    uint32_t number;
};

// Stores the rest of a "Name<sep>value" line under the number of its name.
int ParseNamedLine(sip_msg& msg, std::string_view line, char separator,
                   std::initializer_list<BodyField> fields) {
    if (line.size() > kMaxFieldLine) return -1;
    const size_t sep = line.find(separator);
    if (sep == std::string_view::npos) return 0;
    const std::string_view name = line.substr(0, sep + 1);
    for (const BodyField& f : fields) {
        if (QZAPI::EqualsNoCaseAscii(name, f.name)) {
            msg.AddIE(f.number, 0, line.substr(sep + 1));
            break;
        }
    }
    return 0;
}

}  // namespace

int sip_msg::ParseDtmfRelay(std::string_view line) {
    return ParseNamedLine(*this, line, '=',
                          {{"Signal=", QZ_IE_DTMF_RELAY_SIGNAL},
                           {"Duration=", QZ_IE_DTMF_RELAY_DURATION}});
}

int sip_msg::ParseMessageSummary(std::string_view line) {
    return ParseNamedLine(*this, line, ':',
                          {{"Messages-Waiting:", QZ_IE_SIMPLE_MSG_SUM_MSG_WAITING},
                           {"Message-Account:", QZ_IE_SIMPLE_MSG_SUM_MSG_ACCOUNT},
                           {"Voice-Message:", QZ_IE_SIMPLE_MSG_SUM_VOICE_MSG}});
}

// Every line is read as a status line, so only the first one stays.
int sip_msg::ParseSipfrag(std::string_view line) {
    if (line.size() > kMaxFieldLine) return -1;
    const size_t first = line.find(' ');
    AddIE(QZ_IE_SIP_FRAG_SIP_VERSION, 0, line.substr(0, first));
    if (first == std::string_view::npos) return 0;
    const std::string_view rest = line.substr(first + 1);
    const size_t second = rest.find(' ');
    AddIE(QZ_IE_SIP_FRAG_SIP_CODE, 0, rest.substr(0, second));
    if (second != std::string_view::npos) AddIE(QZ_IE_SIP_FRAG_SIP_CODE_TXT, 0, rest.substr(second + 1));
    return 0;
}

// The body is rebuilt line by line, each line as received and ended by CR LF.
int sip_msg::ParseTextPlain(std::string_view line) {
    AppendBodyLine(QZ_IE_TEXT_PLAIN_BODY, line);
    return 0;
}

int sip_msg::ParsePidf(std::string_view line) {
    AppendBodyLine(QZ_IE_PIDF_BODY, line);
    return 0;
}

}  // namespace QZSIPAPI
