// The control panel's page (page/panel.html), compiled into the tool at build
// time: one file with its script and style, which loads nothing from
// anywhere.
#pragma once

#include <string_view>

namespace solvic::cli::serve {

std::string_view panelPage();

}  // namespace solvic::cli::serve
