#pragma once
// Identifiers the stack makes for the exchanges it starts: Via branches,
// Call-IDs and tags, and the first CSeq number of a dialog.
//
// Their random parts come from the kernel's random source, so a stranger
// who cannot see our messages cannot guess them and forge a response.

#include <cstddef>
#include <cstdint>
#include <string>

namespace QZSIPAPI {

class sip_msg;

// 0 to 32767, drawn from the kernel's random source.
int32_t SipRandom15();

// "z9hG4bK" + process ID and time + random letters + tick and thread ID +
// more random letters (RFC 3261 8.1.1.7 magic cookie first).
std::string MakeViaBranch();
// Random letters + process ID and time + tick and thread ID + letters.
std::string MakeCallId();
// Four random numbers of 0 to 32767 in decimal, without separators.
std::string MakeSipTag();

// The same, written into a caller's buffer: zero-filled first, cut to
// size - 1 characters.
void MakeViaBranch(char* buffer, size_t size);
void MakeCallId(char* buffer, size_t size);
void MakeSipTag(char* buffer, size_t size);

// A message with a Via whose first branch is empty or missing gets a new
// branch there.
void EnsureViaBranch(sip_msg& message);

// The first CSeq number of a dialog: 1000 to 9000.
uint32_t DialogStartCSeq();

}  // namespace QZSIPAPI
