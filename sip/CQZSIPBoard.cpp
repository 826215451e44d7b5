/*
 * Ties a board to SIP spans; creating and destroying name the same factory type, so a span is
 * released as the kind it was made.
 */
#include "sip/CQZSIPBoard.h"

#include "sip/sip_tree_counts.h"
#include "telephony/CQZSpan.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {

CQZSpan* CQZSIPBoard::CreateSpan(int32_t index) {
    return CreateSpanOfType(QZ_OBJECT_SIP_SPAN, index);
}

void CQZSIPBoard::DestroySpan(CQZSpan* span) { DestroyFactoryObject(QZ_OBJECT_SIP_SPAN, span); }

int32_t CQZSIPBoard::GetSpanCount() {
    return QZSIPAPI::ConfiguredTreeCount("qzsrv.sip.spannum.per.board", 1, kMaxSpans);
}

} // namespace QZAPI
