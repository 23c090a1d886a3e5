// The events that the panel's open pages receive (server-sent events): the
// connection coming and going, changed status blocks, the wire trace and the
// library's messages. Publishers never wait: each subscriber has a bounded
// queue, and a page that does not keep up loses its oldest events (and is
// told how many).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace solvic::cli::serve {

struct Event {
  std::string name;  // the SSE event name: "connection", "status", "trace", "message", ...
  std::string data;  // one line of JSON
};

// "event: NAME\ndata: DATA\n\n"
std::string formatServerSentEvent(const Event& event);

class EventHub {
 public:
  class Subscription;

  explicit EventHub(std::size_t queueLimit = 512) : queueLimit_(queueLimit) {}

  // A new subscription, or nothing when `maxSubscribers` are open already.
  // Only a subscription that `wantsTrace` (a page that shows the wire)
  // receives the "trace" events, the bulk of the stream.
  std::unique_ptr<Subscription> subscribe(std::size_t maxSubscribers, bool wantsTrace = false);

  void publish(const Event& event);

  // True while at least one page listens: the producers of costly events
  // (polling, the trace) skip their work otherwise.
  bool hasSubscribers() const;
  bool hasTraceSubscribers() const;

  // Wakes every subscriber for good: their next() returns nothing at once.
  void close();

  class Subscription {
   public:
    ~Subscription();
    // The next event, waiting at most `wait`; nothing on a time-out or when
    // the hub is closed.
    std::optional<Event> next(std::chrono::milliseconds wait);
    bool closed() const;

   private:
    friend class EventHub;
    struct Queue {
      std::deque<Event> events;
      std::size_t dropped = 0;
      bool wantsTrace = false;
    };
    Subscription(EventHub& hub, std::list<Queue>::iterator queue) : hub_(hub), queue_(queue) {}
    EventHub& hub_;
    std::list<Queue>::iterator queue_;
  };

 private:
  const std::size_t queueLimit_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::list<Subscription::Queue> queues_;
  bool closed_ = false;
};

}  // namespace solvic::cli::serve
