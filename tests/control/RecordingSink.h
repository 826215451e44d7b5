/*
 * Plays the host's side of a connection point. Invoke turns the arguments into one text, stores
 * the record under the mutex and then runs onEvent, while a test reads the records through Calls.
 * References are only counted and the object never deletes itself, so a sink must outlive whatever
 * it is advised on. onEvent and answersAnyId are read without the lock, so they have to be set
 * while no event can arrive.
 */
#pragma once
// An event sink for the control tests: records every Invoke as the event's
// dispatch id and its arguments read as text ("3|alice|bob").
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "control/automation/Guid.h"
#include "control/automation/Variant.h"

namespace qztest {

class RecordingSink final : public IQZDispatch {
  public:
    struct Call {
        int32_t dispid;
        std::string args;
        bool operator==(const Call&) const = default;
        // gtest finds this operator when a comparison fails and prints, for example,
        // 3(0|alice|100) instead of raw bytes.
        friend std::ostream& operator<<(std::ostream& out, const Call& call) {
            return out << call.dispid << "(" << call.args << ")";
        }
    };

    QZHRESULT QueryInterface(const QZGuid* iid, void** out) override {
        using qzcom::operator==;
        if (*iid == qzcom::kIID_IQZUnknown || *iid == qzcom::kIID_IQZDispatch || answersAnyId) {
            AddRef();
            *out = static_cast<IQZDispatch*>(this);
            return QZ_S_OK;
        }
        *out = nullptr;
        return QZ_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    QZHRESULT GetIDsOfNames(const char*, int32_t*) override { return QZ_E_NOTIMPL; }
    QZHRESULT GetTypeInfo(const QZTypeInfo**) override { return QZ_E_NOTIMPL; }
    QZHRESULT Invoke(int32_t dispid, const QZVariant* args, uint32_t argc, QZVariant*,
                     uint32_t*) override {
        std::string text;
        for (uint32_t i = 0; i < argc; ++i) {
            qzcom::Variant asText;
            qzcom::ChangeType(args[i], QZ_VT_BSTR, asText);
            // The bar goes between arguments only, so an empty last argument still shows: 0, 0 and
            // an empty text give "0|0|".
            if (i > 0)
                text += '|';
            text.append(asText.TextView());
        }
        {
            // The lock ends with this block, before onEvent runs. The mutex is not recursive, so a
            // callback that called Calls or fired another event would otherwise deadlock.
            std::lock_guard lock(mutex);
            calls.push_back({dispid, text});
        }
        if (onEvent)
            onEvent(dispid);
        return QZ_S_OK;
    }

    std::vector<Call> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::atomic<uint32_t> refs{0}; // references the control holds
    bool answersAnyId = false;
    std::function<void(int32_t)> onEvent;
    std::mutex mutex;
    std::vector<Call> calls;
};

} // namespace qztest
