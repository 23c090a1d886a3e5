// The audio frame: coding, channels, sample rate and size, the speakers'
// allocation and the down-mix settings.
#include "common/decode/infoframe_payload.h"

namespace solvic::cli::decode::infoframe_payload {
namespace {

// The coding is a four-bit field and the sixteen rows cover its whole range, so no value falls
// back to "reserved".
constexpr Name kAudioCoding[]{{0, "refer to stream header"},
                              {1, "L-PCM"},
                              {2, "AC-3"},
                              {3, "MPEG-1"},
                              {4, "MP3"},
                              {5, "MPEG-2"},
                              {6, "AAC LC"},
                              {7, "DTS"},
                              {8, "ATRAC"},
                              {9, "DSD"},
                              {10, "E-AC-3"},
                              {11, "DTS-HD"},
                              {12, "MAT (MLP)"},
                              {13, "DST"},
                              {14, "WMA Pro"},
                              {15, "see coding extension"}};
constexpr Name kSampleRate[]{{0, "refer to stream header"},
                             {1, "32 kHz"},
                             {2, "44.1 kHz"},
                             {3, "48 kHz"},
                             {4, "88.2 kHz"},
                             {5, "96 kHz"},
                             {6, "176.4 kHz"},
                             {7, "192 kHz"}};
constexpr Name kSampleSize[]{
    {0, "refer to stream header"}, {1, "16 bit"}, {2, "20 bit"}, {3, "24 bit"}};
// Code 3 has no row, so addBitFields shows it as "reserved (3)".
constexpr Name kLfeLevel[]{{0, "no information"}, {1, "0 dB"}, {2, "+10 dB"}};

// The numbers in a row are the payload byte, the shift and the width in bits. With byte 2 at 0x0d,
// the sample rate is (0x0d >> 2) & 7 = 3, "48 kHz", and the sample size is 0x0d & 3 = 1, "16 bit".
// Rows without names give a plain number, followed by the unit if there is one.
constexpr BitField kAudioFields[]{
    {"coding_type", "Coding", 1, 4, 4, kAudioCoding, ""},
    // channel count: decoded beside the table (0 means "refer to stream header")
    {"sample_rate", "Sample rate", 2, 2, 3, kSampleRate, ""},
    {"sample_size", "Sample size", 2, 0, 2, kSampleSize, ""},
    {"coding_extension", "Coding extension", 3, 0, 5, {}, ""},
    {"channel_allocation", "Channel allocation", 4, 0, 8, {}, ""},
    {"downmix_inhibit", "Down-mix inhibit", 5, 7, 1, kYesNo, ""},
    {"level_shift", "Level shift", 5, 3, 4, {}, "dB"},
    {"lfe_playback_level", "LFE playback level", 5, 0, 2, kLfeLevel, ""},
};

}  // namespace

// The table is split after its first row so that the channel count lands between the coding and
// the rest. coding_type must therefore stay the first row.
void decodeAudio(const Payload& p, Fields& out) {
  // The coding, the channel count (0: refer to the stream header), the rest.
  addBitFields(p, std::span(kAudioFields).first(1), out);
  if (p.has(1)) {
    // The low three bits hold the count less one: byte 1 at 0x11 means L-PCM with 2 channels.
    // Since 0 refers to the stream header, a count of 1 is not produced, and JSON shows 0 for that
    // case.
    unsigned cc = p.at(1) & 7;
    unsigned channels = cc == 0 ? 0 : cc + 1;
    out.push_back({"channel_count", "Channels", channels,
                   cc == 0 ? "refer to stream header" : std::to_string(channels)});
  }
  addBitFields(p, std::span(kAudioFields).subspan(1), out);
}

}  // namespace solvic::cli::decode::infoframe_payload
