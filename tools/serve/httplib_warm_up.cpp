#include "serve/httplib_warm_up.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace solvic::cli::serve {
namespace {

// One request from memory, its answer discarded.
class RecordedRequest final : public httplib::Stream {
 public:
  explicit RecordedRequest(std::string_view request) : request_(request) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t given = std::min(size, request_.size());
    std::memcpy(ptr, request_.data(), given);
    request_.remove_prefix(given);
    return static_cast<ssize_t>(given);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string_view request_;
};

// A server of its own whose one route answers in chunks and ends them, as an
// event stream does when the panel stops.
class ChunkedWarmUp final : public httplib::Server {
 public:
  ChunkedWarmUp() {
    Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        sink.write("-", 1);
        sink.done();
        return true;
      });
    });
  }
  // A server that does not listen takes itself for one that is stopping and
  // never asks a content provider for bytes: this one borrows the listening
  // socket's number for its one request, and uses it for nothing else.
  void answer(socket_t listening) {
    svr_sock_ = listening;
    RecordedRequest request("GET / HTTP/1.1\r\n\r\n");
    bool closed = false;
    process_request(request, true, closed, {});
    svr_sock_ = INVALID_SOCKET;
  }
};

}  // namespace

void warmUpHttplib(socket_t listening, const std::function<void(httplib::Stream&)>& process) {
  RecordedRequest request("GET /warm-up HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n");
  process(request);
  ChunkedWarmUp().answer(listening);
}

}  // namespace solvic::cli::serve
