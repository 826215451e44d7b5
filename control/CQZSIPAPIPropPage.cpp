/*
 * Implements a reference-counted property page that has nothing to edit: it offers a fixed layout
 * with one line of text and never reports a change. A container makes it with Create, hands it the
 * selected objects through SetObjects and moves it through Activate, Show and Deactivate. The page
 * holds a reference on each object until the next SetObjects or its own destruction. Show is
 * refused unless the page is active.
 */
#include "control/CQZSIPAPIPropPage.h"

#include <new>

#include "control/automation/ForeignCall.h"
#include "control/automation/Guid.h"
#include "control/qzsipctrl_ids.h"

namespace QZAPI {
namespace {

// The page's dialog: 250 x 62 dialog units with one placeholder text.
constexpr int32_t kPageWidth = 250;
constexpr int32_t kPageHeight = 62;
constexpr QZPageItem kLayout[] = {
    {"static", "This control has no properties to set.", 7, 25,
     236, 8},
};

} // namespace

// Answers null when memory runs out, instead of throwing, so the caller has to test the pointer.
CQZSIPAPIPropPage* CQZSIPAPIPropPage::Create() { return new (std::nothrow) CQZSIPAPIPropPage(); }

CQZSIPAPIPropPage::~CQZSIPAPIPropPage() { ReleaseObjects(); }

QZHRESULT CQZSIPAPIPropPage::QueryInterface(const QZGuid* iid, void** out) {
    if (out == nullptr)
        return QZ_E_POINTER;
    *out = nullptr;
    if (iid == nullptr)
        return QZ_E_INVALIDARG;
    using qzcom::operator==;
    if (!(*iid == qzcom::kIID_IQZUnknown) && !(*iid == kIID_IQZPropertyPage))
        return QZ_E_NOINTERFACE;
    // The reference is counted before the pointer goes out; the receiver owes one Release for it.
    AddRef();
    *out = static_cast<IQZPropertyPage*>(this);
    return QZ_S_OK;
}

uint32_t CQZSIPAPIPropPage::AddRef() { return ++m_refs; }

uint32_t CQZSIPAPIPropPage::Release() {
    // The count is kept in a local because m_refs no longer exists once the object has deleted
    // itself.
    const uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

QZHRESULT CQZSIPAPIPropPage::GetPageInfo(QZPageInfo* info) {
    if (info == nullptr)
        return QZ_E_POINTER;
    *info = {"General", "Names to appear in the control", "QZSIPCTRL.HLP", 0, kPageWidth,
             kPageHeight};
    return QZ_S_OK;
}

QZ_CALLS_FOREIGN_OBJECTS QZHRESULT CQZSIPAPIPropPage::SetObjects(uint32_t count, IQZUnknown** objects) {
    // A count of 0 with a null array is allowed and simply empties the list.
    if (count > 0 && objects == nullptr)
        return QZ_E_POINTER;
    ReleaseObjects();
    for (uint32_t i = 0; i < count; ++i) {
        // Null entries are left out, so ReleaseObjects can call every stored pointer without a
        // test.
        if (objects[i] == nullptr)
            continue;
        objects[i]->AddRef();
        m_objects.push_back(objects[i]);
    }
    return QZ_S_OK;
}

QZHRESULT CQZSIPAPIPropPage::GetLayout(const QZPageItem** items, uint32_t* count) {
    if (items == nullptr || count == nullptr)
        return QZ_E_POINTER;
    *items = kLayout;
    *count = sizeof(kLayout) / sizeof(kLayout[0]);
    return QZ_S_OK;
}

QZHRESULT CQZSIPAPIPropPage::Activate(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    m_bActive = true;
    m_bShown = true;
    return QZ_S_OK;
}

QZHRESULT CQZSIPAPIPropPage::Show(int32_t show) {
    if (!m_bActive)
        return QZ_E_UNEXPECTED;
    m_bShown = show != 0;
    return QZ_S_OK;
}

QZHRESULT CQZSIPAPIPropPage::Deactivate() {
    m_bActive = false;
    m_bShown = false;
    return QZ_S_OK;
}

// QZ_S_FALSE is a success code meaning no, so callers must compare the value and not just test for
// failure.
QZHRESULT CQZSIPAPIPropPage::IsPageDirty() { return QZ_S_FALSE; }

// The page edits no property: nothing to write back.
QZHRESULT CQZSIPAPIPropPage::Apply() { return QZ_S_OK; }

QZ_CALLS_FOREIGN_OBJECTS void CQZSIPAPIPropPage::ReleaseObjects() {
    for (IQZUnknown* object : m_objects)
        object->Release();
    m_objects.clear();
}

} // namespace QZAPI
