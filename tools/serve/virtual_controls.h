// The virtual unit's own controls, for `solvic --virtual serve`: the panel can
// unplug and plug the virtual unit (to see how it reports a lost unit) and
// shows each setting's value as the virtual unit holds it. Reached through
// the drop-in that the library loaded, by the same path. Plugging runs on the
// worker's thread, like every call that reaches the unit; parameter() may be
// called from any thread (the drop-in serves it under the unit's own lock),
// so that the page's list of settings never waits for the worker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace solvic::cli::serve {

class VirtualControls {
 public:
  // The controls of unit `unit` (of several, the one the panel talks to) of
  // the drop-in at `path`, or nothing with `error` set.
  static std::optional<VirtualControls> open(const std::string& path, std::uint32_t unit,
                                             std::string& error);

  void setPlugged(bool plugged) const { (plugged ? plug_ : unplug_)(unit_); }
  bool plugged() const { return plugged_(unit_) == 1; }
  // The unit's value of a setting, -1 for an id it does not know.
  std::int32_t parameter(std::uint8_t id) const { return parameter_(unit_, id); }

 private:
  std::uint32_t unit_ = 0;
  int (*plug_)(std::uint32_t) = nullptr;
  int (*unplug_)(std::uint32_t) = nullptr;
  int (*plugged_)(std::uint32_t) = nullptr;
  std::int32_t (*parameter_)(std::uint32_t, std::uint8_t) = nullptr;
};

}  // namespace solvic::cli::serve
