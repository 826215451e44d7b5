// Splitting texts into arrays of QZAPI::CString, and the arrays' clean-up.
// The array owns the strings it receives; ClearStringArray deletes them.

#include <cstring>
#include <memory>

#include "base/CPtArray.h"
#include "base/CString.h"

namespace QZAPI {
namespace {

void AddPiece(CPtArray& array, const char* text, size_t n) {
    auto piece = std::make_unique<CString>();
    // Assign reads up to a terminator, and text usually runs on past n into the following pieces,
    // so the temporary supplies one.
    piece->Assign(std::string(text, n).c_str());
    // The array takes ownership only when Add answers an index; otherwise piece deletes the
    // string.
    if (array.Add(piece.get()) >= 0)
        piece.release();
}

}  // namespace

void CString::Split(char separator, CPtArray& array) const {
    if (IsEmpty())
        return;
    CString copy(*this);
    copy.CollapseSpaces();
    const char* from = copy.GetString();
    // Empty pieces between separators are kept but a trailing one is not: "a;;b;" split at ';'
    // adds "a", "" and "b". A '\0' separator adds the whole text as one piece.
    while (const char* hit = separator != '\0' ? strchr(from, separator) : nullptr) {
        AddPiece(array, from, static_cast<size_t>(hit - from));
        from = hit + 1;
    }
    if (*from != '\0')
        AddPiece(array, from, strlen(from));
}

void SplitString(const char* text, char separator, CPtArray& array) {
    CString(text).Split(separator, array);
}

void ClearStringArray(CPtArray& array) {
    array.Lock();
    // Going down from the end, a removal leaves the indexes still to be visited unchanged.
    for (int32_t i = array.GetCount() - 1; i >= 0; --i)
        delete static_cast<CString*>(array.RemoveAt(i));
    array.Unlock();
}

bool StringArrayContainsNoCase(const char* text, CPtArray& array) {
    if (!text)
        return false;
    array.Lock();
    bool found = false;
    for (int32_t i = 0, n = array.GetCount(); i < n && !found; ++i) {
        const auto* element = static_cast<const CString*>(array.GetAt(i));
        found = element && element->EqualsNoCase(text);
    }
    array.Unlock();
    return found;
}

}  // namespace QZAPI
