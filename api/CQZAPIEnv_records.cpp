// The host's queries and settings of the channel records: the call as the
// receivers left it and the host's own user values. Each takes the record's
// lock, so a receiver updating the record on the command client thread is
// never seen half done.
#include <algorithm>
#include <cstring>

#include "api/CQZAPIEnv.h"

namespace QZAPI {
namespace {

// Valid indexes run from 0 to kUserValues - 1. The check guards the user numbers and the user
// strings, and has to come before the cast to size_t, which would turn -1 into a huge index.
bool IsUserIndex(int32_t index) { return index >= 0 && index < QZAPI_Channel::kUserValues; }

} // namespace

// An unknown channel gives a default CallView instead of an error. The single-field getters below
// each take a fresh view, so two of them in a row may describe different calls; use this one when
// several fields must belong together.
QZAPI_Channel::CallView CQZAPIEnv::GetChanCall(int32_t channel) {
    QZAPI_Channel* record = GetAPIChannel(channel);
    return record != nullptr ? record->ReadCall() : QZAPI_Channel::CallView{};
}

int32_t CQZAPIEnv::GetChanState(int32_t channel) { return GetChanCall(channel).state; }

std::string CQZAPIEnv::GetChanCallerNum(int32_t channel) { return GetChanCall(channel).caller; }

std::string CQZAPIEnv::GetChanCalleeNum(int32_t channel) { return GetChanCall(channel).callee; }

int64_t CQZAPIEnv::GetChanCallStartTime(int32_t channel) {
    return GetChanCall(channel).startTime;
}

int64_t CQZAPIEnv::GetChanCallEndTime(int32_t channel) { return GetChanCall(channel).endTime; }

bool CQZAPIEnv::GetChanCallOriginate(int32_t channel) { return GetChanCall(channel).originate; }

bool CQZAPIEnv::SetChanUserData(int32_t channel, int32_t index, int32_t value) {
    QZAPI_Channel* record = GetAPIChannel(channel);
    if (record == nullptr || !IsUserIndex(index))
        return false;
    CMutexLock lock(record->m_lock);
    record->m_nUserData[static_cast<size_t>(index)] = value;
    return true;
}

// On failure value is left as the caller set it, so the result must be tested before it is used.
bool CQZAPIEnv::GetChanUserData(int32_t channel, int32_t index, int32_t& value) {
    QZAPI_Channel* record = GetAPIChannel(channel);
    if (record == nullptr || !IsUserIndex(index))
        return false;
    CMutexLock lock(record->m_lock);
    value = record->m_nUserData[static_cast<size_t>(index)];
    return true;
}

bool CQZAPIEnv::SetChanUserStr(int32_t channel, int32_t index, std::string_view text) {
    QZAPI_Channel* record = GetAPIChannel(channel);
    if (record == nullptr || !IsUserIndex(index))
        return false;
    CMutexLock lock(record->m_lock);
    auto& slot = record->m_szUserStrings[static_cast<size_t>(index)];
    // The buffer is allocated at the first write to an index and reused by later ones, so unused
    // strings cost no more than a pointer.
    if (!slot)
        slot = std::make_unique<char[]>(QZAPI_Channel::kUserStringSize);
    // Longer text is cut to kUserStringSize - 1 bytes, which leaves room for the terminator. A
    // string_view need not end in a zero, so it is added by hand.
    const size_t length = std::min(text.size(), size_t{QZAPI_Channel::kUserStringSize - 1});
    std::memcpy(slot.get(), text.data(), length);
    slot[length] = '\0';
    return true;
}

// False means an unknown channel, or that Reserve or Release itself refused.
bool CQZAPIEnv::SetChanReserved(int32_t channel, bool reserve) {
    QZAPI_Channel* record = GetAPIChannel(channel);
    return record != nullptr && (reserve ? record->Reserve() : record->Release());
}

std::string CQZAPIEnv::GetChanUserStr(int32_t channel, int32_t index) {
    QZAPI_Channel* record = GetAPIChannel(channel);
    if (record == nullptr || !IsUserIndex(index))
        return "";
    CMutexLock lock(record->m_lock);
    const auto& slot = record->m_szUserStrings[static_cast<size_t>(index)];
    // The returned string is built before the lock is released, so a concurrent SetChanUserStr
    // cannot change the buffer during the copy. An index never written reads as empty.
    return slot ? slot.get() : "";
}

} // namespace QZAPI
