/*
 * Copies, joins, formats, trims and examines C strings in buffers the caller owns. The functions
 * that take a size cut the text to fit; those without one rely on the caller for a terminated text
 * and enough room. A null text is met with zero, null, false or no action, so callers need not
 * test for it first.
 */
#include "base/safe_str.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/random.h"

namespace QZAPI {

size_t SafeStrCopy(char* destination, size_t size, const char* source) {
    if (!destination || !source || size == 0)
        return 0;
    const size_t length = strnlen(source, size);
    // The text fits together with its terminating zero, which length + 1 copies along.
    if (length < size) {
        memcpy(destination, source, length + 1);
        return length;
    }
    // The text is cut, and the zeroed last byte ends it: "abcdef" into 4 bytes leaves "abc" and
    // answers 3.
    memset(destination, 0, size);
    memcpy(destination, source, size - 1);
    return size - 1;
}

char* SafeStrCat(char* destination, size_t size, const char* source) {
    if (!destination || !source || size == 0)
        return nullptr;
    const size_t used = strnlen(destination, size);
    // Already full, or no end found within size: the destination is left as it is.
    if (used >= size - 1)
        return destination;
    // One byte is kept for the end: in 8 bytes holding "abc" there is room for 4, so adding
    // "defghi" gives "abcdefg".
    const size_t room = size - 1 - used;
    const size_t add = strnlen(source, room);
    memcpy(destination + used, source, add);
    destination[used + add] = '\0';
    return destination;
}

int SafeFormat(char* destination, size_t size, const char* format, ...) {
    if (!destination || size == 0)
        return 0;
    if (!format) {
        destination[0] = '\0';
        return 0;
    }
    va_list args;
    va_start(args, format);
    const int wanted = vsnprintf(destination, size, format, args);
    va_end(args);
    if (wanted < 0) {
        destination[0] = '\0';
        return 0;
    }
    // vsnprintf answers the length the whole text would have had; 20 wanted in 8 bytes is reported
    // as the 7 stored.
    return static_cast<size_t>(wanted) < size ? wanted : static_cast<int>(size - 1);
}

// The destination needs the answered count plus one byte; a call with a null destination measures
// it. "key=value" with stop "=" gives 3, or 4 with include. Without a hit the whole text counts.
size_t CopyUntilChar(const char* source, char* destination, char stop, bool include) {
    if (!source)
        return 0;
    const char* hit = strchr(source, stop);
    size_t count = hit ? static_cast<size_t>(hit - source) : strlen(source);
    // strchr finds the terminating zero when stop is zero; it is not counted, since the copy gets
    // its own below.
    if (hit && include && stop != '\0')
        ++count;
    if (destination) {
        memcpy(destination, source, count);
        destination[count] = '\0';
    }
    return count;
}

size_t CountLeadingChar(const char* text, char* buffer, char c) {
    if (!text)
        return 0;
    size_t count = 0;
    // Without the test for zero, c would match the end of the text and the count would run past
    // it.
    while (c != '\0' && text[count] == c)
        ++count;
    if (buffer)
        buffer[count] = '\0';
    return count;
}

void TrimRightChar(char* text, char c) {
    if (!text || c == '\0')
        return;
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == c)
        text[--length] = '\0';
}

// Shortens the text in place and answers a pointer into it, past the leading characters, so the
// caller must keep the original pointer to free the memory.
char* TrimChars(char* text, const char* set) {
    if (!text || !set)
        return text;
    // strchr also matches the zero that ends set, so the end of text has to be tested first.
    while (*text != '\0' && strchr(set, *text))
        ++text;
    size_t length = strlen(text);
    while (length > 0 && strchr(set, text[length - 1]))
        text[--length] = '\0';
    return text;
}

void CollapseSpaces(char* text) {
    if (!text)
        return;
    // out never passes in, so the text can be rewritten in place.
    char* out = text;
    const char* in = text;
    while (*in == ' ')
        ++in;
    while (*in != '\0') {
        // A run of spaces becomes one, written only when something follows: "  a   b  " gives "a
        // b".
        if (*in == ' ') {
            while (*in == ' ')
                ++in;
            if (*in == '\0')
                break;
            *out++ = ' ';
        }
        *out++ = *in++;
    }
    *out = '\0';
}

size_t CommonPrefixLength(const char* a, const char* b) {
    if (!a || !b)
        return 0;
    size_t n = 0;
    // Testing a for its end is enough, because where only b ends the characters differ.
    while (a[n] != '\0' && a[n] == b[n])
        ++n;
    return n;
}

bool IsDigitString(const char* text) {
    if (!text)
        return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    // An empty text passes as well; IsNumberString is the variant that refuses it.
    return true;
}

bool IsNumberString(const char* text) { return text && *text != '\0' && IsDigitString(text); }

void ReverseStringInPlace(char* text) {
    if (!text)
        return;
    size_t length = strlen(text);
    // Stops at the middle, since going on would swap the pairs back; an odd middle character
    // stays.
    for (size_t i = 0; i < length / 2; ++i) {
        const char t = text[i];
        text[i] = text[length - 1 - i];
        text[length - 1 - i] = t;
    }
}

// The cast comes before the division, so the fraction is kept.
double RandomFraction() { return static_cast<double>(qzplat::random_next()) / qzplat::random_max; }

}  // namespace QZAPI
