// The control panel's page, compiled into the tool at build time from page/:
// the document, its scripts and its style, each served from its own path so
// that the page's policy can forbid inline script. The page loads nothing
// from anywhere else.
#pragma once

#include <span>
#include <string_view>

namespace solvic::cli::serve {

// One file of page/: its name there, the Content-Type it is served with, and
// its bytes.
struct PageFile {
  std::string_view name;
  std::string_view type;
  std::string_view content;
};

// The page's document, served at "/"; every other file is served at "/NAME".
inline constexpr std::string_view kPageDocument = "panel.html";

// Every file of page/ that the build embeds (tools/serve/CMakeLists.txt).
std::span<const PageFile> pageFiles();

}  // namespace solvic::cli::serve
