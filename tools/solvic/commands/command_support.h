// What the command files share: the shared library's command-line helpers,
// printers and input readers, and a batch's reset of its options.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <tuple>

#include "common/context.h"
#include "common/input_file.h"
#include "common/output/bytes_output.h"
#include "common/output/print.h"
#include "common/run.h"

namespace solvic::cli {

// A batch builds its command tree once and parses every line with it: each
// of `values` (what `command`'s options write to) goes back to what it holds
// now before `command` parses, so that a line never inherits the arguments
// of an earlier one.
template <typename... Values>
void resetBeforeEachParse(CLI::App* command, std::shared_ptr<Values>... values) {
  command->preparse_callback([values..., initial = std::make_tuple(*values...)](std::size_t) {
    std::apply([&](const auto&... first) { ((*values = first), ...); }, initial);
  });
}

}  // namespace solvic::cli
