/*
 * Renders a type description record as interface-definition text, built purely by appending
 * strings. TypeInfoText lays out the library block and gets each method and event line from
 * MemberLine, which in turn asks TypeName for the result and parameter types. No state is kept
 * between calls. Names in the record are appended as C strings, so they must be non-null, and each
 * count must match the length of its array.
 */
#include "control/automation/TypeInfoText.h"

#include "control/automation/Guid.h"

namespace qzcom {

std::string TypeName(uint16_t vt) {
    const bool byRef = (vt & QZ_VT_BYREF) != 0;
    std::string name;
    // The by-reference bit is masked off so that one case serves both forms: QZ_VT_BYREF|QZ_VT_I4
    // matches the QZ_VT_I4 case and comes out as "long*".
    switch (vt & ~QZ_VT_BYREF) {
    case QZ_VT_EMPTY: name = "void"; break;
    case QZ_VT_I2: name = "short"; break;
    case QZ_VT_I4: name = "long"; break;
    case QZ_VT_I8: name = "hyper"; break;
    case QZ_VT_R4: name = "float"; break;
    case QZ_VT_R8: name = "double"; break;
    case QZ_VT_DATE: name = "DATE"; break;
    case QZ_VT_BSTR: name = "BSTR"; break;
    case QZ_VT_BOOL: name = "VARIANT_BOOL"; break;
    case QZ_VT_VARIANT: name = "VARIANT"; break;
    case QZ_VT_UI1: name = "unsigned char"; break;
    case QZ_VT_UI2: name = "unsigned short"; break;
    case QZ_VT_UI4: name = "unsigned long"; break;
    // A code with no case of its own, such as QZ_VT_ERROR, is shown as VARIANT instead of failing.
    default: name = "VARIANT"; break;
    }
    return byRef ? name + "*" : name;
}

std::string MemberLine(const QZMemberInfo& member) {
    std::string line = "[id(" + std::to_string(member.dispid) + ")] " +
                       TypeName(member.returnVt) + " " + member.name + "(";
    for (uint16_t i = 0; i < member.paramCount; ++i) {
        if (i > 0)
            line += ", ";
        line += TypeName(member.params[i].vt) + " " + member.params[i].name;
    }
    return line + ");";
}

std::string TypeInfoText(const QZTypeInfo& info, const char* coclassName, const QZGuid& classId) {
    const std::string version =
        std::to_string(info.versionMajor) + "." + std::to_string(info.versionMinor);
    std::string text;
    text += "[uuid(" + GuidToText(info.libraryId) + "), version(" + version + "), lcid(" +
            std::to_string(info.lcid) + ")]\n";
    text += std::string("library ") + info.libraryName + " {\n";
    text += "  [uuid(" + GuidToText(info.interfaceId) + ")]\n";
    text += std::string("  dispinterface ") + info.interfaceName + " {\n  methods:\n";
    // Members are printed in array order, so the text is sorted by dispatch id only because the
    // arrays are.
    for (uint32_t i = 0; i < info.methodCount; ++i)
        text += "    " + MemberLine(info.methods[i]) + "\n";
    text += "  };\n";
    text += "  [uuid(" + GuidToText(info.eventInterfaceId) + ")]\n";
    text += std::string("  dispinterface ") + info.eventInterfaceName + " {\n  methods:\n";
    for (uint32_t i = 0; i < info.eventCount; ++i)
        text += "    " + MemberLine(info.events[i]) + "\n";
    text += "  };\n";
    text += "  [uuid(" + GuidToText(classId) + "), control]\n";
    text += std::string("  coclass ") + coclassName + " {\n";
    // The class refers by name to the two dispinterfaces declared above; "source" marks the one
    // whose calls the class sends out.
    text += std::string("    [default] dispinterface ") + info.interfaceName + ";\n";
    text += std::string("    [default, source] dispinterface ") + info.eventInterfaceName + ";\n";
    text += "  };\n};\n";
    return text;
}

} // namespace qzcom
