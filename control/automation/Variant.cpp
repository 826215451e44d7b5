/*
 * Implements the owning variant and the conversions between variant types. ChangeType settles
 * whole-variant and by-reference cases first, then goes straight to text or BOOL, or reads the
 * source into a Number and range-checks that against the target. The Variant members keep one
 * rule: a record whose type is exactly QZ_VT_BSTR owns its text, and no two owners share one.
 * Clear, Release and the moves therefore reset the record they empty, while copies duplicate the
 * text.
 */
#include "control/automation/Variant.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "base/ascii.h"

namespace qzcom {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A whole decimal text as a number; nothing for any other text.
std::optional<double> ParseNumber(std::string_view text) {
    // from_chars skips no blanks and accepts a minus but no plus, so both are dealt with before
    // parsing.
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    int64_t whole = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
    // The whole text must be consumed: "12abc" parses as 12 but stops early, and is refused by
    // both attempts.
    if (error == std::errc() && end == text.data() + text.size())
        return static_cast<double>(whole);
    double real = 0;
    auto [realEnd, realError] = std::from_chars(text.data(), text.data() + text.size(), real);
    // from_chars also reads words such as "inf" and "nan"; the finite check keeps those from
    // counting as numbers.
    if (realError == std::errc() && realEnd == text.data() + text.size() && std::isfinite(real))
        return real;
    return std::nullopt;
}

std::string FormatReal(double value) {
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // double, regardless of locale; 64 characters are ample for that.
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

// The source as a number: integers exact, reals as they are.
struct Number {
    // Selects which of the two fields below is valid. Keeping integers apart from reals preserves
    // 64-bit values that a double would round, such as 9007199254740993.
    bool integral = true;
    int64_t whole = 0;
    double real = 0;
};

// Expects a source without the by-reference bit; ChangeType dereferences first. The caller passes
// a fresh Number, because several cases set only the field they need.
QZHRESULT ReadNumber(const QZVariant& from, Number& number) {
    switch (from.vt) {
    // The defaults of Number already stand for integer 0.
    case QZ_VT_EMPTY:
        return QZ_S_OK;
    case QZ_VT_I2:
        number.whole = from.value.iVal;
        return QZ_S_OK;
    case QZ_VT_I4:
    case QZ_VT_ERROR:
        number.whole = from.value.lVal;
        return QZ_S_OK;
    case QZ_VT_I8:
        number.whole = from.value.llVal;
        return QZ_S_OK;
    case QZ_VT_UI1:
        number.whole = from.value.bVal;
        return QZ_S_OK;
    case QZ_VT_UI2:
        number.whole = from.value.uiVal;
        return QZ_S_OK;
    case QZ_VT_UI4:
        number.whole = from.value.ulVal;
        return QZ_S_OK;
    case QZ_VT_BOOL:
        number.whole = from.value.boolVal != 0 ? -1 : 0;
        return QZ_S_OK;
    case QZ_VT_R4:
        number.integral = false;
        number.real = from.value.fltVal;
        return QZ_S_OK;
    case QZ_VT_R8:
    case QZ_VT_DATE:
        number.integral = false;
        number.real = from.value.dblVal;
        return QZ_S_OK;
    case QZ_VT_BSTR: {
        const std::string_view text = from.value.bstrVal ? from.value.bstrVal : "";
        int64_t whole = 0;
        const std::string_view trimmed = Trim(text);
        // The integer reading comes first so that long digit strings stay exact. "3.5" or "1e3"
        // stops before the end of the text and falls through to the real reading below.
        auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), whole);
        if (!trimmed.empty() && error == std::errc() && end == trimmed.data() + trimmed.size()) {
            number.whole = whole;
            return QZ_S_OK;
        }
        // Digits beyond the 64-bit range are reported as overflow here, without trying the real
        // reading.
        if (error == std::errc::result_out_of_range)
            return QZ_DISP_E_OVERFLOW;
        // An empty or blank text ends here as a type mismatch, unlike QZ_VT_EMPTY, which reads as
        // 0.
        const std::optional<double> real = ParseNumber(text);
        if (!real)
            return QZ_DISP_E_TYPEMISMATCH;
        number.integral = false;
        number.real = *real;
        return QZ_S_OK;
    }
    default:
        return QZ_DISP_E_TYPEMISMATCH;
    }
}

// Writes `out` only on success. The bounds are inclusive.
QZHRESULT ToInteger(const Number& number, int64_t low, int64_t high, int64_t& out) {
    if (number.integral) {
        if (number.whole < low || number.whole > high)
            return QZ_DISP_E_OVERFLOW;
        out = number.whole;
        return QZ_S_OK;
    }
    // The range is checked after rounding: for a 16-bit target 32767.4 becomes 32767 and fits,
    // while 32767.5 becomes 32768 and overflows. 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(number.real); // half to even
    // NaN and infinities have no integer value, and casting them would be undefined, so they count
    // as overflow.
    if (!std::isfinite(rounded) || rounded < static_cast<double>(low) ||
        rounded > static_cast<double>(high))
        return QZ_DISP_E_OVERFLOW;
    out = static_cast<int64_t>(rounded);
    return QZ_S_OK;
}

double ToReal(const Number& number) {
    return number.integral ? static_cast<double>(number.whole) : number.real;
}

// The words are tried before numbers; any other text must be numeric, so "0" is false, "2" is true
// and "yes" is a type mismatch.
QZHRESULT ToBool(const QZVariant& from, bool& out) {
    if (from.vt == QZ_VT_BSTR) {
        const std::string_view text = Trim(from.value.bstrVal ? from.value.bstrVal : "");
        if (QZAPI::EqualsNoCaseAscii(text, "true")) {
            out = true;
            return QZ_S_OK;
        }
        if (QZAPI::EqualsNoCaseAscii(text, "false")) {
            out = false;
            return QZ_S_OK;
        }
    }
    Number number;
    if (const QZHRESULT hr = ReadNumber(from, number); QZ_FAILED(hr))
        return hr;
    out = number.integral ? number.whole != 0 : number.real != 0;
    return QZ_S_OK;
}

// BOOL is handled before the numeric path, which would otherwise write "-1" for true. A date takes
// that path and comes out as its day count, not as a calendar date.
QZHRESULT ToText(const QZVariant& from, std::string& out) {
    switch (from.vt) {
    case QZ_VT_EMPTY:
        out.clear();
        return QZ_S_OK;
    case QZ_VT_BSTR:
        out = from.value.bstrVal ? from.value.bstrVal : "";
        return QZ_S_OK;
    case QZ_VT_BOOL:
        out = from.value.boolVal != 0 ? "True" : "False";
        return QZ_S_OK;
    default:
        break;
    }
    Number number;
    if (const QZHRESULT hr = ReadNumber(from, number); QZ_FAILED(hr))
        return hr;
    out = number.integral ? std::to_string(number.whole) : FormatReal(number.real);
    return QZ_S_OK;
}

// The value a by-reference variant points at, as a plain (borrowed) record.
bool Dereference(const QZVariant& from, QZVariant& plain) {
    plain = QZVariant{};
    plain.vt = static_cast<uint16_t>(from.vt & ~QZ_VT_BYREF);
    if (from.value.byref == nullptr)
        return false;
    switch (plain.vt) {
    case QZ_VT_I2: plain.value.iVal = *from.value.piVal; return true;
    case QZ_VT_I4: plain.value.lVal = *from.value.plVal; return true;
    case QZ_VT_I8: plain.value.llVal = *from.value.pllVal; return true;
    case QZ_VT_R4: plain.value.fltVal = *from.value.pfltVal; return true;
    case QZ_VT_R8:
    case QZ_VT_DATE: plain.value.dblVal = *from.value.pdblVal; return true;
    case QZ_VT_BOOL: plain.value.boolVal = *from.value.piVal; return true;
    case QZ_VT_BSTR: plain.value.bstrVal = *from.value.pbstrVal; return true;
    // The variant pointed at may itself be a reference; ChangeType then dereferences again on its
    // next pass.
    case QZ_VT_VARIANT: plain = *static_cast<const QZVariant*>(from.value.byref); return true;
    // References to other types, the unsigned ones included, are not read, and ChangeType reports
    // a type mismatch.
    default: return false;
    }
}

} // namespace

char* AllocText(std::string_view text) {
    // The extra byte holds the terminator, so even an empty text gets its own block.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void FreeText(char* text) { std::free(text); }

// The base copy duplicates the pointer too; it must be replaced at once, or both destructors would
// free the same text.
Variant::Variant(const Variant& other) : QZVariant(other) {
    if (vt == QZ_VT_BSTR)
        value.bstrVal = AllocText(other.TextView());
}

Variant::Variant(Variant&& other) noexcept : QZVariant(other) {
    // Emptying the source leaves its destructor nothing to free.
    static_cast<QZVariant&>(other) = QZVariant{};
}

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        // The duplicate is made before the old value is released, and the move assignment then
        // takes it over.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        // The old text is freed before the record is overwritten. Without the self check above,
        // this would destroy the very value being moved.
        Clear();
        // Assigning through the base type copies the bare record; assigning as Variant would call
        // this operator again.
        static_cast<QZVariant&>(*this) = other;
        static_cast<QZVariant&>(other) = QZVariant{};
    }
    return *this;
}

Variant Variant::CopyOf(const QZVariant& source) {
    Variant copy;
    static_cast<QZVariant&>(copy) = source;
    // Only an owned text is duplicated. For a by-reference source the copy points at the same
    // target.
    if (copy.vt == QZ_VT_BSTR)
        copy.value.bstrVal = AllocText(source.value.bstrVal ? source.value.bstrVal : "");
    return copy;
}

// The source's text must come from malloc, since the new owner will release it with free. Emptying
// the source leaves one owner.
Variant Variant::Adopt(QZVariant& source) {
    Variant owner;
    static_cast<QZVariant&>(owner) = source;
    source = QZVariant{};
    return owner;
}

Variant Variant::I2(int16_t v) {
    Variant out;
    out.vt = QZ_VT_I2;
    out.value.iVal = v;
    return out;
}

Variant Variant::I4(int32_t v) {
    Variant out;
    out.vt = QZ_VT_I4;
    out.value.lVal = v;
    return out;
}

Variant Variant::I8(int64_t v) {
    Variant out;
    out.vt = QZ_VT_I8;
    out.value.llVal = v;
    return out;
}

Variant Variant::R4(float v) {
    Variant out;
    out.vt = QZ_VT_R4;
    out.value.fltVal = v;
    return out;
}

Variant Variant::R8(double v) {
    Variant out;
    out.vt = QZ_VT_R8;
    out.value.dblVal = v;
    return out;
}

// Stored through `date` but read back elsewhere through `dblVal`; both are doubles in the same
// union.
Variant Variant::Date(double v) {
    Variant out;
    out.vt = QZ_VT_DATE;
    out.value.date = v;
    return out;
}

Variant Variant::Bool(bool v) {
    Variant out;
    out.vt = QZ_VT_BOOL;
    out.value.boolVal = v ? QZ_VARIANT_TRUE : QZ_VARIANT_FALSE;
    return out;
}

Variant Variant::Text(std::string_view v) {
    Variant out;
    out.vt = QZ_VT_BSTR;
    out.value.bstrVal = AllocText(v);
    return out;
}

// The target is neither copied nor owned, so it must outlive the variant and have the type given.
Variant Variant::ByRef(uint16_t type, void* target) {
    Variant out;
    out.vt = static_cast<uint16_t>(type | QZ_VT_BYREF);
    out.value.byref = target;
    return out;
}

void Variant::Clear() {
    // The exact comparison matters: a reference to a text has type 0x4008, not 8, so the caller's
    // text is left alone.
    if (vt == QZ_VT_BSTR)
        FreeText(value.bstrVal);
    static_cast<QZVariant&>(*this) = QZVariant{};
}

// The record is emptied without Clear, which would free the text just handed out.
QZVariant Variant::Release() {
    QZVariant plain = *this;
    static_cast<QZVariant&>(*this) = QZVariant{};
    return plain;
}

// The view borrows the text and is valid only until this variant is changed or destroyed. It ends
// at the first NUL, and any type other than an owned text gives "".
std::string_view Variant::TextView() const {
    return vt == QZ_VT_BSTR && value.bstrVal != nullptr ? value.bstrVal : "";
}

QZHRESULT Variant::ConvertTo(uint16_t type, Variant& out) const {
    return ChangeType(*this, type, out);
}

QZHRESULT ChangeType(const QZVariant& from, uint16_t type, Variant& out) {
    // `out` must not be the same record as `from`, because it is cleared before the source is
    // read. On every failure it stays empty.
    out.Clear();
    // Tested before dereferencing, so a reference is passed on as a reference, and NULL is
    // accepted too.
    if (type == QZ_VT_VARIANT) {
        out = Variant::CopyOf(from);
        return QZ_S_OK;
    }
    if ((type & QZ_VT_BYREF) != 0) {
        // No conversion is possible here: the callee will write through the pointer as the target
        // type, so the storage behind it must already have that type.
        if (from.vt != type || from.value.byref == nullptr)
            return QZ_DISP_E_TYPEMISMATCH;
        static_cast<QZVariant&>(out) = from; // a reference owns nothing
        return QZ_S_OK;
    }
    if ((from.vt & QZ_VT_BYREF) != 0) {
        QZVariant plain;
        if (!Dereference(from, plain))
            return QZ_DISP_E_TYPEMISMATCH;
        // Reference and target were separated above, so this pass converts a plain value. For
        // example, a reference to a variant holding the text "3", asked for as QZ_VT_I4, arrives
        // as a text and gives 3.
        return ChangeType(plain, type, out);
    }
    // Needed ahead of the switch, as the QZ_VT_EMPTY target below would otherwise accept NULL.
    if (from.vt == QZ_VT_NULL)
        return QZ_DISP_E_TYPEMISMATCH;

    int64_t whole = 0;
    Number number;
    QZHRESULT hr = QZ_S_OK;
    switch (type) {
    // Any other source is simply dropped, and the cleared `out` is the result.
    case QZ_VT_EMPTY:
        return QZ_S_OK;
    case QZ_VT_BSTR: {
        std::string text;
        if (hr = ToText(from, text); QZ_SUCCEEDED(hr))
            out = Variant::Text(text);
        return hr;
    }
    case QZ_VT_BOOL: {
        bool flag = false;
        if (hr = ToBool(from, flag); QZ_SUCCEEDED(hr))
            out = Variant::Bool(flag);
        return hr;
    }
    default:
        break;
    }
    if (hr = ReadNumber(from, number); QZ_FAILED(hr))
        return hr;
    switch (type) {
    case QZ_VT_I2:
        if (hr = ToInteger(number, INT16_MIN, INT16_MAX, whole); QZ_SUCCEEDED(hr))
            out = Variant::I2(static_cast<int16_t>(whole));
        return hr;
    case QZ_VT_I4:
        if (hr = ToInteger(number, INT32_MIN, INT32_MAX, whole); QZ_SUCCEEDED(hr))
            out = Variant::I4(static_cast<int32_t>(whole));
        return hr;
    case QZ_VT_I8:
        if (hr = ToInteger(number, INT64_MIN, INT64_MAX, whole); QZ_SUCCEEDED(hr))
            out = Variant::I8(whole);
        return hr;
    case QZ_VT_UI1:
    case QZ_VT_UI2:
    case QZ_VT_UI4: {
        const int64_t high = type == QZ_VT_UI1 ? UINT8_MAX : type == QZ_VT_UI2 ? UINT16_MAX : UINT32_MAX;
        if (hr = ToInteger(number, 0, high, whole); QZ_FAILED(hr))
            return hr;
        // The type and value are set directly, which is sound because `out` was cleared above and
        // holds no text to free.
        out.vt = type;
        if (type == QZ_VT_UI1)
            out.value.bVal = static_cast<uint8_t>(whole);
        else if (type == QZ_VT_UI2)
            out.value.uiVal = static_cast<uint16_t>(whole);
        else
            out.value.ulVal = static_cast<uint32_t>(whole);
        return QZ_S_OK;
    }
    case QZ_VT_R4: {
        const double real = ToReal(number);
        // Checked before narrowing, since a double such as 1e39 does not fit a float. An infinite
        // source is refused as well, while NaN compares false and passes through.
        if (std::fabs(real) > FLT_MAX)
            return QZ_DISP_E_OVERFLOW;
        out = Variant::R4(static_cast<float>(real));
        return QZ_S_OK;
    }
    case QZ_VT_R8:
        out = Variant::R8(ToReal(number));
        return QZ_S_OK;
    case QZ_VT_DATE:
        out = Variant::Date(ToReal(number));
        return QZ_S_OK;
    // Targets that are not supported, QZ_VT_ERROR among them, end here once the source has been
    // read as a number.
    default:
        return QZ_DISP_E_TYPEMISMATCH;
    }
}

} // namespace qzcom
