#pragma once

// The jitter buffer's C-style family: each function takes the buffer first
// and does nothing (answering 0, or false) for a null buffer.

#include <cstdint>

#include "media/CQZJitterBuffer.h"

namespace QZAPI {

// A new buffer with the defaults; null when memory runs out.
CQZJitterBuffer* QZ_JB_Create();
// Empties and deletes the buffer.
void QZ_JB_Destroy(CQZJitterBuffer* jb);
int QZ_JB_GetMaxFrameSize(CQZJitterBuffer* jb);
void QZ_JB_Configure(CQZJitterBuffer* jb, int startDelayPackets, int maxDelayPackets,
                     int maxFrameBytes, int framePeriodMs, bool adaptive);
// Stamps the frame with the current tick; the bytes stored, 0 when refused.
int QZ_JB_PutFrame(CQZJitterBuffer* jb, uint16_t sequence, uint32_t timestamp,
                   const uint8_t* data, int bytes);
// The next due frame at the current tick: bytes copied, 0 when none is due,
// -1 when the buffer is smaller than the max frame bytes.
int QZ_JB_GetFrame(CQZJitterBuffer* jb, uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer,
                   int bufferBytes, bool force);

int QZ_JB_GetStartDelay(CQZJitterBuffer* jb);
void QZ_JB_SetStartDelay(CQZJitterBuffer* jb, int packets);
int QZ_JB_GetMaxDelay(CQZJitterBuffer* jb);
void QZ_JB_SetMaxDelay(CQZJitterBuffer* jb, int packets);
void QZ_JB_SetMaxFrameSize(CQZJitterBuffer* jb, int bytes);
int QZ_JB_GetFramePeriod(CQZJitterBuffer* jb);
void QZ_JB_SetFramePeriod(CQZJitterBuffer* jb, int ms);
bool QZ_JB_GetAdaptive(CQZJitterBuffer* jb);
void QZ_JB_SetAdaptive(CQZJitterBuffer* jb, bool on);

}  // namespace QZAPI
