#pragma once
// One SIP client account: the identity of a user at an outside SIP server,
// its credentials and the state of its registration there.
#include <cstdint>
#include <string>
#include <vector>

#include "sip/qz_sip_subscription.h"

namespace QZSIPAPI {

enum : int32_t {
    QZ_REG_NONE = 0,      // not registered
    QZ_REG_SENT = 1,      // REGISTER sent
    QZ_REG_AUTH_SENT = 2, // REGISTER sent with credentials
    QZ_REG_DONE = 3,      // registered
};

struct qz_sip_user_reg_profile {
    static constexpr int32_t kDefaultExpires = 3600;
    static constexpr int32_t kDefaultRetryInterval = 10;

    explicit qz_sip_user_reg_profile(int64_t now = 0) : last_time(now), last_keep_alive(now) {}

    uint32_t connection_id = 0;
    int32_t state = QZ_REG_NONE;
    int64_t last_time = 0;
    std::string display_name;
    std::string user;
    std::string domain;
    std::string proxy;
    std::string auth_user;
    std::string password;
    int32_t current_expires = kDefaultExpires;
    int32_t configured_expires = kDefaultExpires;
    // What the last REGISTER sent carried that the next one reuses (one
    // Call-ID for all) or matches an answer against (its Contact).
    std::string last_call_id;
    std::string last_call_id_host;
    std::string last_contact;
    int32_t last_sent_expires = 0;
    // A stale-nonce challenge after credentials was answered once more
    // since the last REGISTER without them.
    bool stale_answered = false;
    int64_t last_keep_alive = 0;
    int32_t register_flag = 1;
    int32_t max_calls = 0;
    int32_t cseq = 0;
    int32_t subscribe_flag = 0;
    std::vector<qz_sip_subscription> subscriptions;
    int32_t retry_interval = kDefaultRetryInterval;
    uint8_t enabled = 1;

    void Reset(int64_t now) {
        connection_id = 0;
        state = QZ_REG_NONE;
        last_time = last_keep_alive = now;
        display_name.clear();
        user.clear();
        domain.clear();
        proxy.clear();
        auth_user.clear();
        password.clear();
        current_expires = configured_expires = kDefaultExpires;
        register_flag = 1;
        max_calls = cseq = subscribe_flag = 0;
        retry_interval = kDefaultRetryInterval;
        enabled = 1;
        stale_answered = false;
    }
    bool IsEmpty() const {
        return user.empty() && domain.empty() && proxy.empty() && auth_user.empty();
    }
    void CopyFrom(const qz_sip_user_reg_profile& other) {
        display_name = other.display_name;
        user = other.user;
        domain = other.domain;
        proxy = other.proxy;
        auth_user = other.auth_user;
        password = other.password;
        cseq = other.cseq;
    }
};

} // namespace QZSIPAPI
