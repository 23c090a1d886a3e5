// The panel's operations on the unit: each checks its input, runs its library
// calls as one job on the worker, and turns the outcome into a reply. Bad
// input is answered 400 before anything is submitted; a failed call gets the
// library's failure reason with 409 (the unit refused) or 503 (no unit, no
// bridge library, or the connection is lost); a change the virtual unit took
// but could not write to its state file gets 500 and the reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/service/worker.h"
#include "serve/event_hub.h"
#include "serve/reply.h"
#include "serve/virtual_controls.h"

namespace solvic::cli::serve {

class UnitApi {
 public:
  UnitApi(service::Worker& worker, EventHub& hub, std::optional<VirtualControls> virtualUnit);
  ~UnitApi();
  UnitApi(const UnitApi&) = delete;
  UnitApi& operator=(const UnitApi&) = delete;

  // Sends the library's messages and the trace to the pages (and the
  // messages to standard error). Call once, after the worker has started.
  void attach();

  // Whether there is a unit: the firmware's and the library's versions, the
  // connection, and (only with --virtual) {"plugged": false} unplugs the
  // virtual unit (unit_api.cpp).
  Reply version();
  Reply connection();
  Reply plugVirtual(const nlohmann::json& body);

  // What the unit shows (unit_api_readings.cpp). pollLiveBlocks re-reads the
  // live status blocks and publishes the ones that changed (while a page
  // listens and the unit is connected).
  Reply status(std::string_view block);
  Reply infoFrame(std::string_view kind);
  void pollLiveBlocks();
  // What comes in and goes out: the source's signal from its info-frames and
  // the monitors on Tx0 and Tx1 by their EDIDs' names (unit_api_summary.cpp).
  Reply summary();

  // Every setting of the table, with the value last set through the panel
  // and, for the virtual unit, the value it holds; a change of one; the
  // factory reset (unit_api_settings.cpp).
  Reply settings();
  Reply setSetting(std::string_view name, const nlohmann::json& body);
  Reply factoryReset(const nlohmann::json& body);

  // The EDIDs and what shapes them (unit_api_edid.cpp).
  Reply edid(std::string_view side, std::string_view index);
  Reply writeEdid(std::string_view target, const nlohmann::json& body);
  Reply edidCustomTable(const nlohmann::json& body);  // {"first": n, "second": n}
  Reply edidDolbyVision(const nlohmann::json& body);  // {"values": [on, off, on]}
  Reply hotPlug(const nlohmann::json& body);

  // What the panel sends to the outputs (unit_api_injection.cpp).
  Reply sendInfoFrame(std::string_view kind, const nlohmann::json& body);
  Reply sendCec(const nlohmann::json& body);
  Reply osdText(const nlohmann::json& body);
  Reply osdParameters(const nlohmann::json& body);  // {"values": [15 numbers]}

  // The scaler's parameter blocks (unit_api_scaler.cpp).
  Reply scalerPort(std::string_view port, const nlohmann::json& body);  // {"values": [14 numbers]}

  // Tells the pages of a change made to the unit (event `name`, its details
  // in `what`, and who made it: "panel" for this server's own calls, or
  // another program), and forgets the answers kept that it may have changed.
  void publishChange(const std::string& name, nlohmann::json what, const std::string& by = "panel");

  // Frames that other programs sharing the unit wrote: the pages hear of
  // them as of the panel's own changes (unit_api_changes.cpp). On the
  // worker's thread, as its change listener.
  void otherProgramsChanged(const service::ForeignChanges& changes);

 private:
  struct Outcome {
    bool ok = false;
    std::int32_t failure = 0;
    std::string reason;
    std::vector<std::string> messages;
    // The unit took the call, but the virtual unit's state file does not
    // keep it: the drop-in's sentence.
    std::string stateNotKept;
  };

  // Runs `call` on the worker; the outcome carries the failure reason and the
  // library's messages of that call.
  std::optional<Outcome> run(std::function<bool()> call, bool unreliableResult = false);
  // The same job, for a caller that may stop waiting: whatever `call` uses
  // must then be its own.
  std::future<Outcome> submitCall(std::function<bool()> call, bool unreliableResult);
  Reply failed(const std::string& what, const std::optional<Outcome>& outcome) const;

  static void onMessage(void* self, const char* text, std::size_t length);

  // The EDIDs kept (tx0, tx1, rx0, rx1, as edidSlot() numbers them): they take
  // the unit a third of a second each and change only on an event (an EDID
  // written, a hot-plug, a setting or reset, the unit lost), so that a read
  // of them does not hold up the page's quick calls again and again.
  static int edidSlot(bool receiver, bool second) { return (receiver ? 2 : 0) + (second ? 1 : 0); }
  // The EDID of `slot`, kept or read now (on the worker thread, within a
  // job); false when the read failed.
  bool readEdidKept(int slot, std::vector<std::uint8_t>& bytes);
  // The EDIDs kept; with `firmwareToo` (the unit lost or back) the version.
  void forgetKept(bool firmwareToo);

  service::Worker& worker_;
  EventHub& hub_;
  std::optional<VirtualControls> virtual_;
  int traceListener_ = -1;
  std::atomic<bool> polling_{false};

  // Worker thread only: the messages of the call in progress.
  std::vector<std::string> messages_;

  std::mutex mutex_;
  // What was last set of each setting (the unit cannot be asked): the value,
  // when (milliseconds since 1970) and by whom.
  struct LastSet {
    std::int32_t value = 0;
    std::int64_t at = 0;
    std::string by;
  };
  std::map<std::string, LastSet> lastSet_;  // by setting name
  // Setting name -> the value the unit took last, set by this panel or by
  // another program: a shared virtual unit lives in the owner's process, and
  // the drop-in in this one holds the values it read at start, so what went
  // over the wire since then is what the unit holds.
  std::map<std::string, std::int32_t> wireValues_;
  std::map<std::string, std::string> liveBlocks_;  // block name -> bytes last published (hex)
  std::optional<std::vector<std::uint8_t>> edids_[4];
  std::uint64_t keptGeneration_ = 0;  // counts forgetKept(): a read begun before is not kept
  std::optional<std::vector<unsigned char>> firmware_;  // until the unit is lost
};

}  // namespace solvic::cli::serve
