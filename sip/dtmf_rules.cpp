/*
 * Converts between DTMF characters, packets and key events. Sending lays one character out as a
 * list of packet records; receiving takes packets, detector codes or INFO text and gives back key
 * downs and ups stamped with ticks. The two receiver classes keep the current key between calls,
 * so each stream needs its own object, fed in arrival order. The free functions hold no state, and
 * all paths share one character table.
 */
#include "sip/dtmf_rules.h"

#include <algorithm>
#include <cstring>

namespace QZSIPAPI {

namespace {

// The position is the event code: '*' is 10, 'A' is 12, 'X' is 16, so the order must not change.
constexpr char kEventChars[] = "0123456789*#ABCDX";
constexpr int32_t kLastEvent = 16;
constexpr uint8_t kVolume = 10;
constexpr uint8_t kEndBit = 0x80;
constexpr uint32_t kSamplesPerMs = 8;
constexpr uint32_t kInfoGapMs = 80;
constexpr uint32_t kMaxInfoDurationMs = 60000;

RTPDTMFPacket PauseRecord() { return RTPDTMFPacket{}; }

uint32_t ReadDurationMs(const char* text) {
    if (text == nullptr) return 0;
    uint32_t value = 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        // Returning at the cap rules out overflow: "99999" gives 60000. Reading stops at the first
        // non-digit, so "250ms" gives 250.
        if (value > kMaxInfoDurationMs) return kMaxInfoDurationMs;
    }
    return value;
}

} // namespace

int32_t Rfc2833EventCode(char c) {
    // strchr would find the terminator too and give 17, one past the last event.
    if (c == '\0') return -1;
    const char* at = std::strchr(kEventChars, c);
    return at != nullptr ? static_cast<int32_t>(at - kEventChars) : -1;
}

char Rfc2833EventChar(int32_t code) {
    return code >= 0 && code <= kLastEvent ? kEventChars[code] : '\0';
}

std::vector<RTPDTMFPacket> BuildRfc2833Digit(char c, int32_t keyMs, int32_t frameMs,
                                             int32_t payloadType) {
    std::vector<RTPDTMFPacket> records;
    const int32_t event = Rfc2833EventCode(c);
    if (event >= 0) {
        const int32_t frame = frameMs > 0 ? frameMs : 20;
        // With keyMs 100 and frameMs 20 this gives 5 packets with durations 160, 320, 480, 640 and
        // 800; only the last moves the timestamp, by 800.
        const int32_t count = std::max(1, keyMs / frame);
        const uint32_t step = static_cast<uint32_t>(frame) * kSamplesPerMs;
        for (int32_t i = 0; i < count; ++i) {
            const bool last = i == count - 1;
            RTPDTMFPacket p;
            // The field has 16 bits, so a long key stays at 65535 instead of wrapping.
            const uint32_t duration = std::min<uint32_t>(step * static_cast<uint32_t>(i + 1), 0xFFFF);
            p.payload[0] = static_cast<uint8_t>(event);
            p.payload[1] = static_cast<uint8_t>(kVolume | (last ? kEndBit : 0));
            p.payload[2] = static_cast<uint8_t>(duration >> 8);
            p.payload[3] = static_cast<uint8_t>(duration & 0xFF);
            p.length = 4;
            p.payloadType = payloadType;
            p.marker = i == 0 ? 1 : 0;
            p.timestampIncrement = last ? step * static_cast<uint32_t>(count) : 0;
            p.repeat = (i == 0 || last) ? 3 : 1;
            records.push_back(p);
        }
    }
    records.push_back(PauseRecord());
    records.push_back(PauseRecord());
    return records;
}

std::vector<DTMFKeyEvent> QZRfc2833Receiver::OnPacket(const uint8_t* payload, int32_t length,
                                                      uint16_t sequence, uint32_t timestamp,
                                                      uint32_t now, bool* ignoredEvent) {
    std::vector<DTMFKeyEvent> out;
    if (ignoredEvent != nullptr) *ignoredEvent = false;
    if (payload == nullptr || length < 4) return out;
    const char key = Rfc2833EventChar(payload[0]);
    if (key == '\0') {
        if (ignoredEvent != nullptr) *ignoredEvent = true;
        return out;
    }
    const bool end = (payload[1] & kEndBit) != 0;
    const uint32_t duration = (static_cast<uint32_t>(payload[2]) << 8) | payload[3];
    // An end with no key down starts nothing, so a repeated end cannot press the key again.
    const bool starts = (m_Current != 0 && key != m_Current) || (m_Current == 0 && !end);
    if (starts) {
        // A new key while another is current: the other's end was lost, so
        // it ends here rather than staying down for ever.
        if (m_Current != 0) out.push_back({false, m_Current, now});
        m_Current = key;
        m_bHaveSequence = true;
        m_nSequence = sequence;
        m_nTimestamp = timestamp;
        m_nDuration = duration;
        m_nStartTick = now;
        out.push_back({true, key, now});
        return out;
    }
    if (end) {
        if (m_bHaveSequence && sequence == m_nSequence) return out;  // a repeated end
        m_bHaveSequence = true;
        m_nSequence = sequence;
        m_nTimestamp = timestamp;
        if (m_Current != 0) {
            // The up tick comes from the sender's duration, not from arrival: 800 units after a
            // start at tick 1000 gives 1100.
            out.push_back({false, m_Current, m_nStartTick + duration / kSamplesPerMs});
            m_Current = 0;
            m_nDuration = 0;
        }
        return out;
    }
    m_bHaveSequence = true;
    m_nSequence = sequence;
    m_nTimestamp = timestamp;
    m_nDuration = duration;
    return out;
}

void QZInbandDigitTracker::EndCurrent(uint32_t now, std::vector<DTMFKeyEvent>& out) {
    const char key = Rfc2833EventChar(m_nCode);
    if (m_bHeard && now - m_nFirstTick >= kMinMs && key != '\0') {
        // A key whose down was not yet reported gets both events here, the down dated back to its
        // first frame.
        if (!m_bDownReported) out.push_back({true, key, m_nFirstTick});
        out.push_back({false, key, now});
    }
}

std::vector<DTMFKeyEvent> QZInbandDigitTracker::OnFrame(int32_t code, uint32_t now) {
    std::vector<DTMFKeyEvent> out;
    if (code < 0 && m_nCode < 0) return out;
    if (code == m_nCode) {
        // The down waits for 120 ms but carries the first tick: a digit first heard at 1000 is
        // reported at 1120 with tick 1000.
        if (m_bHeard && !m_bDownReported && now - m_nFirstTick >= kMinMs) {
            out.push_back({true, Rfc2833EventChar(m_nCode), m_nFirstTick});
            m_bDownReported = true;
        }
        return out;
    }
    // The old code must be closed before the fields take the new one, because EndCurrent reads
    // them.
    if (m_nCode >= 0) EndCurrent(now, out);
    m_nCode = code < 0 ? -1 : code;
    m_bHeard = code >= 0;
    m_nFirstTick = code >= 0 ? now : 0;
    m_bDownReported = false;
    return out;
}

std::vector<DTMFKeyEvent> InfoDigitEvents(const char* digits, const char* duration,
                                          uint32_t now) {
    std::vector<DTMFKeyEvent> out;
    if (digits == nullptr) return out;
    const uint32_t d = ReadDurationMs(duration);
    uint32_t t = now;
    for (const char* p = digits; *p != '\0'; ++p) {
        // Skipped characters take no time: "1?2" with duration 100 from tick 1000 gives 1 from
        // 1000 to 1100 and 2 from 1180 to 1280.
        if (Rfc2833EventCode(*p) < 0) continue;
        out.push_back({true, *p, t});
        out.push_back({false, *p, t + d});
        t += d + kInfoGapMs;
    }
    return out;
}

} // namespace QZSIPAPI
