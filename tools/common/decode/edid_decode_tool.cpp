#include "common/decode/edid_decode_tool.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace solvic::cli::decode {

#if defined(_WIN32)

EdidDecodeResult runEdidDecode(std::span<const std::uint8_t>) {
  EdidDecodeResult result;
  result.error = "--decode is not available on Windows";
  return result;
}

#else

namespace {

// A file only this user can read, removed when the object goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / "solvic-edid-XXXXXX").string();
    if (ec) pattern = "/tmp/solvic-edid-XXXXXX";
    path_ = pattern;
    int fd = mkstemp(path_.data());
    if (fd < 0) {
      path_.clear();
      return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 || done != bytes.size()) {
      unlink(path_.c_str());
      path_.clear();
    }
  }
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

EdidDecodeResult runEdidDecode(std::span<const std::uint8_t> edid) {
  EdidDecodeResult result;
  TemporaryFile file(edid);
  if (file.path().empty()) {
    result.error = "cannot write a temporary file for edid-decode";
    return result;
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    result.error = "cannot create a pipe for edid-decode";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // A fixed argument list: the path is ours, nothing the user typed.
  std::string program = "edid-decode", check = "--check", path = file.path();
  char* argv[] = {program.data(), check.data(), path.data(), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "edid-decode", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    result.error = "edid-decode is not installed (Debian: apt install edid-decode)";
    return result;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (result.exitStatus == 127) {
    result.error = "edid-decode is not installed (Debian: apt install edid-decode)";
    return result;
  }
  result.ran = true;
  // The temporary file's name means nothing to the reader.
  for (std::size_t at; (at = result.output.find(path)) != std::string::npos;)
    result.output.replace(at, path.size(), "EDID");
  return result;
}

#endif

}  // namespace solvic::cli::decode
