/*
 * Copies command text one character at a time and, wherever a secret key starts, copies the key
 * and its blanks but puts a fixed mask in place of the value.
 */
#include "api/netcmd_mask.h"

#include "base/ascii.h"

namespace QZAPI {
namespace {

constexpr std::string_view kSecretKey = "AuthPassword";
constexpr std::string_view kMask = "********";

bool StartsField(std::string_view text, size_t at) {
    // Without this test a longer word that ends in the key, such as XAuthPassword, would match.
    return at == 0 || text[at - 1] == ' ' || text[at - 1] == '|';
}

bool IsSecretKeyAt(std::string_view text, size_t at) {
    // The strict bound keeps the read of the blank after the key inside the text.
    return at + kSecretKey.size() < text.size() && StartsField(text, at) &&
           EqualsNoCaseAscii(text.substr(at, kSecretKey.size()), kSecretKey) &&
           text[at + kSecretKey.size()] == ' ';
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!IsSecretKeyAt(text, i)) {
            out.push_back(text[i++]);
            continue;
        }
        size_t value = i + kSecretKey.size();
        while (value < text.size() && text[value] == ' ')
            ++value;
        size_t end = text.find_first_of("|\r\n", value);
        if (end == std::string_view::npos)
            end = text.size();
        out.append(text.substr(i, value - i));
        out.append(kMask);
        i = end;
    }
    return out;
}

}  // namespace QZAPI
