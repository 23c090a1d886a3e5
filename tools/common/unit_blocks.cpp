/*
 * Ties short names to the library's exports in three constant tables: status blocks, info-frames
 * to read and info-frames to send. Callers get a span over a table, pick a row, for instance with
 * findRow, and call the export through the row's function pointer.
 */
#include "common/unit_blocks.h"

#include <array>

#include "solvic.h"

namespace solvic::cli {
namespace {

// The reader takes a bare pointer, so the size in the row is what tells a caller how large a
// buffer to provide; it must match what the export writes. The audio rows have a size constant of
// their own. The last value is the live flag, set for the general block and the four ports but not
// for audio or sinks.
constexpr std::array kStatusBlocks{
    BlockReader{"general", "getSolvicStatus", "general status", SOLVIC_STATUS_SIZE, getSolvicStatus,
                true},
    BlockReader{"rx0", "getStatusRx0", "receiver port Rx0", SOLVIC_STATUS_SIZE, getStatusRx0, true},
    BlockReader{"rx1", "getStatusRx1", "receiver port Rx1", SOLVIC_STATUS_SIZE, getStatusRx1, true},
    BlockReader{"rx0-audio", "getStatusRx0Audio", "audio on Rx0", SOLVIC_AUDIO_STATUS_SIZE,
                getStatusRx0Audio, false},
    BlockReader{"rx1-audio", "getStatusRx1Audio", "audio on Rx1", SOLVIC_AUDIO_STATUS_SIZE,
                getStatusRx1Audio, false},
    BlockReader{"tx0", "getStatusTx0", "transmitter port Tx0", SOLVIC_STATUS_SIZE, getStatusTx0,
                true},
    BlockReader{"tx1", "getStatusTx1", "transmitter port Tx1", SOLVIC_STATUS_SIZE, getStatusTx1,
                true},
    BlockReader{"tx0-sink", "getStatusTx0Sink", "the sink on Tx0", SOLVIC_STATUS_SIZE,
                getStatusTx0Sink, false},
    BlockReader{"tx1-sink", "getStatusTx1Sink", "the sink on Tx1", SOLVIC_STATUS_SIZE,
                getStatusTx1Sink, false},
};

// AVI has its own, smaller size; the other rows share one. None of these rows is live.
constexpr std::array kInfoFrameReaders{
    BlockReader{"spd", "getSpdInfoFrame", "source product description", SOLVIC_INFOFRAME_SIZE,
                getSpdInfoFrame, false},
    BlockReader{"avi", "getAviInfoFrame", "AVI (video format)", SOLVIC_AVI_INFOFRAME_SIZE,
                getAviInfoFrame, false},
    BlockReader{"audio", "getAudInfoFrame", "audio", SOLVIC_INFOFRAME_SIZE, getAudInfoFrame, false},
    BlockReader{"hdr", "getHdrInfoFrame", "HDR static metadata", SOLVIC_INFOFRAME_SIZE,
                getHdrInfoFrame, false},
    BlockReader{"hvs", "getHvsInfoFrame", "HDMI vendor-specific", SOLVIC_INFOFRAME_SIZE,
                getHvsInfoFrame, false},
    BlockReader{"vsi", "getVsiInfoFrame", "vendor-specific (HDMI Forum)", SOLVIC_INFOFRAME_SIZE,
                getVsiInfoFrame, false},
};

// The payload limits that the exports check before sending: the packet is the
// four header bytes and L payload bytes, at most 31 (17 for AVI) in all.
constexpr std::array kInfoFrameSenders{
    InfoFrameSender{"hdr", "setHdrInfoFrame", SOLVIC_INFOFRAME_SIZE - 4, setHdrInfoFrame},
    InfoFrameSender{"avi", "setAviInfoFrame", SOLVIC_AVI_INFOFRAME_SIZE - 4, setAviInfoFrame},
    InfoFrameSender{"vsi", "setVsiInfoFrame", SOLVIC_INFOFRAME_SIZE - 4, setVsiInfoFrame},
};

}  // namespace

// The arrays have static storage, so spans and row pointers stay valid until the program ends.
std::span<const BlockReader> statusBlocks() { return kStatusBlocks; }
// "hdr", "avi" and "vsi" also name senders, so a name identifies a row only within its own table.
std::span<const BlockReader> infoFrameReaders() { return kInfoFrameReaders; }
// maxPayload excludes the header: 31 - 4 = 27 for hdr and vsi, 17 - 4 = 13 for avi.
std::span<const InfoFrameSender> infoFrameSenders() { return kInfoFrameSenders; }

}  // namespace solvic::cli
