#pragma once
// The engine's reversible text scrambler: a text XORed with a keystream
// mixed from two keys, written as upper-case hexadecimal, optionally salted
// with 12 random digits so the same text reads differently each time. It
// makes opaque tokens; it is no protection for passwords or other secrets.
//
// An empty or null key stands for the default key of its position, read
// from qzsrv.cipher.key1 and qzsrv.cipher.key2. Any thread may call it.

#include <cstddef>
#include <string>

namespace QZAPI {

// The default keys when the settings do not name others (printable, and
// free of the configuration file's comment marks "#" and "//").
inline constexpr const char* kCipherDefaultKey1 = "Qz7%Lm2!Rv9x";
inline constexpr const char* kCipherDefaultKey2 = "Tk4$Wp8@Hn3y";

// Fills output (zero-filled first) with 2n digits (plain) or 2n + 12
// (salted) for a text of n bytes. False, output untouched, for an empty
// text or an output smaller than the form plus its terminator.
bool EncipherString(const char* text, const char* key1, const char* key2, char* output,
                    size_t outputSize, bool plain);

// Writes the deciphered bytes, terminated (output zero-filled first). False
// for an odd number of digits, an empty (plain) or at most 12-digit (salted)
// cipher text, one over 511 digits, a character that is no hexadecimal
// digit, or a text that does not fit below outputSize.
bool DecipherString(const char* cipherText, const char* key1, const char* key2, char* output,
                    size_t outputSize, bool plain);

} // namespace QZAPI
