#pragma once
// The allowed include directions between the source folders (HACKING.md,
// "Layers"), and a checker that lists every #include outside them.
#include <filesystem>
#include <string>
#include <vector>

namespace gp::house {

// Every #include of a project header that the including file's folder may
// not use, one "file:line: text" entry each; a source file in a folder
// without a row is an entry too. `root` is the source top; tests/, bench/,
// build folders and hidden folders are not checked.
std::vector<std::string> layerViolations(const std::filesystem::path& root);

}  // namespace gp::house
