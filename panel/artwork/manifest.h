#pragma once
// The two source files of the artwork: the asset manifest (artwork.txt: faces,
// images with their drawing steps, number fonts, glyph strips, ASCII fonts)
// and the bilingual text tables (texts.txt).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gp::artwork {

// One drawing step: its word and its arguments (quotes removed).
struct Op {
    std::string name;
    std::vector<std::string> args;
};

struct ImageSpec {
    std::string name;
    bool mask = true;
    int w = 0, h = 0;
    uint16_t background = 0;  // colour images
    std::vector<Op> ops;
};

struct NumberGlyphSpec {
    char ch = 0;
    int w = 0, h = 0;
    int dy = 0;               // offset of the glyph in the cell, for "dot"
    std::string sameAs;       // the glyph of another number font
    std::vector<Op> ops;
};

struct NumberFontSpec {
    std::string name;
    int w = 0, h = 0;
    std::string digitsOf;     // borrows the digits of another number font
    std::vector<NumberGlyphSpec> glyphs;
};

struct StripGlyph {
    char ch = 0;
    int start = 0, width = 0;
};

struct StripSpec {
    std::string name;
    int w = 0, h = 0;
    std::vector<StripGlyph> glyphs;
};

struct AsciiFontSpec {
    int id = 0;
    int w = 0, h = 0;
    std::string face;
    std::string chars;        // empty: 0x20 to 0x7E
};

struct Manifest {
    std::map<std::string, std::string> faces;  // role -> file
    std::vector<ImageSpec> images;
    std::vector<NumberFontSpec> numberFonts;
    std::vector<StripSpec> strips;
    std::vector<AsciiFontSpec> asciiFonts;
};

struct TextTableSpec {
    std::string name;
    std::vector<int> keys;
    std::vector<std::pair<std::string, std::string>> items;  // English, Chinese (UTF-8)
};

// Both throw std::runtime_error naming the file and line of a fault.
Manifest readManifest(const std::string& path);
std::vector<TextTableSpec> readTexts(const std::string& path);

}  // namespace gp::artwork
