/*
 * Finds members by id or folded name and converts a call's arguments before the member runs. Both
 * maps hold positions in the caller's member array, so an index from IndexOf or IndexOfName can go
 * straight to PrepareArguments, which does not check it.
 */
#include "control/automation/DispatchTable.h"

#include "base/ascii.h"

namespace qzcom {
namespace {

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = QZAPI::AsciiToLower(c);
    return folded;
}

} // namespace

DispatchTable::DispatchTable(const QZMemberInfo* members, uint32_t count)
    : m_members(members), m_count(count) {
    // emplace keeps the first entry, so of two members with the same id, or names differing only
    // in case, the earlier one is found.
    for (uint32_t i = 0; i < count; ++i) {
        m_byId.emplace(members[i].dispid, i);
        m_byName.emplace(Folded(members[i].name), i);
    }
}

std::optional<size_t> DispatchTable::IndexOf(int32_t dispid) const {
    const auto found = m_byId.find(dispid);
    if (found == m_byId.end())
        return std::nullopt;
    return found->second;
}

std::optional<size_t> DispatchTable::IndexOfName(std::string_view name) const {
    const auto found = m_byName.find(Folded(name));
    if (found == m_byName.end())
        return std::nullopt;
    return found->second;
}

QZHRESULT DispatchTable::GetIDsOfNames(const char* name, int32_t* dispid) const {
    if (name == nullptr || dispid == nullptr)
        return QZ_E_POINTER;
    const std::optional<size_t> index = IndexOfName(name);
    if (!index) {
        *dispid = -1;
        return QZ_DISP_E_UNKNOWNNAME;
    }
    *dispid = m_members[*index].dispid;
    return QZ_S_OK;
}

QZHRESULT DispatchTable::PrepareArguments(size_t index, const QZVariant* args, uint32_t argc,
                                          Variant (&converted)[kMaxParams],
                                          uint32_t* argErr) const {
    const QZMemberInfo& member = m_members[index];
    // The count must match exactly, and the second test keeps the loop within the 16 places of
    // converted.
    if (argc != member.paramCount || member.paramCount > kMaxParams)
        return QZ_DISP_E_BADPARAMCOUNT;
    if (argc > 0 && args == nullptr)
        return QZ_E_POINTER;
    for (uint32_t i = 0; i < argc; ++i) {
        // Stops at the first failure: if args[2] cannot be converted, *argErr becomes 2 and
        // converted[0] and [1] are already filled.
        const QZHRESULT hr = ChangeType(args[i], member.params[i].vt, converted[i]);
        if (QZ_FAILED(hr)) {
            if (argErr != nullptr)
                *argErr = i;
            return hr;
        }
    }
    return QZ_S_OK;
}

} // namespace qzcom
