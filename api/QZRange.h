#pragma once
// The range type lives in base/, where the SIP server's port range uses it too.
#include "base/QZRange.h"
