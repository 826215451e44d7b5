#pragma once
// Reading and writing the fields that tie a message to its dialog: the
// Call-ID, the tags and the CSeq.

#include <cstdint>
#include <string>
#include <string_view>

#include "sipstack/sip_dialog_request.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// "id@host", or "id" without a host part; empty without a Call-ID.
std::string SipFullCallId(const sip_msg& message);
// The same into `out`, which keeps its room from one message to the next.
void SipFullCallId(const sip_msg& message, std::string& out);
// Gives `to` both Call-ID elements of `from` (a part `from` lacks is
// removed from `to`).
void CopyCallId(sip_msg& to, const sip_msg& from);
void CopyCallId(sip_msg& to, const sip_dialog_request& from);
// Writes a tag value; an empty tag removes the element.
void WriteTag(sip_msg& message, uint32_t element, std::string_view tag);
// Digits only, 0 to 2^31 - 1 (RFC 3261 8.1.1.5).
bool ParseCSeqNumber(std::string_view text, uint32_t& number);
void WriteCSeq(sip_msg& message, uint32_t number, std::string_view method);
// The CSeq of `from` (number and method) onto `to`.
void CopyCSeq(sip_msg& to, const sip_msg& from);
void CopyCSeq(sip_msg& to, const sip_dialog_request& from);
// Copies one element value, removing it from `to` when `from` lacks it.
void CopyValueOrClear(sip_msg& to, const sip_msg& from, uint32_t element);
// Writes a value kept elsewhere (not in `to`); an empty one removes the
// element.
void PutValueOrClear(sip_msg& to, uint32_t element, std::string_view value);

inline bool IsProvisionalStatus(int status) { return status >= 100 && status < 200; }
inline bool IsSuccessStatus(int status) { return status >= 200 && status < 300; }
inline bool IsFailureStatus(int status) { return status >= 300 && status < 700; }

}  // namespace QZSIPAPI
