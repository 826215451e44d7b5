#pragma once
// One subscription of an account: the presence or dialog state of another
// user, asked for with SUBSCRIBE (RFC 6665) and kept fresh while the account
// is registered.
#include <cstdint>
#include <string>

namespace QZSIPAPI {

enum : int32_t {
    QZ_SUB_NONE = 0,      // not subscribed
    QZ_SUB_SENT = 1,      // SUBSCRIBE sent
    QZ_SUB_AUTH_SENT = 2, // SUBSCRIBE sent with credentials
    QZ_SUB_DONE = 3,      // subscribed
};

// Accept kinds: dialog state (RFC 4235) or, for any other value, presence
// (RFC 3863).
constexpr int32_t kSubscribeDialogInfo = 1;

struct qz_sip_subscription {
    static constexpr int32_t kDefaultExpires = 600;

    std::string address;               // the user subscribed to, as configured
    int32_t expires = kDefaultExpires; // asked for; 0 disables the subscription
    int32_t accept = 0;
    int32_t state = QZ_SUB_NONE;
    int64_t last_time = 0;       // last SUBSCRIBE sent or last answer
    int64_t current_expires = 0; // granted by the last 2xx
    // The last SUBSCRIBE's Call-ID, reused by the next one.
    std::string last_call_id;
    std::string last_call_id_host;
    uint32_t connection_id = 0;
};

} // namespace QZSIPAPI
