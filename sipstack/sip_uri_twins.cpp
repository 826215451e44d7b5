/*
 * Forwards each call unchanged to a message-model helper, so both names share one implementation
 * and a change of rules belongs in the helper.
 */
#include "sipstack/sip_uri_twins.h"

#include "sipstack/sip_helpers.h"

namespace QZSIPAPI {

bool IsAllDigits(const char* text) { return SipIsAllDigits(text); }

int ClassifySipHost(const char* text, int* kind) { return SipClassifyHost(text, kind); }

int SplitSipUri(std::string_view text, std::string_view* user, std::string_view* host,
                std::string_view* port) {
    return SipSplitUri(text, user, host, port);
}

uint32_t ResolveHostIPv4(const char* text) { return SipResolveHostIPv4(text); }

}  // namespace QZSIPAPI
