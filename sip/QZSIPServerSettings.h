#pragma once
// The SIP server's settings: read from the configuration store once, by the
// server's constructor (the RTP port range) and by its Init (the rest), on
// the thread that builds the engine. After Init they are only read, so the
// server thread, span threads and command threads read them without a lock.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/QZRange.h"

namespace QZSIPAPI {

struct QZSIPServerSettings {
    // Codec preference tables: the entries in the configured order, then -1.
    static constexpr int kCodecTableSize = 50;
    static constexpr size_t kOutboundViaProxyMax = 255;
    using CodecTable = std::array<int32_t, kCodecTableSize>;

    QZSIPServerSettings();

    std::string userAgent = "QZAPISIPUA";
    int32_t useNatAddress = 0;
    std::string publicIPInRTP;
    int32_t outboundViaType = 0;
    std::string outboundViaProxy;
    CodecTable preferedCodecs;
    CodecTable preferedVideoCodecs;
    int32_t amrMode = 0;
    int32_t amrDtx = 0;
    bool vadEnabled = false;
    int32_t echoCancellerKind = 3;
    bool denoiseEnabled = true;
    bool agcEnabled = false;
    int32_t dxSessionProgress = 0;
    // 0 phone model (local sound card), any other value server model.
    int32_t serverModel = 1;
    int32_t jbMinDelay = 2;
    int32_t jbMaxDelay = 25;
    bool jbAdaptive = false;
    bool jbGetAllData = false;
    int32_t onRTPPacket = 0;
    int32_t onDXAudio = 0;
    int32_t onInVAD = 0;
    int32_t onOutVAD = 0;
    int32_t dtmfMethod = 3;
    int32_t noAudioDuration = 2000;
    int32_t speexComplexity = 3;
    int32_t speexQuality = 8;
    int32_t dynMapRTP = 1;
    int32_t dynCheckRemoteRTP = 1;
    int32_t usePreferCodecInOK = 0;
    int32_t defaultDTMFPayload = 101;
    int32_t rtpPoll = 1;
    int32_t proxyMaxUserRegExpire = 3600;

    bool IsPhoneModel() const { return serverModel == 0; }

    // Reads every key of the table Init reads; the jitter-buffer defaults
    // depend on the model read just before them.
    void Read();
};

// qzsrv.sip.rtpstartrange (28400, an odd value raised by one) and
// qzsrv.sip.rtpendrange (30000, a value not above the start becomes
// start + 100).
QZAPI::QZRange ReadRTPRange();

// Fills the table from a "," separated list of numbers, in order, and ends
// it with -1. An empty text gives an empty table. Entries past the table's
// last free slot are dropped with a warning naming the key.
void ParseCodecTable(const char* text, QZSIPServerSettings::CodecTable& table, const char* key);

// What the STUN keys say about the six STUN slots of the SIP group, as
// (slot, value) pairs in slot order: qzsrv.sip.stun.server for slot 0,
// qzsrv.sip.stun.server1 to 5 for slots 1 to 5. A present key, even empty,
// fills its slot; missing keys are skipped until one is found, and then
// the first missing key clears its slot and ends the list.
std::vector<std::pair<int, std::string>> ReadStunServerKeys();

} // namespace QZSIPAPI
