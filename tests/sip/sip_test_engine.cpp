#include "sip_test_engine.h"

namespace qztest {

SIPTestSettings::SIPTestSettings() {
    Set("qzsrv.sip.ip.address", "127.0.0.1");
    Set("qzsrv.sip.ip.port", 0);
    Set("qzsrv.sip.use.nat.addr", 1);
    Set("qzsrv.set.process.priority", 0);
}

SIPTestFactory::SIPTestFactory() {
    m_factory.create = [this](int32_t type) { return Create(type); };
    m_factory.destroy = QZSIPAPI::DestroyFrameworkObject;
    QZAPI::SetObjectFactory(&m_factory);
}

SIPTestFactory::~SIPTestFactory() { QZAPI::SetObjectFactory(nullptr); }

QZAPI::CQZObject* SIPTestFactory::Create(int32_t type) {
    const auto replaced = m_makers.find(type);
    if (replaced == m_makers.end()) return QZSIPAPI::CreateFrameworkObject(type);
    return replaced->second ? replaced->second() : nullptr;
}

}  // namespace qztest
