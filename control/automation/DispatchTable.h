#pragma once
// The lookup side of a dispatch interface: members by dispatch id and by
// name (ASCII case ignored, as automation clients expect), and the checks
// and conversions of a call's arguments before the member runs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "control/automation/Variant.h"
#include "control/automation/qzcom.h"

namespace qzcom {

// The most parameters a member of our interfaces takes.
inline constexpr size_t kMaxParams = 16;

class DispatchTable {
  public:
    // The members stay owned by the caller and must outlive the table.
    DispatchTable(const QZMemberInfo* members, uint32_t count);

    const QZMemberInfo* Members() const { return m_members; }
    uint32_t Count() const { return m_count; }

    // The member's position in the list.
    std::optional<size_t> IndexOf(int32_t dispid) const;
    std::optional<size_t> IndexOfName(std::string_view name) const;

    // QZ_DISP_E_UNKNOWNNAME for a name not in the list.
    QZHRESULT GetIDsOfNames(const char* name, int32_t* dispid) const;

    // Checks the count (QZ_DISP_E_BADPARAMCOUNT) and converts every argument
    // to its parameter's type into `converted` (QZ_DISP_E_TYPEMISMATCH or
    // QZ_DISP_E_OVERFLOW, the failing index in *argErr when given).
    QZHRESULT PrepareArguments(size_t index, const QZVariant* args, uint32_t argc,
                               Variant (&converted)[kMaxParams], uint32_t* argErr) const;

  private:
    const QZMemberInfo* m_members;
    uint32_t m_count;
    std::unordered_map<int32_t, size_t> m_byId;
    std::unordered_map<std::string, size_t> m_byName; // lower-case names
};

} // namespace qzcom
