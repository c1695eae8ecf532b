#pragma once
// Font files for the atlas: found through fontconfig and checked before use.
// Dear ImGui aborts on a font file it cannot open or parse, so every file is
// read and parsed here first and handed to the atlas from memory.
#include <cstdint>
#include <string>
#include <vector>

// The default monospace font: DejaVu Sans Mono where installed, else the
// system's monospace face. Empty when fontconfig finds no file.
std::string defaultMonospaceFontPath();
// A font that has a glyph for `codepoint`, preferring `family`.
std::string fontPathWithChar(uint32_t codepoint, const char* family);
// Every .ttf and .otf font file fontconfig knows.
std::vector<std::string> systemFontFiles();

// Reads `path` and checks that stb_truetype accepts its first face. On
// failure logs "Skipping font file <path>: <reason>" and returns false.
bool loadCheckedFontFile(const std::string& path, std::vector<unsigned char>& data);
