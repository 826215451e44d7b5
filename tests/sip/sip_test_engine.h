#pragma once
// Shared pieces of the SIP layer's tests: settings that put the SIP stack on
// 127.0.0.1 with a free port and no NAT discovery, and the SIP object
// factory registered for a test's lifetime, with types a test replaces.

#include <cstdint>
#include <functional>
#include <map>

#include "sip/sip_object_factory.h"
#include "support/scoped_settings.h"

namespace qztest {

class SIPTestSettings : public ScopedSettings {
public:
    SIPTestSettings();
};

class SIPTestFactory {
public:
    using Maker = std::function<QZAPI::CQZObject*()>;

    SIPTestFactory();
    ~SIPTestFactory();
    SIPTestFactory(const SIPTestFactory&) = delete;
    SIPTestFactory& operator=(const SIPTestFactory&) = delete;

    // The type is made by maker (null: none) and deleted as usual.
    void Replace(int32_t type, Maker maker) { m_makers[type] = std::move(maker); }

private:
    QZAPI::CQZObject* Create(int32_t type);

    std::map<int32_t, Maker> m_makers;
    QZAPI::qz_object_factory m_factory;
};

}  // namespace qztest
