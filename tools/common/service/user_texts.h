// Failure texts as a user of the panel or of MQTT should read them. The
// library's texts are written for the program that calls it, and some end in
// advice for that program (which functions to call to recover); the worker
// follows that advice itself, so the user is told what they can do instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace solvic::cli::service {

// `text` without its clauses and sentences that tell a program which library
// functions to call (any that names one, as in "call usbClose()").
std::string withoutCallAdvice(std::string_view text);

// One sentence on what the user can do about a failure of this kind
// (SOLVIC_FAILURE), for the kinds that mean the unit is out of reach; empty
// for the others, whose own text says it.
std::string whatTheUserCanDo(std::int32_t failure);

}  // namespace solvic::cli::service
