#pragma once
// The typefaces the tests draw in, named: files of packages that
// scripts/packages.txt installs, so that no test's faces depend on what else
// the machine has installed.
#include <filesystem>
#include <string>

#include "app/fonts/font_files.h"

namespace gp::test {

// A plain proportional face (fonts-dejavu-core).
inline constexpr const char* kPlainTypefaceFile = "DejaVuSans.ttf";
// A wide monospaced bold face, as a user may pick for a meter
// (fonts-urw-base35): it sets the readouts' texts wider than the default.
inline constexpr const char* kWideTypefaceFile = "NimbusMonoPS-Bold.otf";

// The path fontconfig lists for the font file named `file`, as the program's
// typeface list holds it; empty when that file is not installed.
inline std::string installedTypeface(const char* file) {
    for (const std::string& path : systemFontFiles())
        if (std::filesystem::path(path).filename() == file) return path;
    return {};
}

inline std::string plainTypeface() { return installedTypeface(kPlainTypefaceFile); }
inline std::string wideTypeface() { return installedTypeface(kWideTypefaceFile); }

// Why a named face is missing.
inline std::string missingTypeface(const char* file) {
    return std::string(file) + " is not installed: run scripts/setup";
}

}  // namespace gp::test
