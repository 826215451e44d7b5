#pragma once
// The attribute lines of the codecs a call offers and answers with, and the
// o= identifiers of its SDP. Pure functions: no call, no clock of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "media/codec/QZMediaFormat.h"

namespace QZSIPAPI {

// The lines one entry of the preferred list (or the forced codec) adds to an
// offer: payload types and internal codec ids. A codec the build cannot
// code, and an entry the table does not know, add nothing.
void AppendOfferCodecLines(int32_t entry, std::vector<std::string>& lines);

// The lines of the negotiated codec in an answer.
void AppendAnswerCodecLines(const QZAPI::QZMediaFormat& format, std::vector<std::string>& lines);

// The two telephone-event lines for a payload type.
void AppendTelephoneEventLines(int32_t payload, std::vector<std::string>& lines);

// The o= session id of a call: the two digits of the seconds of the local
// time; the version starts at the millisecond part, written "%03hu".
std::string SdpSessionIdFromSeconds(int seconds);
std::string SdpVersionText(uint16_t version);

// The position of a codec number in a preferred table ending with -1; -1
// when it is not there.
int PreferredRank(const int32_t* table, size_t size, int32_t codec);

} // namespace QZSIPAPI
