// Where the virtual unit's drop-in bridge library lies: beside the tool in
// the build tree, the install tree or the Windows zip.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace solvic::cli {

// The directory that holds the running executable.
std::filesystem::path executableDirectory();

// The virtual unit's drop-in bridge library: SOLVIC_VIRTUAL_LIBRARY when
// set, else next to the tool in the build tree or the install tree. Every
// path looked at is appended to `tried`.
std::optional<std::filesystem::path> findVirtualDropin(std::vector<std::string>& tried);

}  // namespace solvic::cli
