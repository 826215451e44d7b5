#pragma once
// The generic fax control: a status with a change hook, a list of fax
// files and the "FaxDone" report. No fax is ever sent or received by it;
// SIP channels make no fax control at all.
#include <cstdint>
#include <string>
#include <vector>

#include "telephony/CQZAppControl.h"

namespace QZAPI {

class CQZFaxControl : public CQZAppControl {
public:
    CQZFaxControl() { SetStatus(0); }
    ~CQZFaxControl() override = default;

    virtual void OnFaxDone(int32_t pages, int32_t error, bool remoteFax, const char* faxId);
    // Stores a status that differs from the current one, then OnStatusChanged.
    virtual void SetStatus(int32_t status);
    virtual void OnStatusChanged() {}
    // Fax operations: 0 is success. No fax is sent or received here, so the
    // base refuses (kNoFax) rather than report a fax it never handled.
    static constexpr int32_t kNoFax = -1;
    virtual int32_t SendFax(const char*, const char*, const char*) { return kNoFax; }
    virtual int32_t ReceiveFax(const char*, const char*, const char*) { return kNoFax; }
    virtual int32_t StopFax() { return 0; }
    virtual int32_t AddFaxFile(const char* name);
    virtual int32_t ClearFaxFiles();
    virtual int32_t SendFaxList(const char*, const char*) { return kNoFax; }

    int32_t GetStatus() const { return m_nStatus; }
    const std::vector<std::string>& GetFaxFiles() const { return m_Files; }

private:
    int32_t m_nStatus = -1;  // so the constructor's SetStatus(0) stores 0
    std::vector<std::string> m_Files;
};

}  // namespace QZAPI
