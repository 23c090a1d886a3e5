/*
 * Puts a second function table in front of a bridge table. The context of the outer table is the
 * TracingBridge itself; each entry casts it back, then calls the same entry of the inner table
 * with that table's own context. Opens, closes, reads and writes also pass through report(), and
 * the caller gets the inner status unchanged. wrap() must run before the table is used, since
 * until then there is no inner table to forward to.
 */
#include "link/tracing_bridge.h"

namespace solvic::link {

struct TracingTrampolines {
  static TracingBridge& self(void* context) { return *static_cast<TracingBridge*>(context); }
  static const UsbBridge& inner(void* context) { return *self(context).inner_; }
  // Calls the handler without a null test, so wrap() needs a real one. `bytes` is the caller's own
  // buffer, not a copy.
  static BridgeStatus report(void* context, SOLVIC_TRACE_DIRECTION direction,
                             const std::uint8_t* bytes, std::uint32_t length, BridgeStatus status) {
    const TracingBridge& tracing = self(context);
    tracing.handler_(tracing.context_, direction, bytes, length, status);
    return status;
  }

  static BridgeStatus getNumDevices(void* c, std::uint32_t* count) {
    return inner(c).getNumDevices(inner(c).context, count);
  }
  static BridgeStatus getProductString(void* c, std::uint32_t index, char* buffer,
                                       std::uint32_t option) {
    return inner(c).getProductString(inner(c).context, index, buffer, option);
  }
  static BridgeStatus open(void* c, std::uint32_t index, BridgeHandle* handle) {
    // The inner call is an argument of report(), so it has finished before the handler runs;
    // failed opens are reported too.
    return report(c, SOLVIC_TRACE_OPENED, nullptr, 0,
                  inner(c).open(inner(c).context, index, handle));
  }
  static BridgeStatus close(void* c, BridgeHandle handle) {
    return report(c, SOLVIC_TRACE_CLOSED, nullptr, 0, inner(c).close(inner(c).context, handle));
  }
  static BridgeStatus read(void* c, BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                           std::uint32_t* got) {
    const BridgeStatus status = inner(c).read(inner(c).context, handle, buffer, wanted, got);
    // A bridge that claims more than was asked for delivered `wanted` at most.
    const std::uint32_t delivered = *got < wanted ? *got : wanted;
    // If 64 bytes were wanted and *got says 70, the handler is told 64, but *got stays 70 and the
    // caller must limit it itself, as exchange() does.
    return report(c, SOLVIC_TRACE_RECEIVED, buffer, delivered, status);
  }
  static BridgeStatus write(void* c, BridgeHandle handle, const std::uint8_t* frame,
                            std::uint32_t length, std::uint32_t* written) {
    const BridgeStatus status = inner(c).write(inner(c).context, handle, frame, length, written);
    // Reports the whole frame even when the write failed or was partial; only the status tells the
    // handler so.
    return report(c, SOLVIC_TRACE_SENT, frame, length, status);
  }
  static BridgeStatus flushBuffers(void* c, BridgeHandle handle, std::uint8_t transmit,
                                   std::uint8_t receive) {
    return inner(c).flushBuffers(inner(c).context, handle, transmit, receive);
  }
  static BridgeStatus setTimeouts(void* c, std::uint32_t readMs, std::uint32_t writeMs) {
    return inner(c).setTimeouts(inner(c).context, readMs, writeMs);
  }
  static BridgeStatus getTimeouts(void* c, std::uint32_t* readMs, std::uint32_t* writeMs) {
    return inner(c).getTimeouts(inner(c).context, readMs, writeMs);
  }
  static BridgeStatus checkRxQueue(void* c, BridgeHandle handle, std::uint32_t* waiting,
                                   std::uint32_t* queueStatus) {
    return inner(c).checkRxQueue(inner(c).context, handle, waiting, queueStatus);
  }
};

void TracingBridge::wrap(const UsbBridge& inner, SolvicTraceHandler handler,
                         void* context) noexcept {
  using T = TracingTrampolines;
  // Only the address is kept, so `inner` must outlive its use here.
  inner_ = &inner;
  handler_ = handler;
  context_ = context;
  // The entries are positional and must follow the member order of UsbBridge.
  table_ = {this,           T::getNumDevices, T::getProductString, T::open,        T::close,
            T::read,        T::write,         T::flushBuffers,     T::setTimeouts, T::getTimeouts,
            T::checkRxQueue};
}

}  // namespace solvic::link
