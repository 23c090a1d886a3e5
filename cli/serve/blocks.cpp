/*
 * Binds each block name to the function that reads or sends it and to the buffer size that goes
 * with it. The tables are compile-time constants, and callers see them only as spans over static
 * storage, so a row's address stays good for the whole run.
 */
#include "serve/blocks.h"

#include <array>

#include "solvic.h"

namespace solvic::cli::serve {
namespace {

// Each function gets a bare pointer and no length, so the size in its row must cover all that it
// writes. The audio and sink rows are not live.
constexpr std::array kStatusBlocks{
    BlockReader{"general", getSolvicStatus, SOLVIC_STATUS_SIZE, true},
    BlockReader{"rx0", getStatusRx0, SOLVIC_STATUS_SIZE, true},
    BlockReader{"rx1", getStatusRx1, SOLVIC_STATUS_SIZE, true},
    BlockReader{"rx0-audio", getStatusRx0Audio, SOLVIC_AUDIO_STATUS_SIZE, false},
    BlockReader{"rx1-audio", getStatusRx1Audio, SOLVIC_AUDIO_STATUS_SIZE, false},
    BlockReader{"tx0", getStatusTx0, SOLVIC_STATUS_SIZE, true},
    BlockReader{"tx1", getStatusTx1, SOLVIC_STATUS_SIZE, true},
    BlockReader{"tx0-sink", getStatusTx0Sink, SOLVIC_STATUS_SIZE, false},
    BlockReader{"tx1-sink", getStatusTx1Sink, SOLVIC_STATUS_SIZE, false},
};

// AVI has a size of its own, here and in the senders below.
constexpr std::array kInfoFrameReaders{
    BlockReader{"spd", getSpdInfoFrame, SOLVIC_INFOFRAME_SIZE, false},
    BlockReader{"avi", getAviInfoFrame, SOLVIC_AVI_INFOFRAME_SIZE, false},
    BlockReader{"audio", getAudInfoFrame, SOLVIC_INFOFRAME_SIZE, false},
    BlockReader{"hdr", getHdrInfoFrame, SOLVIC_INFOFRAME_SIZE, false},
    BlockReader{"hvs", getHvsInfoFrame, SOLVIC_INFOFRAME_SIZE, false},
    BlockReader{"vsi", getVsiInfoFrame, SOLVIC_INFOFRAME_SIZE, false},
};

// The payload limits that the exports check before sending: the packet is the
// four header bytes and L payload bytes, at most 31 (17 for AVI) in all.
constexpr std::array kInfoFrameSenders{
    InfoFrameSender{"hdr", setHdrInfoFrame, SOLVIC_INFOFRAME_SIZE - 4},
    InfoFrameSender{"avi", setAviInfoFrame, SOLVIC_AVI_INFOFRAME_SIZE - 4},
    InfoFrameSender{"vsi", setVsiInfoFrame, SOLVIC_INFOFRAME_SIZE - 4},
};

}  // namespace

std::span<const BlockReader> statusBlocks() { return kStatusBlocks; }
std::span<const BlockReader> infoFrameReaders() { return kInfoFrameReaders; }
std::span<const InfoFrameSender> infoFrameSenders() { return kInfoFrameSenders; }

}  // namespace solvic::cli::serve
