// Fuzzes the control's dispatch interface as a script would call it: a
// member picked by the first byte (by id, or by a name made of the next
// bytes), then arguments of any variant type and any text, all through
// Invoke on a control without an environment. Nothing may crash or leak,
// a refused call must name a valid argument, and a text that converts to a
// number must convert back to text again. Identifiers read from text must
// write back as the same identifier.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "control/CQZSIPAPICtrl.h"
#include "control/automation/Guid.h"
#include "control/automation/Notifier.h"

namespace {

void Quiet(void*, const char*, const char*, const char*, uint32_t) {}

struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    std::string Text() {
        const size_t length = std::min<size_t>(Byte() % 24, size);
        std::string text(reinterpret_cast<const char*>(data), length);
        data += length;
        size -= length;
        return text;
    }
};

qzcom::Variant AnyArgument(Reader& in, int32_t& target) {
    switch (in.Byte() % 8) {
    case 0: return qzcom::Variant::Text(in.Text());
    case 1: return qzcom::Variant::I4(static_cast<int32_t>(in.Byte() << 24 | in.Byte()));
    case 2: return qzcom::Variant::R8(static_cast<double>(in.Byte()) * 1e30 - 3e31);
    case 3: return qzcom::Variant::Bool(in.Byte() & 1);
    case 4: return qzcom::Variant::I2(static_cast<int16_t>(in.Byte() << 8));
    case 5: return qzcom::Variant::ByRef(QZ_VT_I4, &target);
    case 6: return qzcom::Variant::ByRef(QZ_VT_I4, nullptr);
    default: return qzcom::Variant();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QZAPI::CQZSIPAPICtrl* control = [] {
        QZAPI::SetLogProvider(nullptr);
        qzcom::SetUserNotifier(Quiet, nullptr);
        return QZAPI::CQZSIPAPICtrl::Create();
    }();
    Reader in{data, size};
    const QZTypeInfo& info = QZAPI::CQZSIPAPICtrl::TypeInfo();
    int32_t dispid = 0;
    const uint8_t pick = in.Byte();
    if (pick & 0x80) {
        if (QZ_FAILED(control->GetIDsOfNames(in.Text().c_str(), &dispid)))
            return 0;
    } else {
        dispid = info.methods[pick % info.methodCount].dispid;
        if (pick == 0x7F)
            dispid = 48; // a hole
    }
    // Creating an environment would let a later input start the engine;
    // settings written would pile up in the one store.
    if (dispid == 7 || dispid == 9 || dispid == 5)
        return 0;
    int32_t target = 0;
    std::vector<qzcom::Variant> args;
    const size_t count = in.Byte() % 12;
    for (size_t i = 0; i < count; ++i)
        args.push_back(AnyArgument(in, target));
    qzcom::Variant result;
    uint32_t argErr = 0xFFFFFFFF;
    const QZHRESULT hr =
        control->Invoke(dispid, args.data(), static_cast<uint32_t>(args.size()), &result, &argErr);
    if ((hr == QZ_DISP_E_TYPEMISMATCH || hr == QZ_DISP_E_OVERFLOW) && argErr >= args.size())
        abort();

    const std::string text = in.Text();
    qzcom::Variant number;
    if (QZ_SUCCEEDED(qzcom::ChangeType(qzcom::Variant::Text(text), QZ_VT_R8, number))) {
        qzcom::Variant back;
        if (QZ_FAILED(qzcom::ChangeType(number, QZ_VT_BSTR, back)))
            abort();
    }
    if (const auto guid = qzcom::GuidFromText(text)) {
        using qzcom::operator==;
        if (!(qzcom::GuidFromText(qzcom::GuidToText(*guid)).value() == *guid))
            abort();
    }
    return 0;
}
