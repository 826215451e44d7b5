// QZAPI::CString: capacity steps, the no-buffer state, cuts at their bounds,
// searches, the number scans and the 1023-character format limit.

#include "base/CString.h"

#include "base/CPtArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QZAPI::CString;

namespace {

TEST(CString, CapacityStartsAtEightAndDoubles) {
    CString s;
    EXPECT_EQ(s.GetCapacity(), 0);
    // Ten characters and the terminator need 11 bytes, so 8 doubles to 16. Six more make 17 bytes
    // with the terminator, which doubles it to 32. The later short text does not shrink the
    // buffer.
    s.Assign("0123456789");
    EXPECT_EQ(s.GetCapacity(), 16);
    s.Append("abcdef");
    EXPECT_EQ(s.GetCapacity(), 32);
    EXPECT_STREQ(s.GetString(), "0123456789abcdef");
    s.Assign("xyz");
    EXPECT_EQ(s.GetCapacity(), 32);
    EXPECT_STREQ(s.GetString(), "xyz");
}

TEST(CString, NeverUsedStringHasNoBuffer) {
    CString never;
    EXPECT_EQ(never.GetLength(), 0);
    EXPECT_TRUE(never.IsEmpty());
    EXPECT_STREQ(never.GetString(), "");
    EXPECT_EQ(never.GetBuffer(), nullptr);
    EXPECT_EQ(never.GetPtr(0), nullptr);
    // A string without a buffer equals nothing through Equals, not even an empty text, while the
    // operators treat it as one. Code that switches between the two forms changes its answer for a
    // string never assigned.
    EXPECT_FALSE(never.Equals(""));
    EXPECT_FALSE(never.EqualsNoCase(""));
    EXPECT_TRUE(never == "");  // the operators compare as ""

    CString used("x");
    used.Assign(nullptr);  // empties, keeps the buffer
    EXPECT_TRUE(used.Equals(""));
    // Null is never equal, even to a string that has been emptied.
    EXPECT_FALSE(used.Equals(nullptr));
}

TEST(CString, CutsAtTheirBounds) {
    const CString abc("abc");
    // Left and Right differ when asked for too much: Left(10) gives the whole of "abc", while
    // Right(10) gives nothing. Mid cuts a count that is too long but answers a start outside the
    // text with an empty string.
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {abc.Mid(5, 3), ""},   {abc.Mid(1, 10), "bc"}, {abc.Mid(-1, 2), ""}, {abc.Mid(1, 0), ""},
        {abc.Left(10), "abc"}, {abc.Left(0), ""},      {abc.Left(2), "ab"},  {abc.Right(10), ""},
        {abc.Right(3), "abc"}, {abc.Right(1), "c"},    {abc.MidFrom(1), "bc"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.got.GetString(), c.want);

    // The edits work in place and each starts from the last result: "world", "rld", "ld", "l".
    CString s("hello world");
    s.KeepMid(6, 100);
    EXPECT_STREQ(s.GetString(), "world");
    s.DropLeft(2);
    EXPECT_STREQ(s.GetString(), "rld");
    s.KeepRight(2);
    EXPECT_STREQ(s.GetString(), "ld");
    s.KeepLeft(1);
    EXPECT_STREQ(s.GetString(), "l");
    // Dropping more than there is leaves an empty string that still has its buffer, which is why
    // Equals matches here.
    s.DropLeft(5);
    EXPECT_TRUE(s.Equals(""));
}

TEST(CString, SearchesAnswerIndexOrMinusOne) {
    // The indices below count from here: SIP starts at 5, the slashes are at 8 and 12, and the b
    // of branch is at 22.
    const CString s("Via: SIP/2.0/UDP host;branch=z9");
    EXPECT_EQ(s.Find("SIP"), 5);
    EXPECT_EQ(s.Find("SIP", 6), -1);
    EXPECT_EQ(s.Find(nullptr), -1);
    EXPECT_EQ(s.Find("V", s.GetLength()), -1);
    EXPECT_EQ(s.FindChar('/'), 8);
    EXPECT_EQ(s.ReverseFind('/'), 12);
    // The second argument is where the search may begin, not where it ends: no slash lies at or
    // after 13, so the one at 12 is not found.
    EXPECT_EQ(s.ReverseFind('/', 13), -1);
    EXPECT_EQ(s.FindNoCase("sip/2.0"), 5);
    EXPECT_EQ(s.FindNoCase(nullptr), -1);
    EXPECT_EQ(s.FindCharNoCase('b'), 22);
    // With no buffer even the empty text is not found.
    EXPECT_EQ(CString().Find(""), -1);
}

TEST(CString, CompareAndOperators) {
    const CString s("abc");
    // The answers are exactly -1, 0 and 1, not a mere difference in sign as strcmp allows.
    EXPECT_EQ(s.Compare("abd"), -1);
    EXPECT_EQ(s.Compare("abc"), 0);
    EXPECT_EQ(s.Compare("ab"), 1);
    EXPECT_EQ(s.Compare(nullptr), 1);
    // The third argument is the start within the string's own text: from index 1 on, "abc" reads
    // "bc". In the next case the start lies past the end, which ranks below any text.
    EXPECT_EQ(s.Compare("bc", 0, 1), 0);
    EXPECT_EQ(s.Compare("x", 0, 4), -1);
    // The second argument limits the comparison to two characters, so the X is never reached.
    EXPECT_EQ(s.Compare("abX", 2), 0);
    EXPECT_TRUE(s < "abd");
    EXPECT_TRUE(s >= CString("abc"));
    EXPECT_TRUE(s != "ABC");
    EXPECT_TRUE(s.EqualsNoCase("ABC"));
}

TEST(CString, NumberScansStartAtTheFirstNumberCharacter) {
    // The scan skips to the first digit, sign or point and converts from there without trying
    // again: "- 5" starts at the minus, meets a blank and gives 0. Values outside 32 bits are held
    // at the nearest limit. The minimum is written as a subtraction because 2147483648 alone does
    // not fit an int.
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {
        {"port 5060x", 5060},      {"no digits here", 0},   {"", 0},
        {"x-42", -42},             {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
        {"+7", 7},                 {"- 5", 0},              {".5", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CString(c.text).ToLong(), c.want) << c.text;
    EXPECT_FLOAT_EQ(CString("-1.5abc").ToFloat(), -1.5f);
    EXPECT_FLOAT_EQ(CString("gain +2.25").ToFloat(), 2.25f);
    EXPECT_FLOAT_EQ(CString("none").ToFloat(), 0.0f);
}

TEST(CString, FormatKeepsAtMost1023Characters) {
    CString s;
    const std::string big(2000, 'a');
    // The result is the length kept, not the 2000 that snprintf would report, so a cut cannot be
    // told from the return value alone.
    EXPECT_EQ(s.Format("%s", big.c_str()), 1023);
    EXPECT_EQ(s.GetLength(), 1023);
    s.Format("%d-%s", 7, "x");
    EXPECT_STREQ(s.GetString(), "7-x");
    // The first argument caps the appended part only; the three characters already there do not
    // count.
    EXPECT_EQ(s.AppendFormat(3, "%s", "abcdef"), 3);
    EXPECT_STREQ(s.GetString(), "7-xabc");
}

TEST(CString, AssignUntilCharAndLines) {
    CString s("previous");
    // An empty or null source answers 0 and leaves the old text, so a caller must check the result
    // before using the string.
    EXPECT_EQ(s.AssignUntilChar("", ';', false), 0);
    EXPECT_EQ(s.AssignUntilChar(nullptr, ';', false), 0);
    EXPECT_STREQ(s.GetString(), "previous");
    EXPECT_EQ(s.AssignUntilChar("a;b", ';', false), 1);
    EXPECT_STREQ(s.GetString(), "a");
    // With true the delimiter is taken along and counted, giving 2 instead of 1.
    EXPECT_EQ(s.AssignUntilChar("a;b", ';', true), 2);
    EXPECT_STREQ(s.GetString(), "a;");
    EXPECT_EQ(s.AssignLine("one\ntwo"), 4);
    EXPECT_STREQ(s.GetString(), "one\n");
    // Without a newline the whole text counts as the line.
    EXPECT_EQ(s.AssignLine("last"), 4);
}

TEST(CString, AppendingAndBuilding) {
    CString s;
    // Appending nothing allocates nothing.
    s.Append("");
    EXPECT_EQ(s.GetBuffer(), nullptr);
    s += "ab";
    s += 'c';
    s += CString("de");
    EXPECT_STREQ(s.GetString(), "abcde");
    // Five characters fit in 8 bytes, but ten need 16, so the buffer grows while the argument
    // points into it. The old text must stay readable until it has been copied.
    s.Append(s.GetString());  // appending its own text
    EXPECT_STREQ(s.GetString(), "abcdeabcde");
    EXPECT_STREQ(("<" + CString("x") + '>' + CString("!")).GetString(), "<x>!");
}

TEST(CString, InPlaceEdits) {
    CString s("  a  b   c  ");
    // Removes the blanks at both ends too, besides reducing each inner run to one.
    s.CollapseSpaces();
    EXPECT_STREQ(s.GetString(), "a b c");
    s.Replace(' ', '_');
    EXPECT_STREQ(s.GetString(), "a_b_c");
    s.ReplaceChar('_', "--");
    EXPECT_STREQ(s.GetString(), "a--b--c");
    // A null replacement deletes the character, so the text gets shorter.
    s.ReplaceChar('-', nullptr);
    EXPECT_STREQ(s.GetString(), "abc");
    s.MakeUpper();
    EXPECT_STREQ(s.GetString(), "ABC");
    CString t("xxhixx");
    t.Trim('x');
    EXPECT_STREQ(t.GetString(), "hi");
    t.SetAt(0, 'H');
    // Writing beyond the end is ignored and does not lengthen the text; reading there gives a zero
    // character.
    t.SetAt(9, '!');
    EXPECT_STREQ(t.GetString(), "Hi");
    EXPECT_EQ(t.GetAt(5), '\0');
}

TEST(CString, TokenizeWalksTheText) {
    const CString s("a,b,,c");
    CString piece;
    int pos = 0;
    std::string seen;
    // The call moves pos forward itself, past the piece and its delimiter: 0, 2, 4, 5 and then 6,
    // the length. The two commas in a row give an empty piece, so an empty piece does not mean the
    // end; only pos does.
    while (pos < s.GetLength()) {
        s.Tokenize(piece, ",", pos);
        seen += std::string("[") + piece.GetString() + "]";
    }
    EXPECT_EQ(seen, "[a][b][][c]");
    // A call at the end empties the piece and leaves pos where it is.
    s.Tokenize(piece, ",", pos);
    EXPECT_TRUE(piece.IsEmpty());
    EXPECT_EQ(pos, s.GetLength());
}

TEST(CString, CopiesAndMovesOwnTheirText) {
    CString a("text");
    CString b(a);
    // Changing the copy must not show in the source, so each string has its own buffer.
    b.SetAt(0, 'n');
    EXPECT_STREQ(a.GetString(), "text");
    CString c(std::move(b));
    EXPECT_STREQ(c.GetString(), "next");
    a = c;
    EXPECT_STREQ(a.GetString(), "next");
    CString& alias = a;
    // Self-assignment must not release the buffer before its text has been read.
    a = alias;
    EXPECT_STREQ(a.GetString(), "next");
    EXPECT_TRUE(a.Reserve(100));
    // 100 characters do not fit in 64 bytes, so doubling from 8 goes on to 128; the text survives
    // the move.
    EXPECT_EQ(a.GetCapacity(), 128);
    EXPECT_STREQ(a.GetString(), "next");
}

}  // namespace

// Split and the string arrays.

namespace {

// The array stores untyped pointers, so this cast is right only for arrays filled with CString
// objects. The result holds copies and stays valid after the array is cleared.
std::vector<std::string> Pieces(QZAPI::CPtArray& array) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < array.GetCount(); ++i)
        out.push_back(static_cast<CString*>(array.GetAt(i))->GetString());
    return out;
}

TEST(CStringArray, SplitKeepsInnerEmptyPiecesDropsAFinalOne) {
    QZAPI::CPtArray array(false);
    // The empty piece between the two commas is kept; the one after the last comma is not.
    CString("a,,b,").Split(',', array);
    EXPECT_EQ(Pieces(array), (std::vector<std::string>{"a", "", "b"}));
    QZAPI::ClearStringArray(array);
    EXPECT_EQ(array.GetCount(), 0);

    // Here the leading, doubled and trailing blanks give no empty pieces, unlike the comma split
    // above.
    QZAPI::SplitString("  alpha   beta ", ' ', array);
    EXPECT_EQ(Pieces(array), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(QZAPI::StringArrayContainsNoCase("BETA", array));
    EXPECT_FALSE(QZAPI::StringArrayContainsNoCase("gamma", array));
    QZAPI::ClearStringArray(array);

    // Splitting a string that never had a buffer adds no piece at all.
    CString().Split(',', array);
    EXPECT_EQ(array.GetCount(), 0);
}

}  // namespace
