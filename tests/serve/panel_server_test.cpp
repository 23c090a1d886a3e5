// The panel's server admitting connections on loopback, with limits small
// enough to reach: who is closed to make room and in which order, who is put
// on probation, who is refused, the head's limits on every request of a
// connection, and the time-outs on a clock the test moves itself.
#include "serve/panel_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace solvic::cli::serve {
namespace {

using namespace std::chrono_literals;

// A clock that stands still until the test moves it; the server's waits
// read it every few milliseconds.
class TestClock final : public PanelClock {
 public:
  SocketClock::time_point now() const override { return SocketClock::time_point(offset_.load()); }
  std::chrono::milliseconds recheckEvery() const override { return 2ms; }
  void advance(std::chrono::milliseconds by) { offset_ = offset_.load() + by; }

 private:
  std::atomic<SocketClock::duration> offset_{std::chrono::hours(1)};
};

// One client connection (from `source`, any address of 127/8), with a
// bounded wait for whatever it reads. The bound is a safety net for a test
// that fails, never what a test waits for.
class Client {
 public:
  explicit Client(int port, const char* source = "127.0.0.1")
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &address.sin_addr);
    const bool bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        bound && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

  // Everything until the server closes the connection or `limit` passes.
  std::string readUntilClosed(std::chrono::milliseconds limit = 5s) {
    std::string received = std::move(pending_);
    pending_.clear();
    while (receive(received, limit)) {
    }
    return received;
  }

  // The next whole answer (its head and its Content-Length of body), or
  // what came before the connection closed.
  std::string readAnswer(std::chrono::milliseconds limit = 5s) {
    for (;;) {
      const std::size_t end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t length = 0;
        const std::size_t field = pending_.find("Content-Length: ");
        if (field != std::string::npos && field < end)
          length = std::stoul(pending_.substr(field + 16));
        if (pending_.size() >= end + 4 + length) {
          std::string answer = pending_.substr(0, end + 4 + length);
          pending_.erase(0, answer.size());
          return answer;
        }
      }
      if (!receive(pending_, limit)) return std::exchange(pending_, std::string());
    }
  }
  bool timedOut() const { return timedOut_; }

 private:
  bool receive(std::string& into, std::chrono::milliseconds limit) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) {
      timedOut_ = true;
      return false;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  bool timedOut_ = false;
  std::string pending_;
};

std::string get(const std::string& path, bool keepAlive = false) {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" +
         (keepAlive ? std::string() : std::string("Connection: close\r\n")) + "\r\n";
}

// A GET of /hello whose head is exactly `size` bytes (at least 42), padded
// with header lines ("X-Pad: a…\r\n", 10 to 1000 bytes each) far shorter
// than httplib's own limit on one line.
std::string headOfSize(std::size_t size) {
  std::string head = "GET /hello HTTP/1.1\r\nHost: x\r\n";
  std::size_t left = size - head.size() - 2;  // the blank line is the last
  while (left > 0) {
    std::size_t line = std::min<std::size_t>(left, 1000);
    if (left - line > 0 && left - line < 10) line = left - 10;
    head += "X-Pad: " + std::string(line - 9, 'a') + "\r\n";
    left -= line;
  }
  return head + "\r\n";
}

bool saidHello(const std::string& answer) {
  return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("hello") != std::string::npos;
}

// More than loopback's socket buffers hold, so that a client that reads
// nothing stalls the server's writes.
constexpr std::size_t kBigAnswer = 64u << 20;

// A server on a free loopback port, run on a thread, on the test's clock,
// with a route that answers, one that holds its answer until released (a
// connection "busy answering"), and one that shows the token.
class PanelServerTest : public ::testing::Test {
 protected:
  void start(ConnectionLimits limits) {
    limits_ = limits;
    server_ = std::make_unique<PanelServer>(limits, clock_);
    server_->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_->Get("/token", [](const httplib::Request&, httplib::Response& res) {
      markConnectionTrusted();
      res.set_content("trusted", "text/plain");
    });
    server_->Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kBigAnswer, 'b'), "text/plain");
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
  // Until the server counts `count` connections for which `counted` holds.
  void waitFor(const std::function<std::size_t()>& counted, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (counted() != count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(counted(), count);
  }
  void waitUntilIn(ConnectionPhase phase, std::size_t count) {
    waitFor([this, phase] { return server_->connectionsIn(phase); }, count);
  }

  TestClock clock_;
  ConnectionLimits limits_;
  std::unique_ptr<PanelServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int holding_ = 0;
  bool released_ = false;
};

TEST_F(PanelServerTest, NewcomersCloseTheSilentThenTheIdleThenTheSlowNeverOneWithTheToken) {
  ConnectionLimits limits;
  limits.maxPerAddress = 3;
  limits.maxProbation = 0;  // a newcomer makes room at once
  start(limits);
  // Admitted oldest first: a slow head, one idle between requests, and one
  // that never sent a byte. The order of their phases, not their age,
  // decides who goes.
  Client slow(port_);
  slow.send("GET /hello HTTP/1.1\r\nHost: x\r\n");
  waitUntilIn(ConnectionPhase::ReadingHead, 1);
  Client idle(port_);
  idle.send(get("/hello", true));
  ASSERT_TRUE(saidHello(idle.readAnswer()));
  waitUntilIn(ConnectionPhase::Idle, 1);
  Client silent(port_);
  waitUntilIn(ConnectionPhase::Silent, 1);

  // Each newcomer shows the token and stays: none of them is closed for
  // the next one.
  Client* victims[] = {&silent, &idle, &slow};
  std::unique_ptr<Client> newcomers[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    newcomers[i] = std::make_unique<Client>(port_);
    newcomers[i]->send(get("/token", true));
    EXPECT_NE(newcomers[i]->readAnswer().find("trusted"), std::string::npos);
    EXPECT_EQ(victims[i]->readUntilClosed(), "") << "closed to make room, without an answer";
    EXPECT_FALSE(victims[i]->timedOut());
    waitFor([this] { return server_->openConnections(); }, 3);
  }

  Client fourth(port_);
  const std::string refusal = fourth.readUntilClosed();
  EXPECT_EQ(refusal.rfind("HTTP/1.1 503", 0), 0u) << refusal;
  for (const auto& trusted : newcomers) {
    trusted->send(get("/hello"));
    EXPECT_TRUE(saidHello(trusted->readAnswer())) << "a connection that showed the token stays";
  }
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

// Two keep-alive requests at once: how many the connection is answered.
int answersToTwo(Client& client) {
  client.send(get("/hello", true) + get("/hello", true));
  int answered = 0;
  while (answered < 2 && saidHello(client.readAnswer())) ++answered;
  return answered;
}

TEST_F(PanelServerTest, BeyondItsAddressLimitAConnectionIsOnProbationForOneRequest) {
  ConnectionLimits limits;
  limits.maxPerAddress = 1;
  limits.maxProbation = 4;
  start(limits);
  Client holder(port_);
  holder.send(get("/hold"));
  waitUntilHolding(1);

  Client sameAddress(port_);
  EXPECT_EQ(answersToTwo(sameAddress), 1) << "one answer, then closed";
  Client otherAddress(port_, "127.0.0.2");
  ASSERT_TRUE(otherAddress.connected());
  EXPECT_EQ(answersToTwo(otherAddress), 2) << "another address has room of its own";
  Client showsTheToken(port_);
  showsTheToken.send(get("/token", true));
  EXPECT_NE(showsTheToken.readAnswer().find("trusted"), std::string::npos);
  EXPECT_EQ(answersToTwo(showsTheToken), 2) << "the token ends its probation";
}

TEST_F(PanelServerTest, BeyondTheServersLimitAConnectionIsOnProbationForOneRequest) {
  ConnectionLimits limits;
  limits.maxConnections = 1;
  limits.maxProbation = 4;
  start(limits);
  Client holder(port_, "127.0.0.3");
  ASSERT_TRUE(holder.connected());
  holder.send(get("/hold"));
  waitUntilHolding(1);
  Client newcomer(port_, "127.0.0.4");
  ASSERT_TRUE(newcomer.connected());
  EXPECT_EQ(answersToTwo(newcomer), 1);
}

TEST_F(PanelServerTest, WithProbationFullANewcomerTakesTheSilentOnesPlace) {
  ConnectionLimits limits;
  limits.maxPerAddress = 1;
  limits.maxProbation = 1;
  start(limits);
  Client holder(port_);
  holder.send(get("/hold"));
  waitUntilHolding(1);
  Client silent(port_);  // on probation, and says nothing
  waitUntilIn(ConnectionPhase::Silent, 1);
  Client newcomer(port_);
  EXPECT_EQ(silent.readUntilClosed(), "");
  EXPECT_FALSE(silent.timedOut());
  EXPECT_EQ(answersToTwo(newcomer), 1) << "on probation in the silent one's place";
}

// The head's limit, on the first request of a connection and on a later one.
struct HeadCase {
  const char* name;
  std::size_t limit;
  std::size_t extra;  // bytes over the limit
  bool later;         // the second request of a kept-alive connection
};

class HeadLimitTest : public PanelServerTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(HeadLimitTest, AHeadIsAnsweredUpToItsLimitAndCutOneByteOver) {
  ConnectionLimits limits;
  if (GetParam().limit != 0) limits.maxHeadBytes = GetParam().limit;
  start(limits);
  const std::string head = headOfSize(limits.maxHeadBytes + GetParam().extra);
  ASSERT_EQ(head.size(), limits.maxHeadBytes + GetParam().extra);
  Client client(port_);
  if (GetParam().later) {
    client.send(get("/hello", true));
    ASSERT_TRUE(saidHello(client.readAnswer()));
  }
  client.send(head + get("/hello"));  // a request after it, should the cut one pass
  const std::string answer = client.readUntilClosed(2s);
  EXPECT_FALSE(client.timedOut()) << "the connection ends with its answer";
  if (GetParam().extra == 0) {
    EXPECT_TRUE(saidHello(answer)) << answer;
  } else {
    EXPECT_EQ(answer.find("hello"), std::string::npos) << answer;
  }
}

INSTANTIATE_TEST_SUITE_P(Heads, HeadLimitTest,
                         ::testing::Values(HeadCase{"FirstAt1024", 1024, 0, false},
                                           HeadCase{"FirstAt1025", 1024, 1, false},
                                           HeadCase{"LaterAt1024", 1024, 0, true},
                                           HeadCase{"LaterAt1025", 1024, 1, true},
                                           HeadCase{"DefaultAtItsLimit", 0, 0, false},
                                           HeadCase{"DefaultOneOver", 0, 1, false},
                                           HeadCase{"DefaultLaterOneOver", 0, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelServerTest, ARequestLineThatCannotBeParsedEndsItsConnection) {
  start({});
  for (const char* first : {"GET /hello HTTP/9.9\r\n", "GET /hello HTTP/1.1 extra\r\n",
                            "garbage\r\n", "GET /hello HTTP/1.1\r\ngarbage\r\n"}) {
    SCOPED_TRACE(first);
    Client client(port_);
    // Whatever follows the point where the parser stopped is no request.
    client.send(std::string(first) + "Host: x\r\n\r\n" + get("/hello"));
    const std::string answer = client.readUntilClosed(2s);
    EXPECT_FALSE(client.timedOut());
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    EXPECT_EQ(answer.find("hello"), std::string::npos) << answer;
  }
}

TEST_F(PanelServerTest, AConnectionEndsAfterItsLastAllowedRequest) {
  ConnectionLimits limits;
  limits.maxRequestsPerConnection = 2;
  start(limits);
  Client client(port_);
  client.send(get("/hello", true) + get("/hello", true) + get("/hello", true));
  EXPECT_TRUE(saidHello(client.readAnswer()));
  const std::string last = client.readAnswer();
  EXPECT_TRUE(saidHello(last));
  EXPECT_NE(last.find("Connection: close"), std::string::npos) << last;
  EXPECT_EQ(client.readUntilClosed(), "");
  EXPECT_FALSE(client.timedOut());
}

// ---- Time-outs, on the test's clock -------------------------------------------

TEST_F(PanelServerTest, AHeadMustArriveWithinItsDeadlineOnEveryRequest) {
  ConnectionLimits limits;
  limits.requestTimeout = 10s;
  start(limits);
  Client client(port_);
  client.send("GET /hello HTTP/1.1\r\n");
  waitUntilIn(ConnectionPhase::ReadingHead, 1);
  clock_.advance(limits.requestTimeout - 1ms);
  client.send("Host: x\r\n\r\n");
  ASSERT_TRUE(saidHello(client.readAnswer())) << "in time, just";

  // The next head on the same connection has a deadline of its own.
  waitUntilIn(ConnectionPhase::Idle, 1);
  client.send("GET /hello HTTP/1.1\r\n");
  waitUntilIn(ConnectionPhase::ReadingHead, 1);
  clock_.advance(limits.requestTimeout);
  EXPECT_EQ(client.readUntilClosed().find("200"), std::string::npos);
  EXPECT_FALSE(client.timedOut()) << "closed at its deadline";
}

TEST_F(PanelServerTest, AnIdleConnectionIsClosedAfterItsTimeOut) {
  ConnectionLimits limits;
  limits.idleTimeout = 30s;
  start(limits);
  Client client(port_);
  waitUntilIn(ConnectionPhase::Silent, 1);
  clock_.advance(limits.idleTimeout - 1ms);
  client.send(get("/hello", true));
  ASSERT_TRUE(saidHello(client.readAnswer()));
  waitUntilIn(ConnectionPhase::Idle, 1);
  clock_.advance(limits.idleTimeout - 1ms);
  client.send(get("/hello", true));
  ASSERT_TRUE(saidHello(client.readAnswer())) << "idle from the end of its last answer";
  waitUntilIn(ConnectionPhase::Idle, 1);
  clock_.advance(limits.idleTimeout);
  EXPECT_EQ(client.readUntilClosed(), "");
  EXPECT_FALSE(client.timedOut());

  Client silent(port_);
  waitUntilIn(ConnectionPhase::Silent, 1);
  clock_.advance(limits.idleTimeout);
  EXPECT_EQ(silent.readUntilClosed(), "") << "a connection that never sends a byte";
  EXPECT_FALSE(silent.timedOut());
}

TEST_F(PanelServerTest, AnAnswerNotTakenWithinTheWriteTimeOutEndsItsConnection) {
  ConnectionLimits limits;
  limits.writeTimeout = 10s;
  start(limits);
  Client reader(port_);
  reader.send(get("/big"));
  waitUntilIn(ConnectionPhase::Answering, 1);
  // The client reads nothing. Each write has its own deadline, and the
  // server goes on writing while the buffers take its bytes: the clock is
  // moved past a deadline until a write finds no room before it.
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (server_->openConnections() != 0 && std::chrono::steady_clock::now() < giveUp) {
    clock_.advance(limits.writeTimeout);
    const auto settle = std::chrono::steady_clock::now() + 20ms;
    while (server_->openConnections() != 0 && std::chrono::steady_clock::now() < settle)
      std::this_thread::yield();
  }
  ASSERT_EQ(server_->openConnections(), 0u) << "a write that waited past its deadline";
  const std::string taken = reader.readUntilClosed();
  EXPECT_FALSE(reader.timedOut());
  EXPECT_LT(taken.size(), kBigAnswer) << "cut short, not waited for";
}

}  // namespace
}  // namespace solvic::cli::serve
