#pragma once
// The control module's work behind its exports: the class objects of the
// control and its property page, whether the module may be unloaded, and
// what registration writes into (and removes from) a registration store.
#include <string>

#include "control/automation/qzcom.h"

namespace QZAPI {

// The factory of the control or of the property page; for any other class
// id QZ_CLASS_E_CLASSNOTAVAILABLE.
QZHRESULT GetControlClassObject(const QZGuid* clsid, const QZGuid* iid, void** out);
// QZ_S_OK while nothing of the module lives, else QZ_S_FALSE.
QZHRESULT CanUnloadControlModule();

// Registers the control, its property page, the type library (with its
// text form) and the two component categories under the store's root,
// naming `library` (an absolute path) as the module. QZ_SELFREG_E_TYPELIB
// when the type library cannot be written, QZ_SELFREG_E_CLASS for the
// classes and categories; what was written before a failure stays.
// Registering again rewrites the same entries.
QZHRESULT RegisterControlModule(const std::string& root, const std::string& library);
// Removes the type library, the classes and the ProgIDs; the categories and
// the control's implemented-category entries stay.
QZHRESULT UnregisterControlModule(const std::string& root);

// Relative paths of what registration writes.
std::string ControlClassEntry();
std::string TypeLibraryEntry();
std::string TypeLibraryTextEntry();

} // namespace QZAPI
