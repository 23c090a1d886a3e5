/*
 * Adds the two output options and writes the bytes to the places they name, the file first and
 * then standard output. Both may be asked for at once, but a file that fails ends the call before
 * standard output gets anything.
 */
#include "common/output/bytes_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/exit_status.h"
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
    // Cleared so that an old error from an earlier call is not reported as the reason for this
    // one.
    errno = 0;
    std::ofstream out(pathFromUtf8(sink.file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();  // the bytes reach the file here, or fail to
    if (!out) {
      std::fprintf(
          stderr, "solvic: cannot write %s: %s\n", sink.file.c_str(),
          errno != 0 ? std::generic_category().message(errno).c_str() : "the system refused");
      return kExitFailed;
    }
  }
  // With a capture set, --raw writes nothing and `rawTaken` stays false.
  if (sink.raw && !options.capture) {
#if defined(_WIN32)
    // Text mode would write every 0x0A byte as 0x0D 0x0A.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    flushStandardOutput();
    rawTaken = true;
  }
  return kExitSuccess;
}

}  // namespace solvic::cli
