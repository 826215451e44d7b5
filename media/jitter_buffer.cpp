/*
 * Puts a function-style interface over CQZJitterBuffer in which a null handle is accepted
 * everywhere. The buffer's methods take the time as an argument, and the put and get functions
 * both supply it from the same clock, so arrival and playout can be compared. After QZ_JB_Destroy
 * a handle must not be used again.
 */
#include "media/jitter_buffer.h"

#include <new>

#include "platform/tick.h"

namespace QZAPI {

// A failed allocation of the object gives null instead of an exception, and the other functions
// accept that null.
CQZJitterBuffer* QZ_JB_Create() { return new (std::nothrow) CQZJitterBuffer; }

void QZ_JB_Destroy(CQZJitterBuffer* jb) { delete jb; }

int QZ_JB_GetMaxFrameSize(CQZJitterBuffer* jb) { return jb ? jb->GetMaxFrameBytes() : 0; }

void QZ_JB_Configure(CQZJitterBuffer* jb, int startDelayPackets, int maxDelayPackets,
                     int maxFrameBytes, int framePeriodMs, bool adaptive) {
    if (jb) {
        jb->Configure(startDelayPackets, maxDelayPackets, maxFrameBytes, framePeriodMs, adaptive);
    }
}

int QZ_JB_PutFrame(CQZJitterBuffer* jb, uint16_t sequence, uint32_t timestamp,
                   const uint8_t* data, int bytes) {
    return jb ? jb->PutFrame(sequence, timestamp, data, bytes, qzplat::tick_now()) : 0;
}

int QZ_JB_GetFrame(CQZJitterBuffer* jb, uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer,
                   int bufferBytes, bool force) {
    // For a null buffer the output arguments stay unwritten, so the result must be checked before
    // they are read.
    return jb ? jb->GetFrame(sequence, timestamp, buffer, bufferBytes, force, qzplat::tick_now())
              : 0;
}

int QZ_JB_GetStartDelay(CQZJitterBuffer* jb) { return jb ? jb->GetStartDelay() : 0; }
void QZ_JB_SetStartDelay(CQZJitterBuffer* jb, int packets) {
    if (jb) {
        jb->SetStartDelay(packets);
    }
}
int QZ_JB_GetMaxDelay(CQZJitterBuffer* jb) { return jb ? jb->GetMaxDelay() : 0; }
void QZ_JB_SetMaxDelay(CQZJitterBuffer* jb, int packets) {
    if (jb) {
        jb->SetMaxDelay(packets);
    }
}
void QZ_JB_SetMaxFrameSize(CQZJitterBuffer* jb, int bytes) {
    if (jb) {
        jb->SetMaxFrameBytes(bytes);
    }
}
int QZ_JB_GetFramePeriod(CQZJitterBuffer* jb) { return jb ? jb->GetPeriod() : 0; }
void QZ_JB_SetFramePeriod(CQZJitterBuffer* jb, int ms) {
    if (jb) {
        jb->SetPeriod(ms);
    }
}
bool QZ_JB_GetAdaptive(CQZJitterBuffer* jb) { return jb ? jb->GetAdaptive() : false; }
void QZ_JB_SetAdaptive(CQZJitterBuffer* jb, bool on) {
    if (jb) {
        jb->SetAdaptive(on);
    }
}

}  // namespace QZAPI
