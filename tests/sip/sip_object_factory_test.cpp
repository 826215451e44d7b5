// The SIP layer's object factory: the six types it serves and nothing else.

#include "sip/sip_object_factory.h"

#include <gtest/gtest.h>

#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPAPISpan.h"
#include "sip/CQZSIPBoard.h"
#include "sip/CQZSIPEventHandler.h"
#include "sip/CQZSIPServer.h"
#include "support/scoped_settings.h"

namespace {

using namespace QZSIPAPI;

template <class T> bool Makes(int32_t type) {
    QZAPI::CQZObject* object = CreateFrameworkObject(type);
    const bool right = dynamic_cast<T*>(object) != nullptr;
    DestroyFrameworkObject(type, object);
    return right;
}

TEST(SIPObjectFactory, MakesTheSIPObjectsOfTheSixTypes) {
    qztest::ScopedSettings settings;
    EXPECT_TRUE(Makes<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER));
    EXPECT_TRUE(Makes<CQZSIPEventHandler>(QZAPI::QZ_OBJECT_EVENT_HANDLER));
    EXPECT_TRUE(Makes<QZAPI::CQZSIPBoard>(QZAPI::QZ_OBJECT_SIP_BOARD));
    EXPECT_TRUE(Makes<CQZSIPAPISpan>(QZAPI::QZ_OBJECT_SIP_SPAN));
    EXPECT_TRUE(Makes<CQZSIPAPIChan>(QZAPI::QZ_OBJECT_SIP_CHANNEL));
    EXPECT_TRUE(Makes<CQZSIPAPICC>(QZAPI::QZ_OBJECT_SIP_CALL_CONTROL));
}

TEST(SIPObjectFactory, AnswersNullForTheGenericTypesAndIgnoresThemOnDestroy) {
    for (int32_t type : {0, 2, 3, 4, 5, 7, 256, 262, -1}) {
        EXPECT_EQ(CreateFrameworkObject(type), nullptr) << type;
    }
    QZAPI::CQZObject kept;
    DestroyFrameworkObject(2, &kept); // not one of ours: left alone
    DestroyFrameworkObject(QZAPI::QZ_OBJECT_SERVER, nullptr);
    const QZAPI::qz_object_factory& factory = GetSIPObjectFactory();
    EXPECT_EQ(factory.create(5), nullptr);
    EXPECT_EQ(&factory, &GetSIPObjectFactory());
}

} // namespace
