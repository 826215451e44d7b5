/*
 * Computes digest authentication values by feeding text pieces and ":" separators into an MD5
 * context, and wraps the same context for callers with their own data. The HA1 text from the first
 * calculation is the input of the second, which hashes the request into HA2 and then joins both
 * with the nonce fields. Null texts become empty views before hashing, so their separators are
 * still fed.
 */
#include "base/digest.h"

#include <cstring>
#include <string_view>

namespace {

std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

void Feed(MD5_CTX& ctx, std::string_view s) {
    MD5Update(&ctx, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Folds only the ASCII letters A to Z, so the result does not depend on the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// A hash text is at most 32 characters; a shorter one is used as it stands.
std::string_view HashText(const char* s) {
    return s ? std::string_view(s, strnlen(s, 32)) : std::string_view();
}

}  // namespace

namespace QZAPI {

void DigestHashToHex(const uint8_t hash[16], char out[33]) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // The high four bits come first, so the byte 0xa7 gives "a7".
        out[2 * i] = digits[hash[i] >> 4];
        out[2 * i + 1] = digits[hash[i] & 0x0f];
    }
    out[32] = '\0';
}

void CalcDigestHA1(const char* algorithm, const char* user, const char* realm,
                   const char* password, const char* nonce, const char* cnonce, char out[33]) {
    uint8_t hash[16];
    MD5_CTX ctx;
    MD5Init(&ctx);
    Feed(ctx, Text(user));
    Feed(ctx, ":");
    Feed(ctx, Text(realm));
    Feed(ctx, ":");
    Feed(ctx, Text(password));
    MD5Final(hash, &ctx);
    // The session form feeds the 16 raw bytes of the first hash, not their hexadecimal text. The
    // context was finished above and must be initialised again before reuse.
    if (EqualsNoCase(Text(algorithm), "md5-sess")) {
        MD5Init(&ctx);
        MD5Update(&ctx, hash, sizeof hash);
        Feed(ctx, ":");
        Feed(ctx, Text(nonce));
        Feed(ctx, ":");
        Feed(ctx, Text(cnonce));
        MD5Final(hash, &ctx);
    }
    DigestHashToHex(hash, out);
}

void CalcDigestResponse(const char* ha1, const char* nonce, const char* nonceCount,
                        const char* cnonce, const char* qop, const char* method,
                        const char* uri, const char* entityHash, char out[33]) {
    uint8_t hash[16];
    char ha2[33];
    MD5_CTX ctx;
    MD5Init(&ctx);
    Feed(ctx, Text(method));
    Feed(ctx, ":");
    Feed(ctx, Text(uri));
    if (EqualsNoCase(Text(qop), "auth-int")) {
        Feed(ctx, ":");
        Feed(ctx, HashText(entityHash));
    }
    MD5Final(hash, &ctx);
    DigestHashToHex(hash, ha2);

    MD5Init(&ctx);
    Feed(ctx, HashText(ha1));
    Feed(ctx, ":");
    Feed(ctx, Text(nonce));
    Feed(ctx, ":");
    // Without a qop the hashed text is just HA1:nonce:HA2. With one, the nonce count, cnonce and
    // qop go between nonce and HA2, and their order is part of the result.
    if (!Text(qop).empty()) {
        Feed(ctx, Text(nonceCount));
        Feed(ctx, ":");
        Feed(ctx, Text(cnonce));
        Feed(ctx, ":");
        Feed(ctx, Text(qop));
        Feed(ctx, ":");
    }
    // The explicit length leaves out the terminator in ha2[32], which would change the hash.
    Feed(ctx, std::string_view(ha2, 32));
    MD5Final(hash, &ctx);
    DigestHashToHex(hash, out);
}

std::unique_ptr<MD5_CTX> DigestMD5New() {
    auto ctx = std::make_unique<MD5_CTX>();
    MD5Init(ctx.get());
    return ctx;
}

bool DigestMD5Update(MD5_CTX* context, const void* data, size_t length) {
    if (!context) return false;
    // A null data pointer is accepted only with length 0, which succeeds and leaves the context
    // unchanged.
    if (length && !data) return false;
    if (length) MD5Update(context, static_cast<const uint8_t*>(data), length);
    return true;
}

// Takes ownership, so the context is freed on return and cannot be fed again. With a null context,
// out is left untouched.
bool DigestMD5Final(std::unique_ptr<MD5_CTX> context, uint8_t out[16]) {
    if (!context) return false;
    MD5Final(out, context.get());
    return true;
}

}  // namespace QZAPI
