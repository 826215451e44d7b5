#pragma once
// The type description as text, in the interface-definition style that
// desktops use for type libraries: one line per method and event with its
// dispatch id, result type, name and parameters. Written at registration
// beside the type library entry, so tools and people can read the interface
// without loading the module.
#include <string>

#include "control/automation/qzcom.h"

namespace qzcom {

// "long", "BSTR", "VARIANT_BOOL", "long*" and so on; "void" for VT_EMPTY.
std::string TypeName(uint16_t vt);
// "[id(11)] void SendMake(long ChanID, BSTR sCallee, BSTR sCaller);"
std::string MemberLine(const QZMemberInfo& member);
// The whole library: the dispatch interface, the event interface and the
// class that offers them. coclassName names the class, classId its id.
std::string TypeInfoText(const QZTypeInfo& info, const char* coclassName, const QZGuid& classId);

} // namespace qzcom
