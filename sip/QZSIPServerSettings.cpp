/*
 * Turns configuration keys into settings, with a fallback for each key. Read fills the settings
 * object and uses ParseCodecTable for its two codec lists. ReadRTPRange and ReadStunServerKeys
 * work apart from it: they return their results and touch no settings object.
 */
#include "sip/QZSIPServerSettings.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "base/config.h"
#include "base/log.h"
#include "base/number_text.h"
#include "base/safe_str.h"

namespace QZSIPAPI {

using QZAPI::GetConfigInt;
using QZAPI::GetConfigString;

namespace {

constexpr int kStunSlots = 6;

// Any nonzero number, a negative one included, counts as on.
bool ConfiguredSwitch(const char* key, int32_t defaultValue) {
    return GetConfigInt(key, defaultValue) != 0;
}

} // namespace

QZSIPServerSettings::QZSIPServerSettings() {
    // Codec number 0 is a real entry (the default list has it), so zero-filled tables would not
    // read as empty; -1 does.
    preferedCodecs.fill(-1);
    preferedVideoCodecs.fill(-1);
}

QZAPI::QZRange ReadRTPRange() {
    // In 64 bits, so a saturated setting cannot overflow; the result is
    // saturated back to 32 bits (ports that large are refused where used).
    int64_t start = GetConfigInt("qzsrv.sip.rtpstartrange", 28400);
    // Compared with 0 and not 1, because a negative odd number leaves -1. 28401 becomes 28402.
    if (start % 2 != 0) {
        ++start; // RTP on even ports, RTCP on the odd port above
    }
    int64_t end = GetConfigInt("qzsrv.sip.rtpendrange", 30000);
    // Measured against the raised start: 29999 to 30000 becomes start 30000, which the end no
    // longer exceeds, so the end becomes 30100.
    if (end <= start) {
        end = start + 100;
    }
    QZAPI::QZRange range;
    // The start is held one lower than the end, so the range keeps first below last even at the
    // limit. A start of 2147483647 is raised to 2147483648 and then held at 2147483646, which is
    // even again.
    range.first = static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX - 1));
    range.last = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
    return range;
}

void ParseCodecTable(const char* text, QZSIPServerSettings::CodecTable& table, const char* key) {
    table.fill(-1);
    // Null is read like an empty text, as a string_view must not be built from a null pointer.
    std::string_view rest = text != nullptr ? text : "";
    if (rest.empty()) {
        return;
    }
    // The last slot always keeps the end mark.
    constexpr size_t kEntries = QZSIPServerSettings::kCodecTableSize - 1;
    size_t count = 0;
    size_t dropped = 0;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        // There are 49 usable slots: a list of 51 fills slots 0 to 48, counts 2 as dropped and
        // leaves slot 49 at -1.
        if (count < kEntries) {
            table[count++] = QZAPI::ParseInt32Prefix(entry);
        } else {
            ++dropped;
        }
        // The end is tested after the entry is stored, so the piece behind the last comma is taken
        // too, even when it is empty.
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    if (dropped > 0) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_WARNING, "%s lists more than %zu codecs; %zu dropped.", key,
                        kEntries, dropped);
    }
}

std::vector<std::pair<int, std::string>> ReadStunServerKeys() {
    std::vector<std::pair<int, std::string>> slots;
    // With keys for slots 2 and 3 only, slots 0 and 1 are skipped and the result is slot 2, slot 3
    // and an empty slot 4.
    bool begun = false;
    for (int slot = 0; slot < kStunSlots; ++slot) {
        char key[QZAPI::kConfigKeySize];
        if (slot == 0) {
            QZAPI::SafeStrCopy(key, sizeof key, "qzsrv.sip.stun.server");
        } else {
            QZAPI::SafeFormat(key, sizeof key, "qzsrv.sip.stun.server%d", slot);
        }
        if (QZAPI::HasConfigKey(key)) {
            slots.emplace_back(slot, GetConfigString(key, ""));
            begun = true;
        } else if (begun) {
            // The empty value is the clearing entry. Keys behind the gap are not looked at, and
            // with slot 5 present the loop ends without such an entry.
            slots.emplace_back(slot, std::string());
            break;
        }
    }
    return slots;
}

// The fallbacks for the plain fields repeat the member initializers, with the jitter buffer ones
// matching the server model, so change both together. The codec tables differ: they are empty
// until this runs.
void QZSIPServerSettings::Read() {
    userAgent = GetConfigString("qzsrv.sip.user.agent", "QZAPISIPUA");
    useNatAddress = GetConfigInt("qzsrv.sip.use.nat.addr", 0);
    publicIPInRTP = GetConfigString("qzsrv.sip.public.ip.in.rtp", "");
    outboundViaType = GetConfigInt("qzsrv.sip.outbound.via.type", 0);
    outboundViaProxy = GetConfigString("qzsrv.sip.outbound.via.proxy", "");
    if (outboundViaProxy.size() > kOutboundViaProxyMax) {
        outboundViaProxy.resize(kOutboundViaProxyMax);
    }
    // The temporary string lives until the call returns, and ParseCodecTable keeps no pointer into
    // it.
    ParseCodecTable(GetConfigString("qzsrv.sip.prefered.codec", "102,104,103,3,0,8").c_str(),
                    preferedCodecs, "qzsrv.sip.prefered.codec");
    ParseCodecTable(GetConfigString("qzsrv.sip.prefered.video.codec", "34,124,115").c_str(),
                    preferedVideoCodecs, "qzsrv.sip.prefered.video.codec");

    amrMode = GetConfigInt("qzsrv.sip.codec.amr.mode", 0);
    amrDtx = GetConfigInt("qzsrv.sip.codec.amr.dtx", 0);
    vadEnabled = ConfiguredSwitch("qzsrv.sip.vad.enabled", 0);
    // Kept as a number despite the key's name; ConfiguredSwitch would reduce the default 3 to
    // true.
    echoCancellerKind = GetConfigInt("qzsrv.sip.echo.can.enabled", 3);
    denoiseEnabled = ConfiguredSwitch("qzsrv.sip.denoise.enabled", 1);
    agcEnabled = ConfiguredSwitch("qzsrv.sip.agc.enabled", 0);
    dxSessionProgress = GetConfigInt("qzsrv.sip.dx.session.progress", 0);

    serverModel = GetConfigInt("qzsrv.sip.server.model", 1);
    // Must follow the line above, or the two defaults below would be chosen by the old model.
    const bool phone = IsPhoneModel();
    jbMinDelay = GetConfigInt("qzsrv.sip.jb.min.delay", 2);
    jbMaxDelay = GetConfigInt("qzsrv.sip.jb.max.delay", phone ? 10 : 25);
    jbAdaptive = ConfiguredSwitch("qzsrv.sip.jb.adaptive", 0);
    jbGetAllData = ConfiguredSwitch("qzsrv.sip.jb.get.all.data", phone ? 1 : 0);

    onRTPPacket = GetConfigInt("qzsrv.sip.on.rtp.packet", 0);
    onDXAudio = GetConfigInt("qzsrv.sip.on.dx.audio", 0);
    onInVAD = GetConfigInt("qzsrv.sip.on.in.vad", 0);
    onOutVAD = GetConfigInt("qzsrv.sip.on.out.vad", 0);
    dtmfMethod = GetConfigInt("qzsrv.sip.dtmf.method", 3);
    noAudioDuration = GetConfigInt("qzsrv.sip.no.audio.duration", 2000);
    speexComplexity = GetConfigInt("qzsrv.sip.speex.complexity", 3);
    speexQuality = GetConfigInt("qzsrv.sip.speex.quality", 8);
    dynMapRTP = GetConfigInt("qzsrv.sip.dyn.map.rtp", 1);
    dynCheckRemoteRTP = GetConfigInt("qzsrv.sip.dyn.check.remote.rtp", 1);
    usePreferCodecInOK = GetConfigInt("qzsrv.sip.use.prefer.codec.in.ok", 0);
    defaultDTMFPayload = GetConfigInt("qzsrv.sip.default.dtmf.payload", 101);
    rtpPoll = GetConfigInt("qzsrv.sip.rtp.poll", 1);
    proxyMaxUserRegExpire = GetConfigInt("qzsrv.sip.proxy.max.user.reg.expire", 3600);
}

} // namespace QZSIPAPI
