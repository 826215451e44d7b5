// The automation conversions a dispatch call makes of its arguments: one
// table of source values and target types with the expected outcome, plus
// the ownership of texts across copies and hand-overs.
#include <gtest/gtest.h>

#include <cstring>

#include "control/automation/Variant.h"

namespace {

using qzcom::Variant;

// The marker keeps a failed conversion apart from a successful one to an empty text. The result is
// copied into a string because the view points into a local that dies on return.
std::string AsText(const Variant& v) {
    Variant text;
    if (QZ_FAILED(qzcom::ChangeType(v, QZ_VT_BSTR, text)))
        return "<fail>";
    return std::string(text.TextView());
}

TEST(Variant, ConversionsFollowTheAutomationRules) {
    struct Case {
        const char* what;
        Variant from;
        uint16_t to;
        QZHRESULT result;
        // Compared only when the result is QZ_S_OK; failing cases leave it empty.
        std::string value; // the converted value as text
    };
    // Declared before the table because the by-reference case keeps its address; reading through
    // it gives "0".
    int32_t target = 0;
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. 99999999999 fits 64 bits
    // but exceeds the long limit of 2147483647, and the 20-digit text exceeds 64 bits too; both
    // count as overflow, not as a mismatch. A short ends at 32767, so 40000 fails. True becomes
    // -1, and an empty variant becomes 0 although an empty text is refused.
    const Case cases[] = {
        {"decimal text to long", Variant::Text(" 3 "), QZ_VT_I4, QZ_S_OK, "3"},
        {"negative text to long", Variant::Text("-17"), QZ_VT_I4, QZ_S_OK, "-17"},
        {"word to long", Variant::Text("abc"), QZ_VT_I4, QZ_DISP_E_TYPEMISMATCH, ""},
        {"empty text to long", Variant::Text(""), QZ_VT_I4, QZ_DISP_E_TYPEMISMATCH, ""},
        {"digits then letters", Variant::Text("12abc"), QZ_VT_I4, QZ_DISP_E_TYPEMISMATCH, ""},
        {"real text rounds half to even", Variant::Text("2.5"), QZ_VT_I4, QZ_S_OK, "2"},
        {"text beyond long", Variant::Text("99999999999"), QZ_VT_I4, QZ_DISP_E_OVERFLOW, ""},
        {"text beyond 64 bits", Variant::Text("99999999999999999999"), QZ_VT_I4,
         QZ_DISP_E_OVERFLOW, ""},
        {"long to short in range", Variant::I4(-32768), QZ_VT_I2, QZ_S_OK, "-32768"},
        {"long to short overflow", Variant::I4(40000), QZ_VT_I2, QZ_DISP_E_OVERFLOW, ""},
        {"real rounds half to even", Variant::R8(3.5), QZ_VT_I4, QZ_S_OK, "4"},
        {"real beyond long", Variant::R8(1e12), QZ_VT_I4, QZ_DISP_E_OVERFLOW, ""},
        {"bool true to long", Variant::Bool(true), QZ_VT_I4, QZ_S_OK, "-1"},
        {"long to bool", Variant::I4(2), QZ_VT_BOOL, QZ_S_OK, "True"},
        {"zero to bool", Variant::I4(0), QZ_VT_BOOL, QZ_S_OK, "False"},
        {"word true to bool", Variant::Text("TRUE"), QZ_VT_BOOL, QZ_S_OK, "True"},
        {"number text to bool", Variant::Text("0"), QZ_VT_BOOL, QZ_S_OK, "False"},
        {"long to text", Variant::I4(-5), QZ_VT_BSTR, QZ_S_OK, "-5"},
        {"real to text, no locale", Variant::R8(0.5), QZ_VT_BSTR, QZ_S_OK, "0.5"},
        {"empty to long", Variant(), QZ_VT_I4, QZ_S_OK, "0"},
        {"empty to text", Variant(), QZ_VT_BSTR, QZ_S_OK, ""},
        {"real to float overflow", Variant::R8(1e300), QZ_VT_R4, QZ_DISP_E_OVERFLOW, ""},
        {"text to double", Variant::Text("0.25"), QZ_VT_R8, QZ_S_OK, "0.25"},
        {"long to by-ref long", Variant::I4(1), QZ_VT_I4 | QZ_VT_BYREF, QZ_DISP_E_TYPEMISMATCH,
         ""},
        {"by-ref long read through", Variant::ByRef(QZ_VT_I4, &target), QZ_VT_BSTR, QZ_S_OK, "0"},
        {"null by-ref", Variant::ByRef(QZ_VT_I4, nullptr), QZ_VT_I4, QZ_DISP_E_TYPEMISMATCH, ""},
    };
    for (const Case& c : cases) {
        Variant out;
        EXPECT_EQ(qzcom::ChangeType(c.from, c.to, out), c.result) << c.what;
        if (c.result == QZ_S_OK) {
            // The text alone cannot prove the conversion: a long 3 and the text "3" read the same,
            // so the type is checked too.
            EXPECT_EQ(out.Type(), c.to) << c.what;
            EXPECT_EQ(AsText(out), c.value) << c.what;
        }
    }
    // Null is not the same as empty: an empty variant converts to 0, a null one is refused.
    Variant null;
    null.vt = QZ_VT_NULL;
    Variant out;
    EXPECT_EQ(qzcom::ChangeType(null, QZ_VT_I4, out), QZ_DISP_E_TYPEMISMATCH);
}

TEST(Variant, TextsAreOwnedOnceAcrossCopiesAndHandOvers) {
    Variant original = Variant::Text("sip:bob@192.0.2.5");
    Variant copy = original;
    // The copy must have its own buffer. With a shared one both destructors would free the same
    // memory, so the test stops here if the pointers match.
    ASSERT_NE(copy.value.bstrVal, original.value.bstrVal);
    EXPECT_EQ(copy.TextView(), "sip:bob@192.0.2.5");

    // The move takes the buffer over and leaves the source empty, so the source's destructor has
    // nothing to free.
    Variant moved = std::move(copy);
    EXPECT_EQ(copy.Type(), QZ_VT_EMPTY);
    EXPECT_EQ(moved.TextView(), "sip:bob@192.0.2.5");

    // Released to a plain record, the host frees it with free().
    QZVariant plain = moved.Release();
    // Release gives up ownership: if the variant still held the text, its destructor would free it
    // a second time after the call to free below.
    EXPECT_EQ(moved.Type(), QZ_VT_EMPTY);
    EXPECT_STREQ(plain.value.bstrVal, "sip:bob@192.0.2.5");
    std::free(plain.value.bstrVal);

    QZVariant hostOwned{};
    hostOwned.vt = QZ_VT_BSTR;
    hostOwned.value.bstrVal = qzcom::AllocText("adopted");
    // Adopt empties the record it is given, so the text again has a single owner and the host must
    // not free it.
    Variant adopted = Variant::Adopt(hostOwned);
    EXPECT_EQ(hostOwned.vt, QZ_VT_EMPTY);
    EXPECT_EQ(adopted.TextView(), "adopted");

    // Arrays of Variant are passed to Invoke where a pointer to QZVariant is expected, and the
    // callee steps through them by index. That works only while Variant adds no field and no
    // virtual function.
    static_assert(sizeof(Variant) == sizeof(QZVariant) && sizeof(QZVariant) == 16);
}

} // namespace
