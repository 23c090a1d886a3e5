/*
 * Redraws one line on standard error for each sent frame the trace reports, from construction
 * until the destructor removes the listener and erases the line.
 */
#include "common/output/progress.h"

#include <cstdio>

#include "common/output/terminal.h"
#include "common/trace.h"

namespace solvic::cli {

// At least one frame, since draw() divides by `frames_`.
TransferProgress::TransferProgress(std::string label, int frames, bool enabled)
    : label_(std::move(label)), frames_(frames > 0 ? frames : 1) {
  if (!enabled || !standardErrorIsTerminal()) return;
  listener_ = addTraceListener([this](const TraceEvent& event) {
    if (event.direction != SOLVIC_TRACE_SENT) return;
    // Capped, so that extra frames cannot make `kWidth - filled` negative.
    if (sent_ < frames_) ++sent_;
    draw();
  });
  draw();
}

TransferProgress::~TransferProgress() {
  if (!listener_) return;
  removeTraceListener(listener_);
  std::fprintf(stderr, "\r\033[K");  // leave the line clean for what follows
  std::fflush(stderr);
}

void TransferProgress::draw() {
  constexpr int kWidth = 32;
  // With 3 of 8 frames sent, 12 of 32 places are filled and 37% is shown.
  int filled = sent_ * kWidth / frames_;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), sent_ * 100 / frames_);
  std::fflush(stderr);
}

}  // namespace solvic::cli
