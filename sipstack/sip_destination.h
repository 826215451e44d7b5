#pragma once
// Where the stack sends a message, and the Via bookkeeping of a received
// request that decides where its responses go (RFC 3261 18.2.1 and 18.2.2,
// RFC 3581).

#include <cstdint>
#include <string>
#include <string_view>

#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

class sip_dialog_request;

// A destination as text to resolve, or as an address already known.
struct sip_destination {
    std::string host;    // dotted quad or host name; may be empty once addr is known
    uint16_t port = 0;   // never 0 once chosen
    uint32_t addr = 0;   // network order; 0 until resolved
};

// The value after "name=" of a Via parameter stored whole ("rport=5070"),
// empty for a bare name or another parameter.
std::string_view SipViaParamValue(std::string_view stored, std::string_view name);

// Marks a received request with where it really came from. The top Via
// gets rport=<source port> and received=<source address> when it asks for
// rport; otherwise received=<source address> when its sent-by host is not
// the source address. Values a peer put there itself are overwritten (or,
// when not needed, emptied), so no peer can steer our responses to a third
// party. False, with nothing changed, for a request without a Via or whose
// sent-by has no host; such a request is dropped.
bool MarkReceivedRequest(sip_msg& request);
// The same with the source address as dotted text, formatted already.
bool MarkReceivedRequest(sip_msg& request, std::string_view sourceText);

// Where the responses to a request go: the address it came from (when the
// message was received) with the rport port when asked, else the sent-by
// port, else 5060; for a message built here, the top Via's received and
// rport values, else its sent-by. False without a usable Via.
bool ResponseDestination(const sip_msg& request, sip_destination& out);
// The same for a request as its dialog keeps it.
bool ResponseDestination(const sip_dialog_request& request, sip_destination& out);

// "sip:host:port" of ResponseDestination into text (cut to *size - 1);
// 0, or -1 without a usable Via or for a null argument.
int GetResponseDestination(const sip_msg* request, char* text, int* size);

// Where a request goes: its first Route, else its Request-URI; port 5060
// when none is given. False when neither names a host.
bool RequestDestination(const sip_msg& request, sip_destination& out);

// Host and port of a URI; port 5060 when none. False without a host.
bool UriDestination(std::string_view uri, sip_destination& out);

// A destination text and port given by the caller: port 5060 when 0.
// `knownAddress`: the address the text was found to have before (0: not
// known), so it is not parsed again.
sip_destination GivenDestination(const char* text, uint16_t port, uint32_t knownAddress = 0);

}  // namespace QZSIPAPI
