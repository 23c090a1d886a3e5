/*
 * Copies each published event into the queue of every subscriber that wants it, and lets each
 * subscriber's thread take its own out with next(). One mutex guards all queues and the closed
 * flag, and one condition variable wakes all waiters. A subscription refers to its hub and erases
 * its queue when destroyed, so the hub must outlive it.
 */
#include "serve/event_hub.h"

#include <utility>

namespace solvic::cli::serve {

std::string formatServerSentEvent(const Event& event) {
  // The data is one line of JSON: no line break can end the field early.
  return "event: " + event.name + "\ndata: " + event.data + "\n\n";
}

std::unique_ptr<EventHub::Subscription> EventHub::subscribe(std::size_t maxSubscribers,
                                                            bool wantsTrace) {
  std::lock_guard lock(mutex_);
  if (closed_ || queues_.size() >= maxSubscribers) return nullptr;
  queues_.emplace_back();
  queues_.back().wantsTrace = wantsTrace;
  // List iterators stay valid while other queues come and go, so the subscription can keep one as
  // its handle.
  return std::unique_ptr<Subscription>(new Subscription(*this, std::prev(queues_.end())));
}

void EventHub::publish(const Event& event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || queues_.empty()) return;
    const bool trace = event.name == "trace";
    for (Subscription::Queue& queue : queues_) {
      if (trace && !queue.wantsTrace) continue;
      if (queue.events.size() >= queueLimit_) {
        queue.events.pop_front();
        ++queue.dropped;
      }
      queue.events.push_back(event);
    }
  }
  // All waiters share the condition variable; waking just one could pick a subscriber whose queue
  // got nothing.
  arrived_.notify_all();
}

bool EventHub::hasSubscribers() const {
  std::lock_guard lock(mutex_);
  return !queues_.empty();
}

bool EventHub::hasTraceSubscribers() const {
  std::lock_guard lock(mutex_);
  for (const Subscription::Queue& queue : queues_)
    if (queue.wantsTrace) return true;
  return false;
}

void EventHub::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

EventHub::Subscription::~Subscription() {
  std::lock_guard lock(hub_.mutex_);
  hub_.queues_.erase(queue_);
}

bool EventHub::Subscription::closed() const {
  std::lock_guard lock(hub_.mutex_);
  return hub_.closed_;
}

std::optional<Event> EventHub::Subscription::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(hub_.mutex_);
  hub_.arrived_.wait_for(lock, wait, [&] { return hub_.closed_ || !queue_->events.empty(); });
  // Closing wins over queued events: what is still waiting is not delivered.
  if (hub_.closed_) return std::nullopt;
  // The loss is told before the events that remain. With a limit of 512 and 515 events unread, the
  // page gets {"events":3} and then the fourth event.
  if (queue_->dropped > 0) {
    Event lost{"lost", "{\"events\":" + std::to_string(queue_->dropped) + "}"};
    queue_->dropped = 0;
    return lost;
  }
  if (queue_->events.empty()) return std::nullopt;
  Event event = std::move(queue_->events.front());
  queue_->events.pop_front();
  return event;
}

}  // namespace solvic::cli::serve
