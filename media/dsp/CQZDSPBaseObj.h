#pragma once
// Common base of DSPs, DSP applications and media pipes, so that any of
// them can be the key of a pipe source.

namespace QZAPI {

class CQZDSP;

class CQZDSPBaseObj {
public:
    virtual ~CQZDSPBaseObj() = default;
    // The DSP the object belongs to (null when it belongs to none yet).
    virtual CQZDSP* GetDSP() = 0;
};

}  // namespace QZAPI
