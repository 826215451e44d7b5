#pragma once
// Numbers shared by every user of the SIP message model: element numbers,
// method codes, message type bits and the stack's result codes.

#include <cstdint>

namespace QZSIPAPI {

// Values held per element: one per occurrence of a repeated field.
constexpr int QZ_SIP_IE_MAX_VALUES = 20;

// Element numbers. Per-Via elements hold value i for Via i.
enum : uint32_t {
    QZ_IE_SIP_REQUEST_LINE_METHOD = 1,
    QZ_IE_SIP_REQUEST_LINE_URI = 2,
    QZ_IE_SIP_REQUEST_LINE_PROTVERSION = 3,
    QZ_IE_SIP_RESPONSE_LINE_PROTVERSION = 4,
    QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE = 5,
    QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING = 6,
    QZ_IE_SIP_VIA_PROTOCOL = 7,
    QZ_IE_SIP_VIA_ADDRESS = 8,
    QZ_IE_SIP_VIA_BRANCH = 9,
    QZ_IE_SIP_VIA_PARAM = 10,  // the rport parameter
    QZ_IE_SIP_VIA_RECEIVED = 11,
    QZ_IE_SIP_VIA_MADDR = 12,
    QZ_IE_SIP_TO = 13,
    QZ_IE_SIP_TO_TAG = 14,
    QZ_IE_SIP_FROM = 15,
    QZ_IE_SIP_FROM_TAG = 16,
    QZ_IE_SIP_CALLID_HOST = 17,
    QZ_IE_SIP_CALLID = 18,
    QZ_IE_SIP_CONTACT = 19,
    QZ_IE_SIP_MAX_FORWARDS = 20,
    QZ_IE_SIP_EXPIRES = 21,
    QZ_IE_SIP_USER_AGENT = 22,
    QZ_IE_SIP_ALLOW = 23,
    QZ_IE_SIP_CSEQ_NUMBER = 24,
    QZ_IE_SIP_CSEQ_METHOD = 25,
    QZ_IE_SIP_RECORD_ROUTE = 26,
    QZ_IE_SIP_ROUTE = 27,
    QZ_IE_SIP_REFER_TO = 28,
    QZ_IE_SIP_REFERRED_BY = 29,
    QZ_IE_SIP_EVENT = 30,
    QZ_IE_SIP_SUBSCRIPTION_STATE = 31,
    QZ_IE_SIP_ACCEPT = 32,
    QZ_IE_SIP_DATE = 35,
    QZ_IE_SIP_ACCEPT_LANGUAGE = 36,
    QZ_IE_SIP_SUPPORT = 37,
    QZ_IE_SIP_REPLACES = 38,
    QZ_IE_SIP_REASON = 39,
    QZ_IE_SIP_VIA_CID = 40,
    QZ_IE_SIP_VIA_ROUTE_TAG = 41,
    QZ_IE_SIP_EXTRA_HEADERS = 42,
    // Received header lines the stack does not read, kept as received (a
    // folded line unfolded) in order of arrival, one line per value; from
    // the 20th on they share value 19, one line each. The writer writes
    // them back, so a relayed or copied message carries them.
    QZ_IE_SIP_OTHER_HEADERS = 43,

    QZ_IE_SIP_PROXY_AUTH_REQ_REALM = 65,
    QZ_IE_SIP_PROXY_AUTH_REQ_NONCE = 66,
    QZ_IE_SIP_PROXY_AUTH_REQ_ALGORITHM = 67,
    QZ_IE_SIP_PROXY_AUTH_REQ_OPAQUE = 68,
    QZ_IE_SIP_PROXY_AUTH_REQ_TYPE = 69,
    QZ_IE_SIP_PROXY_AUTH_REQ_QOP = 70,
    QZ_IE_SIP_PROXY_AUTH_REQ_STALE = 71,

    QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME = 81,
    QZ_IE_SIP_PROXY_AUTH_RESP_REALM = 82,
    QZ_IE_SIP_PROXY_AUTH_RESP_NONCE = 83,
    QZ_IE_SIP_PROXY_AUTH_RESP_URI = 84,
    QZ_IE_SIP_PROXY_AUTH_RESP_ALGORITHM = 85,
    QZ_IE_SIP_PROXY_AUTH_RESP_OPAQUE = 86,
    QZ_IE_SIP_PROXY_AUTH_RESP_TYPE = 87,
    QZ_IE_SIP_PROXY_AUTH_RESP_PASSWORD = 88,  // never written to the wire
    QZ_IE_SIP_PROXY_AUTH_RESP_RESPONSE = 89,
    QZ_IE_SIP_PROXY_AUTH_RESP_CNONCE = 91,
    QZ_IE_SIP_PROXY_AUTH_RESP_NC = 92,
    QZ_IE_SIP_PROXY_AUTH_RESP_QOP = 93,

    QZ_IE_SIP_WWW_AUTH_REQ_REALM = 97,
    QZ_IE_SIP_WWW_AUTH_REQ_NONCE = 98,
    QZ_IE_SIP_WWW_AUTH_REQ_ALGORITHM = 99,
    QZ_IE_SIP_WWW_AUTH_REQ_OPAQUE = 100,
    QZ_IE_SIP_WWW_AUTH_REQ_TYPE = 101,
    QZ_IE_SIP_WWW_AUTH_REQ_QOP = 102,
    QZ_IE_SIP_WWW_AUTH_REQ_STALE = 103,

    QZ_IE_SIP_WWW_AUTH_RESP_USERNAME = 113,
    QZ_IE_SIP_WWW_AUTH_RESP_REALM = 114,
    QZ_IE_SIP_WWW_AUTH_RESP_NONCE = 115,
    QZ_IE_SIP_WWW_AUTH_RESP_URI = 116,
    QZ_IE_SIP_WWW_AUTH_RESP_ALGORITHM = 117,
    QZ_IE_SIP_WWW_AUTH_RESP_OPAQUE = 118,
    QZ_IE_SIP_WWW_AUTH_RESP_TYPE = 119,
    QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD = 120,  // never written to the wire
    QZ_IE_SIP_WWW_AUTH_RESP_RESPONSE = 121,
    QZ_IE_SIP_WWW_AUTH_RESP_CNONCE = 123,
    QZ_IE_SIP_WWW_AUTH_RESP_NC = 124,
    QZ_IE_SIP_WWW_AUTH_RESP_QOP = 125,

    QZ_IE_SIP_CONTENT_TYPE = 129,
    QZ_IE_SIP_CONTENT_LENGTH = 130,

    QZ_IE_SIP_PAYLOAD = 256,        // formats of the audio m= line
    QZ_IE_SIP_PAYLOAD_VIDEO = 257,  // formats of the video m= line

    QZ_IE_SDP_VERSION = 512,
    QZ_IE_SDP_OWNER_USERNAME = 545,
    QZ_IE_SDP_OWNER_SESSION_ID = 546,
    QZ_IE_SDP_OWNER_SESSION_VERSION = 547,
    QZ_IE_SDP_OWNER_NETWORK_TYPE = 548,
    QZ_IE_SDP_OWNER_ADDRESS_TYPE = 549,
    QZ_IE_SDP_OWNER_ADDRESS = 550,
    QZ_IE_SDP_SESSION_NAME = 560,
    QZ_IE_SDP_TIMESTAMP_START = 576,
    QZ_IE_SDP_TIMESTAMP_STOP = 577,
    QZ_IE_SDP_MEDIA_TYPE = 593,
    QZ_IE_SDP_MEDIA_PORT = 594,
    QZ_IE_SDP_MEDIA_NUMBER_OF_PORTS = 595,
    QZ_IE_SDP_MEDIA_TRANSPORT = 596,
    QZ_IE_SDP_MEDIA_ATTR_RTPMAP = 608,        // every a= line of the audio (and session) part
    QZ_IE_SDP_MEDIA_ATTR_RTPMAP_VIDEO = 609,  // every a= line of the video part
    QZ_IE_SDP_MEDIA_ATTR = 624,               // alias of 608
    QZ_IE_SDP_MEDIA_ATTR_VIDEO = 625,         // alias of 609
    QZ_IE_SDP_CONNECTION_NETWORK_TYPE = 641,
    QZ_IE_SDP_CONNECTION_ADDRESS_TYPE = 642,
    QZ_IE_SDP_CONNECTION_ADDRESS = 643,

    QZ_IE_DTMF_RELAY_SIGNAL = 768,
    QZ_IE_DTMF_RELAY_DURATION = 769,
    QZ_IE_SIMPLE_MSG_SUM_MSG_WAITING = 784,
    QZ_IE_SIMPLE_MSG_SUM_MSG_ACCOUNT = 785,
    QZ_IE_SIMPLE_MSG_SUM_VOICE_MSG = 786,
    QZ_IE_SIP_FRAG_SIP_VERSION = 800,
    QZ_IE_SIP_FRAG_SIP_CODE = 801,
    QZ_IE_SIP_FRAG_SIP_CODE_TXT = 802,
    QZ_IE_TEXT_PLAIN_BODY = 808,
    QZ_IE_PIDF_BODY = 816,

    QZ_IE_SIP_EXTERNAL_TEXT = 2304,  // a received text that is not SIP
};

// Offsets of a digest group's fields: credentials from the user name
// element (81 proxy, 113 WWW), challenges from the realm (65, 97).
namespace digest_field {
enum : uint32_t {
    kUser = 0, kRealm = 1, kNonce = 2, kUri = 3, kAlgorithm = 4, kOpaque = 5, kScheme = 6,
    kPassword = 7, kResponse = 8, kCnonce = 10, kNonceCount = 11, kQop = 12,
};
enum : uint32_t {
    kChRealm = 0, kChNonce = 1, kChAlgorithm = 2, kChOpaque = 3, kChScheme = 4, kChQop = 5,
};
}  // namespace digest_field

// Method codes; SipMethodCode and the event type carry them in the top byte.
enum : uint32_t {
    QZ_SIP_METHOD_INVITE = 1,
    QZ_SIP_METHOD_REGISTER = 2,
    QZ_SIP_METHOD_CANCEL = 3,
    QZ_SIP_METHOD_BYE = 4,
    QZ_SIP_METHOD_ACK = 5,
    QZ_SIP_METHOD_OPTIONS = 6,
    QZ_SIP_METHOD_SUBSCRIBE = 7,
    QZ_SIP_METHOD_NOTIFY = 8,
    QZ_SIP_METHOD_REFER = 9,
    QZ_SIP_METHOD_MESSAGE = 10,
    QZ_SIP_METHOD_INFO = 11,
    QZ_SIP_METHOD_OTHER = 12,
};

// Message type code: a request has the method in the top byte and this bit,
// a response its status code and the next one.
constexpr uint32_t QZ_SIP_TYPE_REQUEST = 0x10000;
constexpr uint32_t QZ_SIP_TYPE_RESPONSE = 0x20000;

// Results of the element operations and of the stack; 0 is success.
enum : int32_t {
    QZ_SIP_OK = 0,
    QZ_SIP_ERR_NULL_HANDLE = 0xa00001,
    QZ_SIP_ERR_NULL_VALUE = 0xa00002,
    QZ_SIP_ERR_IE_EXISTS = 0xa00003,
    QZ_SIP_ERR_IE_MISSING = 0xa00004,
    QZ_SIP_ERR_BUFFER_TOO_SMALL = 0xa00005,
    QZ_SIP_ERR_NO_MEMORY = 0xa00006,
    QZ_SIP_ERR_EMPTY_VALUE = 0xa00007,
};

// Maps the attribute aliases 624 and 625 to the numbers they are stored under.
constexpr uint32_t SipCanonicalIE(uint32_t number) {
    return number == QZ_IE_SDP_MEDIA_ATTR         ? QZ_IE_SDP_MEDIA_ATTR_RTPMAP
           : number == QZ_IE_SDP_MEDIA_ATTR_VIDEO ? QZ_IE_SDP_MEDIA_ATTR_RTPMAP_VIDEO
                                                  : number;
}

}  // namespace QZSIPAPI
