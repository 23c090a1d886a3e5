/*
 * Turns a failure code and the command that met it into one sentence for the user. The command
 * text is built first because several branches quote it, then a switch on the code picks the
 * wording.
 */
#include "mqtt/failure_reason.h"

#include "mqtt/payload.h"
#include "solvic.h"

namespace solvic::cli::mqtt {

std::string commandFailureReason(std::int32_t failure, std::string_view setting,
                                 std::string_view payload) {
  const std::string command = std::string(setting) + " " + printablePayload(payload);
  switch (failure) {
    case SOLVIC_FAILURE_ARGUMENT:
      return "the unit does not take " + command + "; nothing was sent to it";
    case SOLVIC_FAILURE_BRIDGE_LIBRARY:
      return "the unit's USB bridge library cannot be loaded on the machine running the "
             "service; `solvic doctor` there says why";
    case SOLVIC_FAILURE_NO_UNIT:
      return "the unit is not connected: check its USB cable; commands work again as soon as it "
             "is back";
    case SOLVIC_FAILURE_OPEN:
      return "the unit is connected but cannot be opened: another program may be using it, or "
             "the service may lack access to its USB device";
    // Whether the write, the wait or the read failed, the user can do the same about it, so these
    // four codes share one sentence.
    case SOLVIC_FAILURE_WRITE:
    case SOLVIC_FAILURE_NO_ANSWER:
    case SOLVIC_FAILURE_SHORT_ANSWER:
    case SOLVIC_FAILURE_READ:
      return "the unit did not answer " + command +
             ": check its USB cable and power; the service reconnects by itself";
    case SOLVIC_FAILURE_REFUSED:
      return "the unit refused " + command;
    // A code not listed above, such as one the library gains later, still gives the caller a
    // sentence to show.
    default:
      return command + " failed without a reason from the unit; try again";
  }
}

}  // namespace solvic::cli::mqtt
