#pragma once
// Turns one queued record of the control's environment into the event or
// events it stands for, fired through the control's connection point.
#include "base/TQZEvent.h"

namespace QZAPI {

class CQZSIPAPICtrl;

// Fires the record's events; unknown codes fire nothing. The record's texts
// stay owned by the caller.
void FireControlEvent(CQZSIPAPICtrl& control, const TQZEvent& event);

} // namespace QZAPI
