// Operations of the SIP call control whose roads are built in their own
// files: INFO. Until then each answers the neutral value of the base. Each
// definition here goes when its road's file defines it.
#include "sip/CQZSIPAPICC.h"

namespace QZSIPAPI {

// ---- INFO ----
int32_t CQZSIPAPICC::OnInfo(CQZSIPGroup* /*group*/) { return 0; }

} // namespace QZSIPAPI
