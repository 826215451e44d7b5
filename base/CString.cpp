/*
 * Keeps a zero-terminated text in one heap block and measures its length on demand, so a zero byte
 * written into the text shortens it. New text goes in through SetText, additions through
 * AppendBytes, and cuts in place through KeepMid. The block is reused while the text fits;
 * otherwise CapacityAbove picks a larger one, and when it answers 0 the old text stays as it was.
 * A string without a buffer reads as empty but is a state of its own, which Equals tells apart
 * from an empty text.
 */
#include "base/CString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/GrowthRule.h"
#include "base/ascii.h"
#include "base/number_text.h"
#include "base/safe_str.h"

namespace QZAPI {
namespace {

// One less than the size of Format's local buffer, which leaves room for the terminator.
constexpr int kFormatLimit = 1023;
constexpr size_t kFirstCapacity = 8;

// The capacity that holds a text of n characters: from 8 (or the current
// capacity), doubling, above n. 0 when it would reach the block limit.
int CapacityAbove(int64_t n, int current) {
    const size_t from = current > 0 ? static_cast<size_t>(current) : kFirstCapacity;
    // The added 1 is the terminator's byte: starting from 8, a text of 7 characters needs 8 and
    // fits, while one of 8 needs 9 and gets 16.
    const size_t grown = GrownCapacity(from, static_cast<size_t>(n) + 1, 1);
    // Capacities are stored as int, so a larger result is turned into 0, which callers take as a
    // failure to grow.
    return grown > static_cast<size_t>(INT32_MAX) ? 0 : static_cast<int>(grown);
}

CString LowerCopy(const char* text) {
    CString copy(text);
    copy.MakeLower();
    return copy;
}

}  // namespace

CString::CString(const char* text) {
    if (text)
        SetText(text, static_cast<int>(strlen(text)));
}

CString::CString(const CString& other) {
    // A source without a buffer gives a copy without one, so both behave alike in Equals.
    if (other.m_pBuffer)
        SetText(other.GetString(), other.GetLength());
}

CString::CString(CString&& other) noexcept
    : m_pBuffer(std::move(other.m_pBuffer)), m_nCapacity(other.m_nCapacity) {
    // The capacity must go to 0 along with the buffer, or the next SetText on the moved-from
    // string would take the reuse path and write through a null pointer.
    other.m_nCapacity = 0;
}

CString& CString::operator=(const CString& other) {
    if (this != &other)
        AssignCopy(other);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) {
        m_pBuffer = std::move(other.m_pBuffer);
        m_nCapacity = other.m_nCapacity;
        other.m_nCapacity = 0;
    }
    return *this;
}

CString& CString::operator=(const char* text) {
    Assign(text);
    return *this;
}

CString::~CString() = default;

void CString::Free() {
    m_pBuffer.reset();
    m_nCapacity = 0;
}

int CString::GetLength() const {
    // The scan stops at the capacity because a caller writing through GetBuffer can overwrite the
    // terminator. Its cost grows with the text, so loops take the length once.
    return m_pBuffer ? static_cast<int>(strnlen(m_pBuffer.get(), m_nCapacity)) : 0;
}

const char* CString::GetString() const { return m_pBuffer ? m_pBuffer.get() : ""; }

const char* CString::GetPtr(int index) const {
    if (index < 0 || index >= GetLength())
        return nullptr;
    return m_pBuffer.get() + index;
}

char CString::GetAt(int index) const {
    const char* p = GetPtr(index);
    return p ? *p : '\0';
}

void CString::SetAt(int index, char c) {
    // Storing '\0' here cuts the text at index.
    if (index >= 0 && index < GetLength())
        m_pBuffer[index] = c;
}

void CString::SetText(const char* text, int n) {
    // Strictly greater, since n characters need n + 1 bytes. Without a buffer the capacity is 0,
    // so even an empty text allocates a block of 8.
    if (m_nCapacity > n) {
        // The text may lie inside this same buffer, for instance when a string is assigned its own
        // tail, so the ranges can overlap.
        memmove(m_pBuffer.get(), text, n);
        m_pBuffer[n] = '\0';
        return;
    }
    const int capacity = CapacityAbove(n, 0);
    if (capacity == 0)
        return;
    auto block = std::make_unique<char[]>(capacity);
    memcpy(block.get(), text, n);
    block[n] = '\0';
    m_pBuffer = std::move(block);
    m_nCapacity = capacity;
}

void CString::AppendBytes(const char* text, int n) {
    if (n <= 0)
        return;
    const int length = GetLength();
    // With capacity 8 and length 5, adding 2 characters fills the block exactly (5 + 2 + 1);
    // adding 3 needs 9 bytes and moves the text to a block of 16.
    if (length + n + 1 <= m_nCapacity) {
        memmove(m_pBuffer.get() + length, text, n);
        m_pBuffer[length + n] = '\0';
        return;
    }
    // Doubling until length + n + 1 fits; the old block stays alive until the
    // copy is done, so a text taken from this string appends safely.
    const int capacity = CapacityAbove(static_cast<int64_t>(length) + n, m_nCapacity);
    if (capacity == 0)
        return;
    auto block = std::make_unique<char[]>(capacity);
    if (length > 0)
        memcpy(block.get(), m_pBuffer.get(), length);
    memcpy(block.get() + length, text, n);
    block[length + n] = '\0';
    m_pBuffer = std::move(block);
    m_nCapacity = capacity;
}

void CString::Assign(const char* text) {
    if (!text) {
        if (m_pBuffer)
            m_pBuffer[0] = '\0';
        return;
    }
    SetText(text, static_cast<int>(strlen(text)));
}

void CString::AssignCopy(const CString& other) {
    if (&other != this)
        SetText(other.GetString(), other.GetLength());
}

bool CString::Reserve(int n) {
    if (n <= m_nCapacity)
        return true;
    // CapacityAbove adds a byte for the terminator, so n - 1 asks for n bytes in total: Reserve(9)
    // on a block of 8 gives 16. A caller must therefore count the terminator in n.
    const int capacity = CapacityAbove(static_cast<int64_t>(n) - 1, m_nCapacity);
    if (capacity == 0)
        return false;
    auto block = std::make_unique<char[]>(capacity);
    const int length = GetLength();
    if (length > 0)
        memcpy(block.get(), m_pBuffer.get(), length);
    // Also terminates a block that received no text, which turns a string without a buffer into an
    // empty one.
    block[length] = '\0';
    m_pBuffer = std::move(block);
    m_nCapacity = capacity;
    return true;
}

bool CString::Equals(const char* text) const {
    return m_pBuffer && text && strcmp(m_pBuffer.get(), text) == 0;
}

// Two strings that both lack a buffer are unequal here, yet equal for operator==, which goes
// through Compare and treats a missing buffer as empty text.
bool CString::Equals(const CString& other) const { return Equals(other.GetString()); }

bool CString::EqualsNoCase(const char* text) const {
    return m_pBuffer && text && EqualsNoCaseAscii(m_pBuffer.get(), text);
}

bool CString::EqualsNoCase(const CString& other) const { return EqualsNoCase(other.GetString()); }

int CString::Compare(const char* text, int n, int start) const {
    if (!text)
        text = "";
    // A start equal to the length is allowed and compares the empty tail.
    if (start < 0 || start > GetLength())
        return -1;
    const char* own = GetString() + start;
    // The result of strncmp is passed on as it is, so only its sign has a meaning here, unlike the
    // -1, 0 or 1 below.
    if (n > 0)
        return strncmp(own, text, n);
    const int r = strcmp(own, text);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::Find(const char* sub, int start) const {
    // A start at the length already counts as outside, so an empty string answers -1 even for an
    // empty sub. The check also guarantees a buffer for the search below.
    if (!sub || start < 0 || start >= GetLength())
        return -1;
    const char* hit = strstr(m_pBuffer.get() + start, sub);
    return hit ? static_cast<int>(hit - m_pBuffer.get()) : -1;
}

int CString::FindChar(char c, int start) const {
    // strchr would match the terminator for '\0' and answer an index outside the text.
    if (c == '\0' || start < 0 || start >= GetLength())
        return -1;
    const char* hit = strchr(m_pBuffer.get() + start, c);
    return hit ? static_cast<int>(hit - m_pBuffer.get()) : -1;
}

// The search covers the text from start to the end and answers the last match; start is not the
// place to search backwards from. In "a.b.c" a '.' is found at 3 with start 2, and not at all with
// start 4.
int CString::ReverseFind(char c, int start) const {
    if (c == '\0' || start < 0 || start >= GetLength())
        return -1;
    const char* hit = strrchr(m_pBuffer.get() + start, c);
    return hit ? static_cast<int>(hit - m_pBuffer.get()) : -1;
}

int CString::FindNoCase(const char* sub, int start) const {
    if (!sub)
        return -1;
    // Both texts are lowered in temporary copies. Lowering replaces byte for byte, so the index
    // found is valid in the original text as well.
    return LowerCopy(GetString()).Find(LowerCopy(sub).GetString(), start);
}

int CString::FindCharNoCase(char c, int start) const {
    return LowerCopy(GetString()).FindChar(AsciiToLower(c), start);
}

void CString::Append(const char* text) {
    if (!text || *text == '\0')
        return;
    AppendBytes(text, static_cast<int>(strlen(text)));
}

void CString::AppendString(const CString& other) {
    if (!other.IsEmpty())
        AppendBytes(other.GetString(), other.GetLength());
}

void CString::AppendChar(char c) {
    if (c != '\0')
        AppendBytes(&c, 1);
}

CString& CString::AddText(const char* text) {
    Append(text);
    return *this;
}

CString& CString::AddString(const CString& other) {
    AppendString(other);
    return *this;
}

CString& CString::AddChar(char c) {
    AppendChar(c);
    return *this;
}

int CString::Format(const char* format, ...) {
    // Formatting into a separate buffer lets the arguments point into this string's own text,
    // which SetText replaces only afterwards. A null format leaves the buffer empty and so empties
    // the string.
    char text[kFormatLimit + 1] = {};
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    // vsnprintf answers the length before cutting, so the kept text is measured instead: output of
    // 2000 characters gives 1023.
    const int length = static_cast<int>(strlen(text));
    SetText(text, length);
    return length;
}

int CString::AppendFormat(int n, const char* format, ...) {
    if (n <= 0 || !format)
        return 0;
    auto text = std::make_unique<char[]>(static_cast<size_t>(n) + 1);
    va_list args;
    va_start(args, format);
    vsnprintf(text.get(), static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    const int length = static_cast<int>(strlen(text.get()));
    AppendBytes(text.get(), length);
    return length;
}

int CString::AssignUntilChar(const char* text, char stop, bool include) {
    if (!text || *text == '\0')
        return 0;
    // Without a destination the call only yields the number of characters to take: for "ab\ncd"
    // and stop '\n' that is 2, or 3 with include.
    const int count = static_cast<int>(CopyUntilChar(text, nullptr, stop, include));
    SetText(text, count);
    return count;
}

CString CString::Left(int n) const { return Mid(0, n); }

CString CString::Mid(int start, int count) const {
    const int length = GetLength();
    CString piece;
    if (start < 0 || count <= 0 || start >= length)
        return piece;
    // Written as a subtraction because start + count could overflow for a huge count. Mid(3, 100)
    // of a text of 5 characters gives the last 2.
    if (count > length - start)
        count = length - start;
    piece.SetText(m_pBuffer.get() + start, count);
    return piece;
}

CString CString::Right(int n) const {
    const int length = GetLength();
    // Too large an n gives an empty string instead of the whole text, unlike Left: of 5
    // characters, Right(9) is empty and Left(9) is all 5. KeepRight follows the same rule.
    if (n <= 0 || n > length)
        return CString();
    return Mid(length - n, n);
}

CString CString::MidFrom(int start) const { return Mid(start, GetLength() - start); }

void CString::KeepMid(int start, int count) {
    if (!m_pBuffer)
        return;
    const int length = GetLength();
    if (start < 0 || count <= 0 || start >= length) {
        m_pBuffer[0] = '\0';
        return;
    }
    if (count > length - start)
        count = length - start;
    // Source and target overlap whenever start is less than count, as when 2 of 10 characters are
    // dropped, so memcpy cannot be used.
    memmove(m_pBuffer.get(), m_pBuffer.get() + start, count);
    m_pBuffer[count] = '\0';
}

void CString::KeepLeft(int n) { KeepMid(0, n); }

void CString::KeepRight(int n) {
    const int length = GetLength();
    if (n <= 0 || n > length) {
        if (m_pBuffer)
            m_pBuffer[0] = '\0';
        return;
    }
    KeepMid(length - n, n);
}

void CString::DropLeft(int n) {
    if (n <= 0)
        return;
    // When n reaches the length or more, the count is 0 or negative and KeepMid empties the text.
    KeepMid(n, GetLength() - n);
}

void CString::TrimLeft(char c) {
    if (!m_pBuffer || c == '\0')
        return;
    const int skip = static_cast<int>(CountLeadingChar(m_pBuffer.get(), nullptr, c));
    DropLeft(skip);
}

void CString::TrimRight(char c) {
    if (m_pBuffer)
        TrimRightChar(m_pBuffer.get(), c);
}

void CString::Trim(char c) {
    // With the right end cut first, TrimLeft has fewer characters to move.
    TrimRight(c);
    TrimLeft(c);
}

void CString::CollapseSpaces() {
    if (m_pBuffer)
        QZAPI::CollapseSpaces(m_pBuffer.get());
}

void CString::MakeLower() {
    for (int i = 0, n = GetLength(); i < n; ++i)
        m_pBuffer[i] = AsciiToLower(m_pBuffer[i]);
}

void CString::MakeUpper() {
    for (int i = 0, n = GetLength(); i < n; ++i)
        m_pBuffer[i] = AsciiToUpper(m_pBuffer[i]);
}

void CString::Replace(char first, char second) {
    if (first == '\0')
        return;
    // With the length fixed beforehand, the loop reaches the old end even when second is '\0',
    // though the text then ends at the first match.
    for (int i = 0, n = GetLength(); i < n; ++i) {
        if (m_pBuffer[i] == first)
            m_pBuffer[i] = second;
    }
}

void CString::ReplaceChar(char c, const char* text) {
    if (c == '\0' || FindChar(c) < 0)
        return;
    // Building the result aside keeps inserted text from being searched again: replacing 'a' by
    // "aa" in "ba" gives "baa". It also lets text point into this string.
    CString result;
    for (const char* p = GetString(); *p != '\0'; ++p) {
        if (*p != c)
            result.AppendChar(*p);
        else
            result.Append(text);
    }
    SetText(result.GetString(), result.GetLength());
}

// The caller starts with position 0 and passes it back unchanged. With "a,b" and "," the calls
// give "a" (position 2), "b" (position 3, the length), then an empty text. Adjacent delimiters
// give an empty token too, so the end is recognised by position, not by an empty out. Only the
// first character of delimiters separates.
void CString::Tokenize(CString& out, const char* delimiters, int& position) const {
    const int length = GetLength();
    if (position < 0 || position >= length || !delimiters || *delimiters == '\0') {
        out.Assign("");
        return;
    }
    const char* from = m_pBuffer.get() + position;
    const char* hit = strchr(from, delimiters[0]);
    if (hit) {
        out.SetText(from, static_cast<int>(hit - from));
        position = static_cast<int>(hit - m_pBuffer.get()) + 1;
    } else {
        out.SetText(from, length - position);
        position = length;
    }
}

int32_t CString::ToLong() const {
    if (IsEmpty())
        return 0;
    // Skips ahead to the first character that could belong to a number, and parsing starts there
    // even if it is only punctuation: "abc-12" is parsed from "-12", but "a-b7" from "-b7".
    const char* start = strpbrk(m_pBuffer.get(), "0123456789.,-+");
    return start ? ParseInt32Prefix(start) : 0;
}

float CString::ToFloat() const {
    if (IsEmpty())
        return 0;
    const char* start = strpbrk(m_pBuffer.get(), "0123456789.,-+");
    return start ? ParseFloatPrefix(start) : 0;
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r.AppendString(b);
    return r;
}

CString operator+(const CString& a, const char* b) {
    CString r(a);
    r.Append(b);
    return r;
}

CString operator+(const CString& a, char b) {
    CString r(a);
    r.AppendChar(b);
    return r;
}

CString operator+(const char* a, const CString& b) {
    CString r(a);
    r.AppendString(b);
    return r;
}

// Compare turns a null b into an empty text, so an empty string equals null here. The CString
// overloads below rely on these.
bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
bool operator!=(const CString& a, const char* b) { return a.Compare(b) != 0; }
bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
bool operator<=(const CString& a, const char* b) { return a.Compare(b) <= 0; }
bool operator>(const CString& a, const char* b) { return a.Compare(b) > 0; }
bool operator>=(const CString& a, const char* b) { return a.Compare(b) >= 0; }
bool operator==(const CString& a, const CString& b) { return a == b.GetString(); }
bool operator!=(const CString& a, const CString& b) { return a != b.GetString(); }
bool operator<(const CString& a, const CString& b) { return a < b.GetString(); }
bool operator<=(const CString& a, const CString& b) { return a <= b.GetString(); }
bool operator>(const CString& a, const CString& b) { return a > b.GetString(); }
bool operator>=(const CString& a, const CString& b) { return a >= b.GetString(); }

}  // namespace QZAPI
