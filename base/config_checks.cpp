/*
 * Holds the table of numeric settings and judges a setting's text against it. A key leads to its
 * row through a hash index for plain keys, or through a digit match for patterns holding "#", and
 * the row supplies the bounds for the parsed number. The start check walks the rows flagged as
 * needed to start, returns the first bad one as a message, and then compares the two ends of the
 * RTP range. The table is constant, while the texts come from the configuration store at the time
 * of the check.
 */
#include "base/config_checks.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "base/config.h"
#include "base/number_text.h"

namespace QZAPI {
namespace {

// The bounds are held in 64 bits so that a number too big for 32 bits is compared as it is:
// 4294967297 fails against this maximum instead of wrapping to 1.
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();

// Ranges are what the engine can use; a switch that treats any non-zero
// value as on takes any number.
const NumericSetting kSettings[] = {
    {"qzsrv.net.port", 0, 65535, true},
    {"qzsrv.sip.ip.port", 0, 65535, true},
    {"qzsrv.sip.boardnum.per.server", 1, 512, true},
    {"qzsrv.sip.spannum.per.board", 1, 256, true},
    {"qzsrv.sip.channum.per.span", 1, 128, true},
    {"qzsrv.sip.rtpstartrange", 1024, 65534, true},
    {"qzsrv.sip.rtpendrange", 1025, 65535, true},
    {"qzsrv.log.level", 0, 4, false},
    {"qzsrv.log.size", 0, kIntMax, false},
    {"qzsrv.set.process.priority", kIntMin, kIntMax, false},
    {"qzsrv.sip.conference.room", 0, 256, false},
    {"qzsrv.sip.server.model", kIntMin, kIntMax, false},
    {"qzsrv.human.detect.enabled", kIntMin, kIntMax, false},
    {"qzsrv.human.detect.duration", 0, kIntMax, false},
    {"qzsrv.human.detect.voiceon", 0, kIntMax, false},
    {"qzsrv.sip.on.msg", kIntMin, kIntMax, false},
    {"qzsrv.sip.use.nat.addr", kIntMin, kIntMax, false},
    {"qzsrv.sip.outbound.via.type", 0, 2, false},
    {"qzsrv.sip.callcontrol.auto.acceptcall", kIntMin, kIntMax, false},
    {"qzsrv.sip.callcontrol.auto.ringcall", kIntMin, kIntMax, false},
    {"qzsrv.sip.callcontrol.auto.answercall", kIntMin, kIntMax, false},
    {"qzsrv.sip.callcontrol.auto.transfercall", kIntMin, kIntMax, false},
    {"qzsrv.sip.callcontrol.dnd", kIntMin, kIntMax, false},
    {"qzsrv.sip.set.refer.addr", kIntMin, kIntMax, false},
    {"qzsrv.sip.rtp.poll", kIntMin, kIntMax, false},
    {"qzsrv.sip.udp.switch.group", 0, 4096, false},
    {"qzsrv.sip.dyn.map.rtp", kIntMin, kIntMax, false},
    {"qzsrv.sip.dyn.check.remote.rtp", kIntMin, kIntMax, false},
    {"qzsrv.sip.no.audio.duration", 0, kIntMax, false},
    {"qzsrv.sip.use.prefer.codec.in.ok", kIntMin, kIntMax, false},
    {"qzsrv.sip.codec.amr.mode", 0, 8, false},
    {"qzsrv.sip.codec.amr.dtx", kIntMin, kIntMax, false},
    {"qzsrv.sip.speex.quality", 0, 10, false},
    {"qzsrv.sip.speex.complexity", 0, 10, false},
    {"qzsrv.sip.dtmf.method", 0, 3, false},
    {"qzsrv.sip.default.dtmf.payload", 96, 127, false},
    {"qzsrv.sip.dtmf.key.duration", 1, 10000, false},
    {"qzsrv.sip.jb.min.delay", 0, 1000, false},
    {"qzsrv.sip.jb.max.delay", 0, 1000, false},
    {"qzsrv.sip.jb.adaptive", kIntMin, kIntMax, false},
    {"qzsrv.sip.jb.get.all.data", kIntMin, kIntMax, false},
    {"qzsrv.sip.vad.enabled", kIntMin, kIntMax, false},
    {"qzsrv.sip.denoise.enabled", kIntMin, kIntMax, false},
    {"qzsrv.sip.agc.enabled", kIntMin, kIntMax, false},
    {"qzsrv.sip.on.rtp.packet", kIntMin, kIntMax, false},
    {"qzsrv.sip.on.dx.audio", kIntMin, kIntMax, false},
    {"qzsrv.sip.on.in.vad", kIntMin, kIntMax, false},
    {"qzsrv.sip.on.out.vad", kIntMin, kIntMax, false},
    {"qzsrv.dx.play.buf.len", 1, 60000, false},
    {"qzsrv.dx.record.buf.len", 1, 60000, false},
    {"qzsrv.sip.dx.playback.delay", 0, 1000, false},
    {"qzsrv.sip.echo.can.enabled", kIntMin, kIntMax, false},
    {"qzsrv.sip.dx.session.progress", kIntMin, kIntMax, false},
    {"qzphone.audio.record.enabled", kIntMin, kIntMax, false},
    {"qzsrv.sip.reg.client.num", 0, 1024, false},
    {"qzsrv.sip.reg#.expire", 0, kIntMax, false},
    {"qzsrv.sip.reg#.register", kIntMin, kIntMax, false},
    {"qzsrv.sip.reg#.max.calls", 0, kIntMax, false},
    {"qzsrv.sip.reg#.retry.interval", 0, kIntMax, false},
    {"qzsrv.sip.reg#.subscribe", kIntMin, kIntMax, false},
    {"qzsrv.sip.reg#.subscribe.expire", 0, kIntMax, false},
    {"qzsrv.sip.reg#.subscribe.accept", kIntMin, kIntMax, false},
    {"qzsrv.sip.proxy.sites.num", 0, 1024, false},
    {"qzsrv.sip.proxy.site#.register.qop", kIntMin, kIntMax, false},
    {"qzsrv.sip.proxy.site#.register.opaque", kIntMin, kIntMax, false},
    {"qzsrv.sip.proxy.site#.recordroute", kIntMin, kIntMax, false},
    {"qzsrv.sip.proxy.site#.udp.relay", kIntMin, kIntMax, false},
    {"qzsrv.sip.proxy.site#.map.reg.source", kIntMin, kIntMax, false},
    {"qzsrv.sip.proxy.max.user.reg.expire", 1, kIntMax, false},
};

// True when the key is the pattern with "#" standing for a decimal number.
bool MatchesPattern(std::string_view pattern, std::string_view key) {
    // For the pattern "qzsrv.sip.reg#.expire" the mark is 13. The key "qzsrv.sip.reg12.expire"
    // passes the prefix test, its digits run from 13 to 15, and the rest, ".expire", equals the
    // pattern's tail.
    const size_t mark = pattern.find('#');
    if (mark == std::string_view::npos)
        return pattern == key;
    if (!key.starts_with(pattern.substr(0, mark)))
        return false;
    size_t digits = mark;
    // The cast keeps negative char values away from isdigit, whose behaviour is undefined for
    // them.
    while (digits < key.size() && std::isdigit(static_cast<unsigned char>(key[digits])))
        ++digits;
    // At least one digit is required, so "qzsrv.sip.reg.expire" fails. The tail must match to its
    // end, which keeps the ".subscribe" pattern from taking a key that ends in
    // ".subscribe.expire".
    return digits > mark && key.substr(digits) == pattern.substr(mark + 1);
}

// The key must not be null, because a std::string is built from it.
std::string Describe(const char* key, const std::string& text, const char* problem) {
    return std::string(key) + "=" + text + " " + problem;
}

} // namespace

// The span views the static table without copying it, so it stays valid for the whole run.
std::span<const NumericSetting> NumericSettings() { return kSettings; }

const NumericSetting* FindNumericSetting(const char* key) {
    if (key == nullptr)
        return nullptr;
    // Settings are read per call: a plain key is found by its hash, and
    // only the numbered patterns are matched one by one.
    static const std::unordered_map<std::string_view, const NumericSetting*> plain = [] {
        // The index borrows key texts and row addresses from the static table, so they outlive it.
        // Being the initializer of a static local, this runs once even when several threads make
        // the first call together.
        std::unordered_map<std::string_view, const NumericSetting*> index;
        for (const NumericSetting& setting : kSettings) {
            // Patterns stay out of the index, since a real key has a number in place of "#" and
            // its hash would not lead to the row.
            if (std::strchr(setting.key, '#') == nullptr)
                index.emplace(setting.key, &setting);
        }
        return index;
    }();
    if (const auto found = plain.find(key); found != plain.end())
        return found->second;
    // Rows are tried in table order and the first match wins, so order would matter between
    // patterns that accept the same key.
    for (const NumericSetting& setting : kSettings) {
        if (std::strchr(setting.key, '#') != nullptr && MatchesPattern(setting.key, key))
            return &setting;
    }
    return nullptr;
}

std::optional<int32_t> CheckSettingValue(const char* key, const std::string& text,
                                         std::string* reason, bool forGetter) {
    const std::optional<int64_t> value = ParseWholeInteger(text);
    const NumericSetting* setting = FindNumericSetting(key);
    // A getter's call on a setting needed to start falls back to the 32-bit bounds, as does a key
    // without a row. For "qzsrv.net.port" with the text "70000", the start check refuses the value
    // while a getter's call returns 70000.
    const bool ranged = setting != nullptr && !(forGetter && setting->neededToStart);
    const int64_t min = ranged ? setting->min : kIntMin;
    const int64_t max = ranged ? setting->max : kIntMax;
    // The cast loses nothing as long as the table's bounds stay within 32 bits.
    if (value && *value >= min && *value <= max)
        return static_cast<int32_t>(*value);
    // The reason is written only on failure, so a caller's string keeps its old content when the
    // value is good.
    if (reason != nullptr) {
        // The fixed words take 31 characters and a 64-bit number at most 20, so the longest text
        // needs 72 bytes with its terminator.
        char range[96];
        std::snprintf(range, sizeof range, "is not a whole number from %" PRId64 " to %" PRId64,
                      min, max);
        *reason = Describe(key, text, value ? range : "is not a number");
    }
    return std::nullopt;
}

std::string FindStartSettingFault() {
    std::string reason;
    for (const NumericSetting& setting : kSettings) {
        // An absent key is no fault, because reading it answers the caller's default.
        if (!setting.neededToStart || !HasConfigKey(setting.key))
            continue;
        const std::string text = GetConfigString(setting.key, "");
        if (!CheckSettingValue(setting.key, text, &reason))
            return reason;
    }
    // This runs after the loop, when both ends, if present, have passed their own ranges. The
    // defaults let a single configured end be checked too: a start of 31000 alone is compared with
    // 30000 and refused. Equal ends pass.
    const int32_t start = GetConfigInt("qzsrv.sip.rtpstartrange", 28400);
    const int32_t end = GetConfigInt("qzsrv.sip.rtpendrange", 30000);
    if (end < start)
        return "qzsrv.sip.rtpendrange=" + std::to_string(end) +
               " lies below qzsrv.sip.rtpstartrange=" + std::to_string(start);
    return {};
}

} // namespace QZAPI
