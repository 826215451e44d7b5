#pragma once
// RFC 2617 digest values as lower-case hexadecimal text, over libmd's MD5.
// Callers must never log the password or the HA1 they pass in.

#include <md5.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QZAPI {

// 32 lower-case hexadecimal digits of a 16-byte hash and a terminator.
void DigestHashToHex(const uint8_t hash[16], char out[33]);

// HA1 of RFC 2617 3.2.2.2: MD5(user:realm:password); for "md5-sess" (any case)
// MD5 of those 16 raw bytes, ":", nonce, ":", cnonce. Null texts count as empty.
void CalcDigestHA1(const char* algorithm, const char* user, const char* realm,
                   const char* password, const char* nonce, const char* cnonce, char out[33]);

// Request digest of RFC 2617 3.2.2.1 from the HA1 text. Without a qop it is the
// RFC 2069 form; with "auth-int" (any case) the entity hash enters HA2.
void CalcDigestResponse(const char* ha1, const char* nonce, const char* nonceCount,
                        const char* cnonce, const char* qop, const char* method,
                        const char* uri, const char* entityHash, char out[33]);

// An MD5 context for callers that hash their own data. Final consumes it.
std::unique_ptr<MD5_CTX> DigestMD5New();
bool DigestMD5Update(MD5_CTX* context, const void* data, size_t length);
bool DigestMD5Final(std::unique_ptr<MD5_CTX> context, uint8_t out[16]);

}  // namespace QZAPI
