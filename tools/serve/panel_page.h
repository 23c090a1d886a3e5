// The control panel's page, compiled into the tool at build time from page/:
// the document, its script and its style, each served from its own path so
// that the page's policy can forbid inline script. The page loads nothing
// from anywhere else.
#pragma once

#include <string_view>

namespace solvic::cli::serve {

std::string_view panelPage();    // page/panel.html at "/"
std::string_view panelScript();  // page/panel.js at "/panel.js"
std::string_view panelStyle();   // page/panel.css at "/panel.css"

}  // namespace solvic::cli::serve
