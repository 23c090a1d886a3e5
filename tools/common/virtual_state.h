// The virtual unit's state file as the tool sees it: refused before the
// command sends anything when the drop-in would not use it, and a write that
// failed turned into a failure of the command.
#pragma once

#include <string>

#include "common/global_options.h"

namespace solvic::cli {

// With --virtual: kExitUsage and a message when the drop-in refused its state
// file (not a regular file, or damaged), unless the command starts the unit
// afresh; otherwise kExitSuccess.
int refuseUnusableVirtualState(const GlobalOptions& options);

// `status`, or kExitFailed and a message when the virtual unit could not
// write its state file while the command ran.
int withVirtualStateKept(const GlobalOptions& options, int status);

// The drop-in's sentence on a write of the state file that failed since it
// was last asked (the unit took a change that the file does not keep), or
// "" when none did. The panel and MQTT ask after each call that may change
// the unit. Any thread may ask.
std::string virtualStateWriteFailure();

// A control function of the virtual unit's drop-in (solvic_virtual_control.h)
// by name, from the drop-in the library loads; nullptr when there is none.
void* virtualDropinControl(const char* name);

// Starts the virtual unit afresh (and rewrites its state file); false with
// `error` set when the drop-in's control is not at hand (kExitUsage) or the
// state file could not be rewritten (kExitFailed), as `status` says.
bool resetVirtualUnit(std::string& error, int& status);

}  // namespace solvic::cli
