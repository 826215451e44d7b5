#pragma once
#include <cstdint>

#include "telephony/CQZSpan.h"

namespace QZAPI {

// A span whose channels are SIP channels (factory type 260); 24 by default.
class CQZSIPSpan : public CQZSpan {
  public:
    CQZSIPSpan() = default;
    CQZSIPSpan(int32_t /*unused*/, int32_t /*unused*/) {}

    CQZChannel* CreateChannel(int32_t index) override;
    void DestroyChannel(CQZChannel* channel) override;
    int32_t GetChannelCount() override { return 24; }
};

} // namespace QZAPI
