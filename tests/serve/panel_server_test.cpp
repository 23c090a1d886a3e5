// The panel's server admitting connections on loopback, with limits small
// enough to reach: who is closed to make room, who is refused, and a head
// that never ends.
#include "serve/panel_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace solvic::cli::serve {
namespace {

using namespace std::chrono_literals;

// One client connection, with a bounded wait for whatever it reads.
class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

  // Everything until the server closes the connection or `limit` passes.
  std::string readUntilClosed(std::chrono::milliseconds limit = 5s) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd entry{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
        timedOut_ = true;
        return received;
      }
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return received;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }
  bool timedOut() const { return timedOut_; }

 private:
  int fd_;
  bool connected_ = false;
  bool timedOut_ = false;
};

std::string get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

// A server on a free loopback port, run on a thread, with a route that holds
// its answer until released (a connection "busy answering").
class PanelServerTest : public ::testing::Test {
 protected:
  void start(ConnectionLimits limits) {
    server_ = std::make_unique<PanelServer>(limits);
    server_->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_->Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++holding_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      res.set_content("held", "text/plain");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listenAfterBind(); });
  }
  void TearDown() override {
    release();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  void waitUntilHolding(int count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] { return holding_ >= count; }));
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::unique_ptr<PanelServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int holding_ = 0;
  bool released_ = false;
};

TEST_F(PanelServerTest, AFullAddressClosesItsSlowHeadToServeANewRequest) {
  ConnectionLimits limits;
  limits.maxPerAddress = 2;
  limits.maxProbation = 0;  // a newcomer makes room at once
  start(limits);
  // The idle one is the older: only its phase tells the two apart.
  Client idle(port_), slow(port_);
  slow.send("GET /hello HTTP/1.1\r\nHost: x\r\n");  // a head that stops short
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server_->connectionsReadingHeads() < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(server_->connectionsReadingHeads(), 1u);

  Client fresh(port_);
  fresh.send(get("/hello"));
  EXPECT_NE(fresh.readUntilClosed().find("hello"), std::string::npos);
  EXPECT_EQ(slow.readUntilClosed(), "") << "closed to make room, without an answer";
  EXPECT_FALSE(slow.timedOut());
  idle.send(get("/hello"));
  EXPECT_NE(idle.readUntilClosed().find("hello"), std::string::npos) << "left alone";
}

TEST_F(PanelServerTest, WhenEveryConnectionIsAnsweringANewOneIsRefusedAtOnce) {
  ConnectionLimits limits;
  limits.maxConnections = 2;
  limits.maxProbation = 0;
  start(limits);
  Client first(port_), second(port_);
  first.send(get("/hold"));
  second.send(get("/hold"));
  waitUntilHolding(2);

  Client third(port_);
  const std::string refusal = third.readUntilClosed();
  EXPECT_EQ(refusal.rfind("HTTP/1.1 503", 0), 0u) << refusal;
  EXPECT_NE(refusal.find("busy_server"), std::string::npos);

  release();
  EXPECT_NE(first.readUntilClosed().find("held"), std::string::npos) << "not cut for the newcomer";
  EXPECT_NE(second.readUntilClosed().find("held"), std::string::npos);
}

TEST_F(PanelServerTest, AHeadIsCutAtItsSizeLimit) {
  ConnectionLimits limits;
  limits.maxHeadBytes = 1024;
  start(limits);
  Client endless(port_);
  endless.send("GET /hello HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(4096, 'a'));
  const std::string answer = endless.readUntilClosed(2s);
  EXPECT_FALSE(endless.timedOut()) << "the head's size limit ends it, long before its deadline";
  EXPECT_EQ(answer.find("hello"), std::string::npos);
}

TEST_F(PanelServerTest, AHeadIsCutAtItsDeadline) {
  ConnectionLimits limits;
  limits.requestTimeout = 300ms;
  start(limits);
  // A byte every 100 ms keeps each read short, but not the whole head: the
  // server has closed it once the bytes stop, 1 s on (the real clock is
  // what this checks).
  Client trickle(port_);
  trickle.send("GET /hello HTTP/1.1\r\n");
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(100ms);
    trickle.send("X");
  }
  trickle.readUntilClosed(2s);
  EXPECT_FALSE(trickle.timedOut()) << "the request's deadline passed long ago";
}

}  // namespace
}  // namespace solvic::cli::serve
