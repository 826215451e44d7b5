#pragma once
// A SIP board (kind 10): its spans are SIP spans (factory type 259), as many
// as qzsrv.sip.spannum.per.board says (1 by default, at most 256). Made by
// the SIP server through the object factory (type 258); its thread is never
// started.
#include <cstdint>

#include "telephony/CQZBoard.h"

namespace QZAPI {

class CQZSIPBoard : public CQZBoard {
  public:
    CQZSIPBoard() = default;
    CQZSIPBoard(CQZServer* server, int32_t index) : CQZBoard(server, index) {}

    int32_t GetBoardKind() override { return 10; }
    CQZSpan* CreateSpan(int32_t index) override;
    void DestroySpan(CQZSpan* span) override;
    int32_t GetSpanCount() override;
};

} // namespace QZAPI
