#pragma once
// QZAPI::CString: the framework's growable single-byte text.
//
// One heap buffer, none until first use; its capacity starts at 8 and doubles.
// Searches answer an index or -1, cuts answer new strings, Format is limited
// to 1023 characters. Not thread-safe: one owner at a time.

#include <cstdint>
#include <memory>

namespace QZAPI {

class CPtArray;

class CString {
public:
    CString() = default;
    CString(const char* text);  // NOLINT: implicit like a C string
    CString(const CString& other);
    CString(CString&& other) noexcept;
    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text);
    virtual ~CString();

    // Access
    void Free();
    int GetLength() const;
    bool IsEmpty() const { return GetLength() == 0; }
    const char* GetString() const;  // never null
    char* GetBuffer() { return m_pBuffer.get(); }  // null without buffer
    char* GetData() { return m_pBuffer.get(); }
    const char* GetPtr(int index) const;  // null outside the text
    char GetAt(int index) const;
    void SetAt(int index, char c);
    void Assign(const char* text);  // null empties the text, keeps the buffer
    void AssignCopy(const CString& other);
    bool Reserve(int n);  // capacity at least n; false when it cannot grow
    int GetCapacity() const { return m_nCapacity; }

    // Comparison and search
    bool Equals(const char* text) const;  // false without buffer, even for ""
    bool Equals(const CString& other) const;
    bool EqualsNoCase(const char* text) const;
    bool EqualsNoCase(const CString& other) const;
    // With n > 0 strncmp from start; else -1, 0 or 1. -1 when start is past the end.
    int Compare(const char* text, int n = 0, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int FindChar(char c, int start = 0) const;
    int ReverseFind(char c, int start = 0) const;
    int FindNoCase(const char* sub, int start = 0) const;
    int FindCharNoCase(char c, int start = 0) const;

    // Building
    void Append(const char* text);
    void AppendString(const CString& other);
    void AppendChar(char c);
    CString& AddText(const char* text);
    CString& AddString(const CString& other);
    CString& AddChar(char c);
    CString& operator+=(const char* text) { return AddText(text); }
    CString& operator+=(const CString& other) { return AddString(other); }
    CString& operator+=(char c) { return AddChar(c); }
    // Replaces the text with at most 1023 formatted characters; answers the length.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends at most n formatted characters; answers the number appended.
    int AppendFormat(int n, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The text before the first stop character (with it when include); answers
    // the characters taken, 0 (text unchanged) for a null or empty text.
    int AssignUntilChar(const char* text, char stop, bool include);
    int AssignLine(const char* text) { return AssignUntilChar(text, '\n', true); }

    // Cutting
    CString Left(int n) const;
    CString Mid(int start, int count) const;
    CString Right(int n) const;
    CString MidFrom(int start) const;
    void KeepLeft(int n);
    void KeepMid(int start, int count);
    void KeepRight(int n);
    void DropLeft(int n);
    void TrimLeft(char c = ' ');
    void TrimRight(char c = ' ');
    void Trim(char c = ' ');
    void CollapseSpaces();
    void MakeLower();
    void MakeUpper();
    void Replace(char first, char second);
    void ReplaceChar(char c, const char* text);  // null text removes the character
    void Tokenize(CString& out, const char* delimiters, int& position) const;

    // Conversion, from the first character of "0123456789.,-+"; 0 when none.
    int32_t ToLong() const;  // saturates to the 32-bit range
    float ToFloat() const;

    // Appends new strings to the array, which owns them (ClearStringArray).
    void Split(char separator, CPtArray& array) const;

private:
    // Makes room for a text of n characters, dropping the old text.
    bool MakeRoomFor(int n);
    void SetText(const char* text, int n);
    void AppendBytes(const char* text, int n);

    std::unique_ptr<char[]> m_pBuffer;
    int m_nCapacity = 0;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const CString& a, char b);
CString operator+(const char* a, const CString& b);

bool operator==(const CString& a, const char* b);
bool operator!=(const CString& a, const char* b);
bool operator<(const CString& a, const char* b);
bool operator<=(const CString& a, const char* b);
bool operator>(const CString& a, const char* b);
bool operator>=(const CString& a, const char* b);
bool operator==(const CString& a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator<(const CString& a, const CString& b);
bool operator<=(const CString& a, const CString& b);
bool operator>(const CString& a, const CString& b);
bool operator>=(const CString& a, const CString& b);

// Splits a C string as CString::Split does.
void SplitString(const char* text, char separator, CPtArray& array);
// Deletes every CString of the array and empties it.
void ClearStringArray(CPtArray& array);
bool StringArrayContainsNoCase(const char* text, CPtArray& array);

}  // namespace QZAPI
