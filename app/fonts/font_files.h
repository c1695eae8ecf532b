#pragma once
// Font files for the atlas: found through fontconfig and checked before use.
// Dear ImGui aborts on a font file it cannot open or parse, so every file is
// read and parsed here first and handed to the atlas from memory.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Display name and file path of each selectable typeface.
using FontList = std::vector<std::pair<std::string, std::string>>;

// The default monospace font: DejaVu Sans Mono where installed, else the
// system's monospace face. Empty when fontconfig finds no file.
std::string defaultMonospaceFontPath();
// A font that has a glyph for `codepoint`, preferring `family`.
std::string fontPathWithChar(uint32_t codepoint, const char* family);
// Every .ttf and .otf font file fontconfig knows.
std::vector<std::string> systemFontFiles();

// Reads `path` (a regular file of at most 64 MiB, opened without blocking:
// a FIFO or device named by a setting never holds the window) and checks
// that stb_truetype accepts its first face. On failure logs "Skipping font
// file <path>: <reason>" and returns false.
bool loadCheckedFontFile(const std::string& path, std::vector<unsigned char>& data);

// The typefaces the settings offer: ("Default (Built-in)", "") first, then
// the .ttf and .otf files (extension in any case; DSEG7Classic-Bold and
// DSEG7Modern-Bold left out) of the folder "fonts" in `programFolder`, else
// of "Fonts" there, then the files of `systemFiles`; everything after the
// first entry sorted by name (bytes). Named by the file name without its
// extension. An error while walking is logged as "Error enumerating fonts:
// <what>" and the list keeps what was gathered.
FontList collectFontList(const std::string& programFolder, const std::vector<std::string>& systemFiles);
