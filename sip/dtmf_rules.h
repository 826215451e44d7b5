#pragma once
// The rules of SIP DTMF that need no channel: the RFC 2833 (RFC 4733)
// packets one digit becomes, and the three receivers that turn in-band
// codes, telephone-event packets and SIP INFO digits into key events.
// Ticks are 32-bit milliseconds; differences are taken modulo 2^32.
#include <cstdint>
#include <vector>

#include "sip/QZSIPCallMedia.h"

namespace QZSIPAPI {

// One key event for the DTMF control.
struct DTMFKeyEvent {
    bool down = false;
    char key = 0;
    uint32_t tick = 0;
    bool operator==(const DTMFKeyEvent&) const = default;
};

// The event code of a character: 0-9, 10 '*', 11 '#', 12-15 'A'-'D',
// 16 'X' (flash); -1 for any other character.
int32_t Rfc2833EventCode(char c);
// The character of an event code 0-16; 0 for any other code.
char Rfc2833EventChar(int32_t code);

// The records one character queues: for a digit, keyMs / frameMs packets
// (at least one) each replacing one frame, the first marked, the last with
// the end bit; the first and the last sent three times. Every packet
// carries the event's start timestamp, and the last one advances the
// timestamp by the whole event, so the next audio packet is on time. Then
// two frames of audio. Any other character is a pause of two frames.
std::vector<RTPDTMFPacket> BuildRfc2833Digit(char c, int32_t keyMs, int32_t frameMs,
                                             int32_t payloadType);

// Received telephone events (RFC 4733 section 2.5): a key down when an
// event starts, one key up at its end however often the end is repeated.
class QZRfc2833Receiver {
  public:
    // Events for one packet at tick `now`; a payload shorter than 4 bytes
    // or an event above 16 gives none (`ignoredEvent` tells the latter).
    std::vector<DTMFKeyEvent> OnPacket(const uint8_t* payload, int32_t length, uint16_t sequence,
                                       uint32_t timestamp, uint32_t now,
                                       bool* ignoredEvent = nullptr);
    void Reset() { *this = QZRfc2833Receiver(); }

  private:
    char m_Current = 0;
    bool m_bHaveSequence = false;
    uint16_t m_nSequence = 0;
    uint32_t m_nTimestamp = 0;
    uint32_t m_nStartTick = 0;
    uint32_t m_nDuration = 0;
};

// In-band codes, one per received frame: a digit counts once it has been
// heard for kMinMs; its key down carries the tick it was first heard, its
// key up the tick it ended.
class QZInbandDigitTracker {
  public:
    static constexpr uint32_t kMinMs = 120;

    // `code` is the detector's code of the frame (-1 none).
    std::vector<DTMFKeyEvent> OnFrame(int32_t code, uint32_t now);
    void Reset() { *this = QZInbandDigitTracker(); }

  private:
    // Ends the current digit at `now`: down (unless reported) and up when
    // it lasted long enough.
    void EndCurrent(uint32_t now, std::vector<DTMFKeyEvent>& out);

    int32_t m_nCode = -1;
    uint32_t m_nFirstTick = 0;
    bool m_bHeard = false;
    bool m_bDownReported = false;
};

// The key events of a SIP INFO DTMF body: per character a key down at t
// and a key up at t + duration, then t moves on by duration + 80 ms.
// Characters that are no DTMF key are skipped; the duration text is read
// as a number of at most 60000 ms (anything else counts as 0).
std::vector<DTMFKeyEvent> InfoDigitEvents(const char* digits, const char* duration,
                                          uint32_t now);

} // namespace QZSIPAPI
