// A progress bar on standard error for long transfers, advanced by the trace
// of the frames sent. Shown only when standard error is a terminal, as curl
// and apt do; a pipe or a file gets nothing.
#pragma once

#include <string>

namespace solvic::cli {

class TransferProgress {
 public:
  // `frames` is how many request frames the whole transfer sends.
  TransferProgress(std::string label, int frames, bool enabled);
  ~TransferProgress();
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;

  bool shown() const { return listener_ != 0; }

 private:
  void draw();

  std::string label_;
  int frames_;
  int sent_ = 0;
  int listener_ = 0;
};

}  // namespace solvic::cli
