// httplib's view of one of the panel's connections: the request head read
// against its deadline and its size limit, and each write of an answer taken
// within its own deadline.
#pragma once

#include <httplib.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "serve/connection_limits.h"
#include "serve/socket_io.h"

namespace solvic::cli::serve {

// What a connection is doing, for choosing one to close when the server is
// full. One that has not sent a byte since it was admitted costs its client
// nothing to lose, and is the first to go; then one that waits for its next
// request; then one still reading a head (where a newcomer's own request
// sits while it arrives). One whose request is being answered is never cut.
enum class ConnectionPhase { Silent, Idle, ReadingHead, Answering };

// Reads through a small buffer (httplib's parser takes the head a byte at a
// time) against the request's deadline, and watches the bytes it hands out
// for the end of the head: the connection is answering from there on, and a
// head that grows past its limit before its blank line, or holds a line after
// the request line that is no header ("name: value"), ends the reading (the
// parser would skip such a line, where another program might not).
class ConnectionStream final : public httplib::Stream {
 public:
  // `enter` moves the connection to another phase; `phase` is where it is.
  // Deadlines are kept by `clock`.
  ConnectionStream(socket_t fd, const ConnectionLimits& limits, const PanelClock& clock,
                   std::atomic<ConnectionPhase>& phase, const std::atomic<bool>& closing,
                   std::function<void(ConnectionPhase)> enter, const std::string& remote,
                   int remotePort, const std::string& local, int localPort);

  // Starts the wait for the next request, idle since `since`.
  void beginIdle(SocketClock::time_point since);
  // Waits for the first byte of the next request; false when the connection
  // stayed idle too long or went away.
  bool waitForRequest();
  // Starts the next request's deadline and the count of its head's bytes.
  void beginRequest();
  // Whether the current request's head was read to its blank line. When it
  // was not (the parser gave up on a bad request line or header line, or
  // the head passed its limit), the bytes after the point where it stopped
  // are no request: the connection must end with the answer.
  bool headEnded() const { return headDone_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  ssize_t sendSome(const char* data, std::size_t size);
  bool fill();
  std::size_t watchHead(std::size_t count);

  socket_t fd_;
  const ConnectionLimits& limits_;
  const PanelClock& clock_;
  std::atomic<ConnectionPhase>& phase_;
  const std::atomic<bool>& closing_;
  std::function<void(ConnectionPhase)> enter_;
  std::string remote_;
  int remotePort_;
  std::string local_;
  int localPort_;
  std::array<char, 4096> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  SocketClock::time_point deadline_;
  SocketClock::time_point idleDeadline_;
  std::size_t headBytes_ = 0;
  std::uint32_t tail_ = 0;
  bool headDone_ = false;
  // The head's line being read: its number, its bytes other than CR, and
  // whether it has held a colon yet.
  std::size_t line_ = 0;
  std::size_t lineBytes_ = 0;
  bool lineHasColon_ = false;
};

}  // namespace solvic::cli::serve
