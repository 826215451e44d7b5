/*
 * Declares functions with the signatures of QZCodecCreate, QZCodecDecode, QZCodecEncode and
 * QZCodecReadFmtp, so that a table row can hold their addresses; a changed parameter list stops
 * the table from compiling. The object a create function returns passes to its caller, who hands
 * it as obj to the decode or encode function of the same set, together with the stream's format.
 * Payload sizes count bytes, while k and max_samples count 16-bit samples.
 */
#pragma once
// The coders and attribute readers the codec records point to, one set per
// codec (codec_table.cpp). Each checks its codec object's type and sizes;
// a mismatch codes nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "media/codec/QZCodecObject.h"
#include "media/codec/QZMediaFormat.h"
#include "media/codec/transcode.h"

namespace QZAUDIO::coders {

using QZAPI::QZCodecSettings;
using QZAPI::QZMediaFormat;

std::unique_ptr<QZCodecObject> GsmCreate(const QZMediaFormat&, bool, const QZCodecSettings&);
// A 33-byte frame is 160 samples, so a payload of two frames, 66 bytes, needs room for 320.
size_t GsmDecodeFrames(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat& f,
                       int16_t* pcm, size_t max_samples);
size_t GsmEncodeFrame(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat& f,
                      uint8_t* out, size_t out_size);

// The direction matters here: G729Encoder and G729Decoder are separate classes, so one object
// cannot serve both ways.
std::unique_ptr<QZCodecObject> G729Create(const QZMediaFormat&, bool encoder,
                                          const QZCodecSettings&);
size_t G729DecodeFrames(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat& f,
                        int16_t* pcm, size_t max_samples);
// The record's 20 ms frame is two G.729 frames: 160 samples become 2 x 10 bytes.
size_t G729EncodeFrames(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat& f,
                        uint8_t* out, size_t out_size);

// One set serves all four G.726 records, which differ in bit rate and bits per sample; 160 samples
// take 40, 60, 80 or 100 bytes.
std::unique_ptr<QZCodecObject> G726Create(const QZMediaFormat&, bool, const QZCodecSettings&);
size_t G726DecodeAny(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat& f,
                     int16_t* pcm, size_t max_samples);
size_t G726EncodeAny(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat& f,
                     uint8_t* out, size_t out_size);

std::unique_ptr<QZCodecObject> SpeexCreate(const QZMediaFormat&, bool, const QZCodecSettings& s);
size_t SpeexDecodeAny(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat& f,
                      int16_t* pcm, size_t max_samples);
size_t SpeexEncodeFrame(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat& f,
                        uint8_t* out, size_t out_size);

// Shared by both iLBC records: 38 bytes for 20 ms (160 samples) and 50 bytes for 30 ms (240
// samples).
std::unique_ptr<QZCodecObject> IlbcCreate(const QZMediaFormat& f, bool, const QZCodecSettings&);
size_t IlbcDecodeAny(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat& f,
                     int16_t* pcm, size_t max_samples);
size_t IlbcEncodeFrame(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat& f,
                       uint8_t* out, size_t out_size);

std::unique_ptr<QZCodecObject> AmrCreate(const QZMediaFormat&, bool, const QZCodecSettings& s);
size_t AmrDecodeAny(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat& f,
                    int16_t* pcm, size_t max_samples);
size_t AmrEncodeFrame(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat& f,
                      uint8_t* out, size_t out_size);

// Attribute readers: G.723.1 at 5.3 kbit/s, H.263 picture sizes (RFC 4629
// names, the static payload reads CIF and QCIF only), H.264 profile and
// packetization (RFC 6184), AMR octet alignment (RFC 4867).
void ReadG723Fmtp(std::string_view text, QZMediaFormat* f);
// The static H.263 record uses this reader; the H263-1998 record uses ReadH263Fmtp.
void ReadH263StaticFmtp(std::string_view text, QZMediaFormat* f);
void ReadH263Fmtp(std::string_view text, QZMediaFormat* f);
void ReadH264Fmtp(std::string_view text, QZMediaFormat* f);
void ReadAmrFmtp(std::string_view text, QZMediaFormat* f);

}  // namespace QZAUDIO::coders
