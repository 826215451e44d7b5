/*
 * ParseReplacesValue cuts the text at semicolons, takes the first piece as the Call-ID and offers
 * each later one to ParamValue for the two tags. The pieces are views into the caller's text, and
 * only the results are copied.
 */
#include "sip/QZReplacesValue.h"

#include <cctype>

namespace QZSIPAPI {

namespace {

std::string_view Trim(std::string_view text) {
    // The cast matters: isspace is undefined for a negative char.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The value of "name=value" when the parameter has that name.
bool ParamValue(std::string_view param, std::string_view name, std::string* out) {
    if (!StartsWithNoCase(param, name)) {
        return false;
    }
    std::string_view rest = Trim(param.substr(name.size()));
    // Rejects longer names: "to-tagx=1" leaves "x=1", while "to-tag = 1" leaves "= 1" and passes.
    if (rest.empty() || rest.front() != '=') {
        return false;
    }
    *out = std::string(Trim(rest.substr(1)));
    return true;
}

} // namespace

QZReplacesValue ParseReplacesValue(std::string_view text) {
    QZReplacesValue value;
    text = Trim(text);
    if (StartsWithNoCase(text, "Replaces=")) {
        // 9 is the length of "Replaces=".
        text = Trim(text.substr(9));
    }
    size_t semicolon = text.find(';');
    // Without a semicolon the count is npos, so the whole text is the Call-ID.
    value.callId = std::string(Trim(text.substr(0, semicolon)));
    while (semicolon != std::string_view::npos) {
        text.remove_prefix(semicolon + 1);
        semicolon = text.find(';');
        const std::string_view param = Trim(text.substr(0, semicolon));
        // A repeated tag overwrites the earlier value, so the last one counts.
        if (!ParamValue(param, "to-tag", &value.toTag)) {
            ParamValue(param, "from-tag", &value.fromTag);
        }
    }
    return value;
}

} // namespace QZSIPAPI
