/*
 * Holds a fax status and a list of file names in memory, and passes a fax result to the event
 * writer, if there is one, under this control's channel number.
 */
#include "telephony/CQZFaxControl.h"

#include "telephony/CQZEventLineWriter.h"

namespace QZAPI {

void CQZFaxControl::OnFaxDone(int32_t pages, int32_t error, bool remoteFax, const char* faxId) {
    if (CQZEventLineWriter* w = EventWriter())
        w->SendEvent_FaxDone(GetChannelNumber(), pages, error, remoteFax, faxId);
}

void CQZFaxControl::SetStatus(int32_t status) {
    if (status == m_nStatus) return;
    m_nStatus = status;
    OnStatusChanged();
}

int32_t CQZFaxControl::AddFaxFile(const char* name) {
    // A null name still adds an entry, an empty one.
    m_Files.emplace_back(name != nullptr ? name : "");
    return 0;
}

int32_t CQZFaxControl::ClearFaxFiles() {
    m_Files.clear();
    return 0;
}

}  // namespace QZAPI
