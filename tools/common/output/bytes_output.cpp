#include "common/output/bytes_output.h"

#include <cstdio>
#include <fstream>

#include "common/system_text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace solvic::cli {

void addByteSinkOptions(CLI::App* command, ByteSink& sink) {
  command->add_flag("--raw", sink.raw, "Write the bytes themselves to standard output");
  command->add_option("-o,--output", sink.file, "Write the bytes to FILE")->type_name("FILE");
}

int emitBytes(const GlobalOptions& options, const ByteSink& sink,
              std::span<const std::uint8_t> bytes, bool& rawTaken) {
  rawTaken = false;
  if (!sink.file.empty()) {
    std::ofstream out(pathFromUtf8(sink.file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "solvic: cannot write %s\n", sink.file.c_str());
      return kExitFailed;
    }
  }
  if (sink.raw && !options.capture) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    rawTaken = true;
  }
  return kExitSuccess;
}

}  // namespace solvic::cli
