#pragma once
// Calls a C++ member function with arguments that DispatchTable has already
// converted to the member's parameter types, and stores its answer in the
// result variant as the table's result type. The parameter types come from
// the member's own signature, so a thunk needs no hand-written glue.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "control/automation/Variant.h"

namespace qzcom {
namespace thunk {

template <class T> T Arg(const Variant& v);
template <> inline int16_t Arg<int16_t>(const Variant& v) { return v.value.iVal; }
template <> inline int32_t Arg<int32_t>(const Variant& v) { return v.value.lVal; }
template <> inline int64_t Arg<int64_t>(const Variant& v) { return v.value.llVal; }
template <> inline float Arg<float>(const Variant& v) { return v.value.fltVal; }
template <> inline double Arg<double>(const Variant& v) { return v.value.dblVal; }
template <> inline bool Arg<bool>(const Variant& v) { return v.value.boolVal != 0; }
template <> inline std::string_view Arg<std::string_view>(const Variant& v) { return v.TextView(); }
template <> inline int32_t* Arg<int32_t*>(const Variant& v) { return v.value.plVal; }

inline void Store(uint16_t, bool value, Variant& out) { out = Variant::Bool(value); }
inline void Store(uint16_t, const std::string& value, Variant& out) { out = Variant::Text(value); }
inline void Store(uint16_t vt, double value, Variant& out) {
    out = vt == QZ_VT_DATE ? Variant::Date(value) : Variant::R8(value);
}
inline void Store(uint16_t, float value, Variant& out) { out = Variant::R4(value); }
inline void Store(uint16_t, int16_t value, Variant& out) { out = Variant::I2(value); }
inline void Store(uint16_t, int32_t value, Variant& out) { out = Variant::I4(value); }

template <class C, class R, class... A, size_t... I>
QZHRESULT Call(C& self, R (C::*member)(A...), const Variant* args, uint16_t resultVt,
               Variant* result, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        (self.*member)(Arg<std::decay_t<A>>(args[I])...);
        if (result != nullptr)
            result->Clear();
    } else {
        R answer = (self.*member)(Arg<std::decay_t<A>>(args[I])...);
        if (result != nullptr)
            Store(resultVt, answer, *result);
    }
    return QZ_S_OK;
}

} // namespace thunk

// The thunk form every dispatch table entry takes.
template <class C> using MemberCall = QZHRESULT (*)(C&, const Variant*, uint16_t, Variant*);

template <class C, class R, class... A>
QZHRESULT CallMember(C& self, R (C::*member)(A...), const Variant* args, uint16_t resultVt,
                     Variant* result) {
    return thunk::Call(self, member, args, resultVt, result, std::index_sequence_for<A...>{});
}

} // namespace qzcom
