/*
 * Gives out class objects for the control and its property page, and writes or removes their
 * entries in a registration store. Registering writes the type library, then the classes, then the
 * categories, and stops at the first failure. Small helpers build the entry paths for both
 * registering and unregistering, so a path changed in one place stays the same for both.
 */
#include "control/QZSIPCtrlModule.h"

#include <cstdio>

#include "control/CQZSIPAPICtrl.h"
#include "control/CQZSIPAPIPropPage.h"
#include "control/automation/ClassFactory.h"
#include "control/automation/Guid.h"
#include "control/automation/ModuleLock.h"
#include "control/automation/RegistrationStore.h"
#include "control/automation/TypeInfoText.h"
#include "control/qzsipctrl_ids.h"

namespace QZAPI {
namespace {

using qzcom::GuidToText;
using qzcom::RegistrationStore;

// Category descriptions are kept to 127 characters.
constexpr size_t kMaxCategoryText = 127;

// The cast names IQZDispatch as the base through which the control becomes an IQZUnknown.
IQZUnknown* NewControl() { return static_cast<IQZDispatch*>(CQZSIPAPICtrl::Create()); }

// The new page's single reference passes to the caller.
IQZUnknown* NewPropPage() { return CQZSIPAPIPropPage::Create(); }

std::string ClassFolder(const QZGuid& clsid) { return "CLSID/" + GuidToText(clsid); }

std::string ProgIdEntry(const char* progId) { return std::string("ProgID/") + progId + ".reg"; }

std::string CategoryEntry(const QZGuid& catid) {
    return "Component Categories/" + GuidToText(catid) + "/409.reg";
}

std::string ImplementedEntry(const QZGuid& catid) {
    return "ImplementedCategories/" + GuidToText(kCLSID_QZSIPAPICtrl) + "/" + GuidToText(catid) +
           ".reg";
}

// Sixteen bytes are enough: "0x", up to eight hex digits for a 32-bit value and the closing null
// take eleven. A value of 42 would give "0x2A".
std::string MiscStatusText() {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", kControlMiscStatus);
    return text;
}

bool RegisterTypeLibrary(RegistrationStore& store, const std::string& library) {
    const QZTypeInfo& info = CQZSIPAPICtrl::TypeInfo();
    // The "Text" value names the file that TypeLibraryTextEntry places in the same folder, so the
    // two names must change together. If the record cannot be written, the text is not attempted.
    return store.WriteValues(TypeLibraryEntry(), {{"Name", kTypeLibName},
                                                  {"Version", "1.0"},
                                                  {"Lcid", std::to_string(kTypeLibLcid)},
                                                  {"Library", library},
                                                  {"Text", "QZSIPCTRLLib.idl.txt"}}) &&
           store.WriteText(TypeLibraryTextEntry(),
                           qzcom::TypeInfoText(info, kCoClassName, kCLSID_QZSIPAPICtrl));
}

bool RegisterClasses(RegistrationStore& store, const std::string& library) {
    // Each class is written before the ProgID entry that points back to it. The control's
    // "PropertyPages" value holds the CLSID that the third write registers. The first failed write
    // skips the rest.
    return store.WriteValues(ControlClassEntry(),
                             {{"ProgID", kControlProgID},
                              {"TypeName", kControlTypeName},
                              {"Library", library},
                              {"ThreadingModel", "Apartment"},
                              {"MiscStatus", MiscStatusText()},
                              {"ToolboxBitmap", "1"},
                              {"TypeLib", GuidToText(kLIBID_QZSIPCTRLLib)},
                              {"Version", "1.0"},
                              {"PropertyPages", GuidToText(kCLSID_QZSIPAPIPropPage)},
                              {"Control", "1"}}) &&
           store.WriteValues(ProgIdEntry(kControlProgID),
                             {{"CLSID", GuidToText(kCLSID_QZSIPAPICtrl)}}) &&
           store.WriteValues(ClassFolder(kCLSID_QZSIPAPIPropPage) + "/class.reg",
                             {{"ProgID", kPropPageProgID},
                              {"TypeName", kPropPageTypeName},
                              {"Library", library},
                              {"ThreadingModel", "Apartment"}}) &&
           store.WriteValues(ProgIdEntry(kPropPageProgID),
                             {{"CLSID", GuidToText(kCLSID_QZSIPAPIPropPage)}});
}

bool RegisterCategories(RegistrationStore& store) {
    // Holds the category ids by reference, so they must outlive the array.
    const struct {
        const QZGuid& catid;
        std::string description;
    } categories[] = {
        {kCATID_SafeForScripting, "Controls that are safely scriptable"},
        {kCATID_SafeForInitializing, "Controls safely initializable from persistent data"},
    };
    for (const auto& category : categories) {
        // A shorter text is kept whole: the first one has 35 characters and passes unchanged.
        const std::string description = category.description.substr(0, kMaxCategoryText);
        // Each category needs two entries, one describing it and one listing the control under it.
        // A failure ends the loop, leaving later categories unwritten.
        if (!store.WriteValues(CategoryEntry(category.catid), {{"Description", description}}) ||
            !store.WriteValues(ImplementedEntry(category.catid),
                               {{"Category", GuidToText(category.catid)}}))
            return false;
    }
    return true;
}

} // namespace

// Lies in the class folder that UnregisterControlModule removes whole.
std::string ControlClassEntry() { return ClassFolder(kCLSID_QZSIPAPICtrl) + "/class.reg"; }

// Shares the "/1.0" folder with the text entry, so removing that folder takes both.
std::string TypeLibraryEntry() {
    return "TypeLib/" + GuidToText(kLIBID_QZSIPCTRLLib) + "/1.0/typelib.reg";
}

std::string TypeLibraryTextEntry() {
    return "TypeLib/" + GuidToText(kLIBID_QZSIPCTRLLib) + "/1.0/QZSIPCTRLLib.idl.txt";
}

// Clears the result before checking the class id, so a caller with a valid out pointer finds null
// there after a null or unknown class id. The factory gets a creator function, not a finished
// object.
QZHRESULT GetControlClassObject(const QZGuid* clsid, const QZGuid* iid, void** out) {
    if (out == nullptr)
        return QZ_E_POINTER;
    *out = nullptr;
    using qzcom::operator==;
    if (clsid == nullptr)
        return QZ_E_INVALIDARG;
    if (*clsid == kCLSID_QZSIPAPICtrl)
        return qzcom::GetFactoryObject(NewControl, iid, out);
    if (*clsid == kCLSID_QZSIPAPIPropPage)
        return qzcom::GetFactoryObject(NewPropPage, iid, out);
    return QZ_CLASS_E_CLASSNOTAVAILABLE;
}

// Compare the answer with QZ_S_OK: a module still in use gives QZ_S_FALSE, which is not a failure
// code.
QZHRESULT CanUnloadControlModule() {
    return qzcom::ModuleLockCount() == 0 ? QZ_S_OK : QZ_S_FALSE;
}

QZHRESULT RegisterControlModule(const std::string& root, const std::string& library) {
    std::optional<RegistrationStore> store = RegistrationStore::Open(root, true);
    // The library path must be absolute: "/opt/ctrl.so" passes, "ctrl.so" is refused with the type
    // library code. The empty test comes before front(), which needs at least one character.
    if (!store || library.empty() || library.front() != '/' || !RegisterTypeLibrary(*store, library))
        return QZ_SELFREG_E_TYPELIB;
    if (!RegisterClasses(*store, library) || !RegisterCategories(*store))
        return QZ_SELFREG_E_CLASS;
    return QZ_S_OK;
}

QZHRESULT UnregisterControlModule(const std::string& root) {
    std::optional<RegistrationStore> store = RegistrationStore::Open(root, false);
    if (!store)
        return QZ_SELFREG_E_TYPELIB;
    const std::string typeLibrary = "TypeLib/" + GuidToText(kLIBID_QZSIPCTRLLib);
    // The result tells how far removal got: the type library code means the class entries were not
    // touched, the class code that the type library version is already gone.
    if (!store->Remove(typeLibrary + "/1.0"))
        return QZ_SELFREG_E_TYPELIB;
    // The result is ignored, because a parent folder that still holds something else is meant to
    // stay.
    store->RemoveIfEmpty(typeLibrary);
    // Stops at the first entry that cannot be removed, leaving those after it in place.
    if (!store->Remove(ClassFolder(kCLSID_QZSIPAPICtrl)) ||
        !store->Remove(ClassFolder(kCLSID_QZSIPAPIPropPage)) ||
        !store->Remove(ProgIdEntry(kControlProgID)) || !store->Remove(ProgIdEntry(kPropPageProgID)))
        return QZ_SELFREG_E_CLASS;
    return QZ_S_OK;
}

} // namespace QZAPI
