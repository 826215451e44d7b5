#pragma once
// Bounded text functions used in place of the C library's unbounded ones.
// Every function that writes into a caller's buffer takes its size and never
// writes past it; results are always terminated.

#include <cstddef>
#include <cstdint>

namespace QZAPI {

// Fixed sizes of the framework's text fields.
constexpr size_t kConfigKeySize = 128;
constexpr size_t kConfigValueSize = 512;
constexpr size_t kLogLineSize = 1024;
constexpr size_t kAddressSize = 256;

// Copies the whole source when it is shorter than size and answers its length;
// otherwise zero-fills the destination, copies size - 1 characters and answers
// size - 1. Answers 0 and writes nothing for a null argument or size 0.
size_t SafeStrCopy(char* destination, size_t size, const char* source);

// Appends as much of the source as fits before size - 1 and terminates; a
// destination already holding size - 1 characters or more is left alone.
// Answers the destination, null for a null argument or size 0.
char* SafeStrCat(char* destination, size_t size, const char* source);

// Formatted output of at most size - 1 characters, always terminated; answers
// the length written.
int SafeFormat(char* destination, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Copies the characters before the first stop character (and the stop itself
// when include) into the destination when one is given, terminates it and
// answers the count. The destination must hold count + 1 bytes.
size_t CopyUntilChar(const char* source, char* destination, char stop, bool include);

// Number of leading occurrences of c; a given buffer is terminated there.
size_t CountLeadingChar(const char* text, char* buffer, char c);

// Cuts every trailing occurrence of c in place.
void TrimRightChar(char* text, char c);

// Skips leading characters of the set and cuts trailing ones in place;
// answers the first kept character (the configuration reader uses " \t\r\n").
char* TrimChars(char* text, const char* set);

// Cuts trailing blanks, drops leading ones and reduces every inner run of
// blanks to one, in place (the blank only, not tabs).
void CollapseSpaces(char* text);

size_t CommonPrefixLength(const char* a, const char* b);

// True when every character is a decimal digit, also for an empty text.
bool IsDigitString(const char* text);
// The same, but false for a null or empty text.
bool IsNumberString(const char* text);

void ReverseStringInPlace(char* text);

// The engine's random number (0 to 32767) divided by 32767: 0 to 1.
double RandomFraction();

// Reverses the four bytes of a 32-bit value.
constexpr uint32_t SwapBytes32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

}  // namespace QZAPI
