#pragma once
// The owning form of QZVariant: copies duplicate texts, destruction frees
// them. It adds no members, so an array of Variant is an array of QZVariant
// and the argument arrays of Invoke can be read as either.
#include <cstdint>
#include <string>
#include <string_view>

#include "control/automation/qzcom.h"

namespace qzcom {

// A text for a variant: malloc'ed UTF-8, NUL-terminated; null only when
// memory ran out. FreeText takes null.
char* AllocText(std::string_view text);
void FreeText(char* text);

class Variant : public QZVariant {
  public:
    Variant() : QZVariant{} {}
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant() { Clear(); }

    // Copies of a plain record (its text duplicated), or takes it over.
    static Variant CopyOf(const QZVariant& value);
    static Variant Adopt(QZVariant& value);

    static Variant I2(int16_t v);
    static Variant I4(int32_t v);
    static Variant I8(int64_t v);
    static Variant R4(float v);
    static Variant R8(double v);
    static Variant Date(double v);
    static Variant Bool(bool v);
    static Variant Text(std::string_view v);
    // A reference to a value of type vt that the callee may write.
    static Variant ByRef(uint16_t vt, void* target);

    // Frees the text and leaves VT_EMPTY.
    void Clear();
    // Hands the record over to a plain QZVariant (which then owns the text).
    QZVariant Release();

    uint16_t Type() const { return vt; }
    // The value read as its own type; the caller checks Type() first.
    std::string_view TextView() const;

    // The value converted to the type (see ChangeType).
    QZHRESULT ConvertTo(uint16_t type, Variant& out) const;
};

// The automation conversions a dispatch call needs:
// - numbers to numbers with range checks (QZ_DISP_E_OVERFLOW); reals go to
//   integers rounded half to even;
// - decimal texts to numbers, read without the locale, blanks around allowed
//   ("3" reads 3, "abc" is QZ_DISP_E_TYPEMISMATCH); "true"/"false" to BOOL;
// - BOOL to -1 or 0 and numbers to BOOL as non-zero; numbers to decimal text;
// - EMPTY to 0, FALSE or ""; NULL to nothing (QZ_DISP_E_TYPEMISMATCH);
// - a by-reference source is read through its pointer; a by-reference
//   target takes only a source of exactly that type; VT_VARIANT takes any.
QZHRESULT ChangeType(const QZVariant& from, uint16_t type, Variant& out);

} // namespace qzcom
