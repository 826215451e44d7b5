#pragma once
// CQZSIPAPIPropPage: the control's one property page, "General". It holds a
// single static placeholder text and changes nothing; a host with a user
// interface draws its layout with its own toolkit. Reached through the
// module's class object for kCLSID_QZSIPAPIPropPage; host's thread.
#include <atomic>
#include <cstdint>
#include <vector>

#include "control/automation/ModuleLock.h"
#include "control/automation/qzcom.h"

namespace QZAPI {

struct QZPageInfo {
    const char* title;
    const char* docString;
    const char* helpFile;
    uint32_t helpContext;
    int32_t width; // dialog units
    int32_t height;
};

// One element of the page's layout, in dialog units.
struct QZPageItem {
    const char* kind; // "static"
    const char* text;
    int32_t x, y, width, height;
};

struct IQZPropertyPage : IQZUnknown {
    virtual QZHRESULT GetPageInfo(QZPageInfo* info) = 0;
    // The controls the page edits (each gets a reference while set).
    virtual QZHRESULT SetObjects(uint32_t count, IQZUnknown** objects) = 0;
    virtual QZHRESULT GetLayout(const QZPageItem** items, uint32_t* count) = 0;
    virtual QZHRESULT Activate(uint32_t parentWindow, int32_t x, int32_t y, int32_t width,
                               int32_t height, int32_t modal) = 0;
    virtual QZHRESULT Show(int32_t show) = 0;
    virtual QZHRESULT Deactivate() = 0;
    // QZ_S_FALSE: the page holds no changes.
    virtual QZHRESULT IsPageDirty() = 0;
    virtual QZHRESULT Apply() = 0;
};

class CQZSIPAPIPropPage final : public IQZPropertyPage {
  public:
    // A new page with one reference for the caller.
    static CQZSIPAPIPropPage* Create();

    QZHRESULT QueryInterface(const QZGuid* iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    QZHRESULT GetPageInfo(QZPageInfo* info) override;
    QZHRESULT SetObjects(uint32_t count, IQZUnknown** objects) override;
    QZHRESULT GetLayout(const QZPageItem** items, uint32_t* count) override;
    QZHRESULT Activate(uint32_t parentWindow, int32_t x, int32_t y, int32_t width, int32_t height,
                       int32_t modal) override;
    QZHRESULT Show(int32_t show) override;
    QZHRESULT Deactivate() override;
    QZHRESULT IsPageDirty() override;
    QZHRESULT Apply() override;

    bool IsActive() const { return m_bActive; }
    bool IsShown() const { return m_bShown; }

  private:
    CQZSIPAPIPropPage() = default;
    ~CQZSIPAPIPropPage();
    void ReleaseObjects();

    std::atomic<uint32_t> m_refs{1};
    qzcom::ModuleReference m_module;
    std::vector<IQZUnknown*> m_objects; // one reference each
    bool m_bActive = false;
    bool m_bShown = false;
};

} // namespace QZAPI
