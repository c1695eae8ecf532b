// The artwork generator, run at build time. Reads artwork.txt (faces,
// pictures, number fonts, glyph strips, ASCII fonts) and texts.txt (the
// bilingual text tables) and writes, into the output folder:
//   panel_artwork.h/.cpp  every picture as an LZO1X-packed CompressedImage,
//                         the ASCII bitmap fonts, the decimal dot, the GBK
//                         glyph index with its glyph area
//   panel_texts.h/.cpp    the text tables, Chinese as GBK bytes
//   artwork-contact-sheet.png  every asset on one sheet, for review by eye
//   FONT-LICENCES.txt     the licences of the faces the glyphs come from
// Usage: make_panel_artwork <artwork.txt> <texts.txt> <licence files...> -o <dir>
#include "panel/artwork/manifest.h"
#include "panel/artwork/paint.h"
#include "panel/lcd/gbk_glyphs.h"

#include <iconv.h>
#include <lzo/lzo1x.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

namespace gp::artwork {
namespace {

constexpr size_t kGlyphAreaLimit = 65536;

// ---- packing -------------------------------------------------------------

std::vector<uint8_t> pack(int w, int h, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out(6 + pixels.size() + pixels.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_999_MEM_COMPRESS);
    lzo_uint packed = 0;
    if (lzo1x_999_compress(pixels.data(), pixels.size(), out.data() + 6, &packed, work.data()) != LZO_E_OK) {
        throw std::runtime_error("lzo1x_999_compress failed");
    }
    if (packed > 0xFFFF) throw std::runtime_error("packed image over 64 KiB");
    // Prove the stream unpacks to exactly the pixels.
    std::vector<uint8_t> back(pixels.size());
    lzo_uint backLen = back.size();
    if (lzo1x_decompress_safe(out.data() + 6, packed, back.data(), &backLen, nullptr) != LZO_E_OK ||
        backLen != pixels.size() || back != pixels) {
        throw std::runtime_error("packed image does not unpack to its pixels");
    }
    out.resize(6 + packed);
    const uint16_t fields[3] = {static_cast<uint16_t>(w), static_cast<uint16_t>(h), static_cast<uint16_t>(packed)};
    for (int i = 0; i < 3; ++i) {
        out[2 * i] = fields[i] & 0xFF;
        out[2 * i + 1] = fields[i] >> 8;
    }
    return out;
}

std::vector<uint8_t> bytesOf565(const std::vector<uint16_t>& px) {
    std::vector<uint8_t> out;
    out.reserve(px.size() * 2);
    for (uint16_t c : px) {
        out.push_back(c & 0xFF);
        out.push_back(c >> 8);
    }
    return out;
}

// ---- generated assets ----------------------------------------------------

struct Packed {
    std::string symbol;
    std::string label;
    bool mask = true;
    int w = 0, h = 0;
    std::vector<uint8_t> bytes;     // the CompressedImage
    std::vector<uint8_t> pixels;    // unpacked, for the contact sheet
};

struct NumberFontOut {
    std::string name;
    std::string digitSymbols[10];
    std::vector<std::pair<char, std::string>> glyphs;
};

struct AsciiOut {
    int id = 0, w = 0, h = 0, bytesPerRow = 0;
    bool lsbFirst = false;
    std::string chars;
    std::vector<uint8_t> data;
    std::vector<std::vector<uint8_t>> cells;  // set bits, for the sheet
};

struct GbkOut {
    std::vector<uint8_t> index;  // 6-byte entries, 0xFF end
    std::vector<uint8_t> area;
    std::map<int, std::vector<std::pair<std::string, int>>> byKey;  // key -> (gbk char, offset)
};

struct Faces {
    FT_Library lib = nullptr;
    std::map<std::string, std::unique_ptr<Face>> byRole;
    Face& get(const std::string& role) {
        auto it = byRole.find(role);
        if (it == byRole.end()) throw std::runtime_error("no face for role " + role);
        return *it->second;
    }
};

std::string symbolFor(const std::string& name) { return "kImg" + name; }

std::string hexByte(char c) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
    return buf;
}

float num(const Op& op, size_t i) {
    if (i >= op.args.size()) throw std::runtime_error("step " + op.name + " needs more arguments");
    return std::stof(op.args[i]);
}

// Runs the drawing steps of one picture. `dotBaseline` is the digit baseline
// of the number font in the picture's rows (for "dot").
void runOps(Picture& pic, const std::vector<Op>& ops, bool mask, Faces& faces, float dotBaseline, int fontH) {
    Face* face = &faces.get("bold");
    int size = 0;  // set by "sizeof": the size the text steps draw at; 0 = fitted to their box
    for (const Op& op : ops) {
        if (op.name == "font") {
            face = &faces.get(op.args.at(0));
        } else if (op.name == "sizeof") {
            size = fitSize(*face, {utf32(op.args.at(0))}, static_cast<int>(num(op, 1)), static_cast<int>(num(op, 2)));
        } else if (op.name == "ink") {
            if (mask) {
                const float v = num(op, 0) / 255.0f;
                pic.setInk({v, v, v});
            } else {
                pic.setInk(rgbFrom565(static_cast<uint16_t>(std::stoul(op.args.at(0), nullptr, 16))));
            }
        } else if (op.name == "text") {
            const std::u32string s = utf32(op.args.at(0));
            if (op.args.size() >= 5) {
                pic.textFit(*face, s, static_cast<int>(num(op, 1)), static_cast<int>(num(op, 2)),
                            static_cast<int>(num(op, 3)), static_cast<int>(num(op, 4)), size);
            } else {
                pic.textFit(*face, s, 0, 0, pic.width(), pic.height(), size);
            }
        } else if (op.name == "rect") {
            pic.rect(num(op, 0), num(op, 1), num(op, 2), num(op, 3));
        } else if (op.name == "rrect") {
            pic.roundRect(num(op, 0), num(op, 1), num(op, 2), num(op, 3), num(op, 4));
        } else if (op.name == "circle") {
            pic.circle(num(op, 0), num(op, 1), num(op, 2));
        } else if (op.name == "ring") {
            pic.ring(num(op, 0), num(op, 1), num(op, 2), num(op, 3));
        } else if (op.name == "arc") {
            pic.arc(num(op, 0), num(op, 1), num(op, 2), num(op, 3), num(op, 4), num(op, 5));
        } else if (op.name == "line") {
            pic.line(num(op, 0), num(op, 1), num(op, 2), num(op, 3), num(op, 4));
        } else if (op.name == "tri") {
            pic.triangle(num(op, 0), num(op, 1), num(op, 2), num(op, 3), num(op, 4), num(op, 5));
        } else if (op.name == "dot") {
            // A round decimal dot sitting on the digits' baseline.
            const float d = std::min({pic.width() * 0.7f, fontH * 0.15f, static_cast<float>(pic.height())});
            const float bottom = std::min(dotBaseline, static_cast<float>(pic.height()));
            pic.circle(pic.width() / 2.0f, bottom - d / 2, d / 2);
        } else {
            throw std::runtime_error("unknown drawing step " + op.name);
        }
    }
}

Packed packPicture(const std::string& symbol, const std::string& label, const Picture& pic, bool mask) {
    Packed p{symbol, label, mask, pic.width(), pic.height(), {}, {}};
    p.pixels = mask ? pic.mask() : bytesOf565(pic.rgb565());
    p.bytes = pack(p.w, p.h, p.pixels);
    return p;
}

int digitMargin(int h) { return std::max(1, static_cast<int>(std::lround(h * 0.06))); }

void buildNumberFonts(const Manifest& m, Faces& faces, std::vector<Packed>& images, std::vector<NumberFontOut>& fonts) {
    Face& bold = faces.get("bold");
    std::map<std::string, std::string> glyphSymbol;  // "font/char" -> symbol
    for (const NumberFontSpec& f : m.numberFonts) {
        NumberFontOut out;
        out.name = f.name;
        const int my = digitMargin(f.h), mx = std::max(1, static_cast<int>(std::lround(f.w * 0.06)));
        const int baseline = f.h - my;
        if (!f.digitsOf.empty()) {
            const auto src = std::find_if(fonts.begin(), fonts.end(), [&](auto& o) { return o.name == f.digitsOf; });
            if (src == fonts.end()) throw std::runtime_error("digits of unknown font " + f.digitsOf);
            for (int d = 0; d < 10; ++d) out.digitSymbols[d] = src->digitSymbols[d];
        } else {
            std::vector<std::u32string> digits;
            for (char32_t d = U'0'; d <= U'9'; ++d) digits.push_back(std::u32string(1, d));
            const int size = fitSize(bold, digits, f.w - 2 * mx, f.h - 2 * my);
            int unionBottom = -1000;
            for (const auto& d : digits) unionBottom = std::max(unionBottom, measureText(bold, d, size).bottom);
            for (int d = 0; d < 10; ++d) {
                Picture pic(f.w, f.h, {0, 0, 0});
                const InkBox b = measureText(bold, digits[d], size);
                pic.text(bold, digits[d], size, (f.w - b.width()) / 2 - b.left, baseline - unionBottom);
                const std::string sym = "kNumber" + f.name + "Digit" + std::to_string(d);
                images.push_back(packPicture(sym, f.name + " " + std::to_string(d), pic, true));
                out.digitSymbols[d] = sym;
            }
        }
        for (const NumberGlyphSpec& g : f.glyphs) {
            std::string sym;
            if (!g.sameAs.empty()) {
                auto it = glyphSymbol.find(g.sameAs + "/" + g.ch);
                if (it == glyphSymbol.end()) throw std::runtime_error("no glyph " + std::string(1, g.ch) + " in " + g.sameAs);
                sym = it->second;
            } else {
                Picture pic(g.w, g.h, {0, 0, 0});
                runOps(pic, g.ops, true, faces, static_cast<float>(baseline - g.dy), f.h);
                sym = "kNumber" + f.name + "Char" + hexByte(g.ch);
                images.push_back(packPicture(sym, f.name + " '" + std::string(1, g.ch) + "'", pic, true));
            }
            glyphSymbol[f.name + "/" + g.ch] = sym;
            out.glyphs.emplace_back(g.ch, sym);
        }
        fonts.push_back(std::move(out));
    }
}

void buildStrips(const Manifest& m, Faces& faces, std::vector<Packed>& images) {
    Face& bold = faces.get("bold");
    for (const StripSpec& s : m.strips) {
        Picture pic(s.w, s.h, {0, 0, 0});
        std::vector<std::u32string> digits;
        int digitWidth = s.w;
        for (const StripGlyph& g : s.glyphs) {
            if (g.ch >= '0' && g.ch <= '9') {
                digits.push_back(std::u32string(1, static_cast<char32_t>(g.ch)));
                digitWidth = std::min(digitWidth, g.width);
            }
        }
        const int my = digitMargin(s.h);
        const int size = fitSize(bold, digits, digitWidth - 2, s.h - 2 * my);
        int unionBottom = -1000;
        for (const auto& d : digits) unionBottom = std::max(unionBottom, measureText(bold, d, size).bottom);
        const int baseline = s.h - my - unionBottom;
        for (const StripGlyph& g : s.glyphs) {
            if (g.ch == ' ') continue;
            const std::u32string ch(1, static_cast<char32_t>(g.ch));
            int gs = size;
            while (gs > 4 && measureText(bold, ch, gs).width() > g.width - 1) --gs;
            const InkBox b = measureText(bold, ch, gs);
            pic.text(bold, ch, gs, g.start + (g.width - b.width()) / 2 - b.left, baseline);
        }
        images.push_back(packPicture("kStrip" + s.name, "strip " + s.name, pic, true));
    }
}

void buildImages(const Manifest& m, Faces& faces, std::vector<Packed>& images) {
    for (const ImageSpec& s : m.images) {
        Picture pic(s.w, s.h, s.mask ? Rgb{0, 0, 0} : rgbFrom565(s.background));
        pic.setInk({1, 1, 1});
        runOps(pic, s.ops, s.mask, faces, static_cast<float>(s.h), s.h);
        images.push_back(packPicture(symbolFor(s.name), s.name, pic, s.mask));
    }
}

// Row layouts of the ASCII fonts, by id; any other id is the 8 x 16 layout.
void asciiLayout(int id, int& bytesPerRow, bool& lsbFirst) {
    switch (id) {
    case 0: bytesPerRow = 1; lsbFirst = true; break;
    case 4: case 5: bytesPerRow = 2; lsbFirst = true; break;
    case 6: bytesPerRow = 2; lsbFirst = false; break;
    case 8: bytesPerRow = 3; lsbFirst = true; break;
    default: bytesPerRow = 1; lsbFirst = false; break;
    }
}

std::vector<uint8_t> encodeRows(const std::vector<uint8_t>& cell, int w, int h, int bytesPerRow, bool lsbFirst) {
    std::vector<uint8_t> out(static_cast<size_t>(bytesPerRow) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!cell[y * w + x]) continue;
            const int bit = lsbFirst ? x % 8 : 7 - x % 8;
            out[y * bytesPerRow + x / 8] |= static_cast<uint8_t>(1u << bit);
        }
    }
    return out;
}

void buildAscii(const Manifest& m, Faces& faces, std::vector<AsciiOut>& fonts) {
    for (const AsciiFontSpec& a : m.asciiFonts) {
        AsciiOut out;
        out.id = a.id;
        out.w = a.w;
        out.h = a.h;
        asciiLayout(a.id, out.bytesPerRow, out.lsbFirst);
        if (out.bytesPerRow * 8 < a.w) throw std::runtime_error("ASCII font cell wider than its rows");
        for (int c = 0x20; c <= 0x7E; ++c) out.chars.push_back(static_cast<char>(c));
        if (!a.chars.empty()) out.chars = a.chars;
        Face& face = faces.get(a.face);
        FT_Face ft = face.face();
        int size = 0, baseline = 0;
        if (!a.chars.empty()) {
            // A digit font: the ink of its characters fills the cell.
            std::vector<std::u32string> texts;
            for (char c : out.chars) texts.push_back(std::u32string(1, static_cast<char32_t>(c)));
            size = fitSize(face, texts, a.w - 2, a.h - 2);
            int top = 1000, bottom = -1000;
            for (const auto& t : texts) {
                const InkBox b = measureText(face, t, size);
                top = std::min(top, b.top);
                bottom = std::max(bottom, b.bottom);
            }
            baseline = (a.h - (bottom - top)) / 2 - top;
        } else {
            // Text: the font's line fits the cell height, every advance its width.
            for (int s = a.h * 2; s > 4; --s) {
                FT_Set_Pixel_Sizes(ft, 0, s);
                const int asc = static_cast<int>(ft->size->metrics.ascender >> 6);
                const int desc = static_cast<int>(-(ft->size->metrics.descender >> 6));
                int widest = 0;
                for (char c : out.chars) {
                    FT_Load_Char(ft, static_cast<unsigned char>(c), FT_LOAD_TARGET_MONO);
                    widest = std::max(widest, static_cast<int>(ft->glyph->advance.x >> 6));
                }
                if (asc + desc <= a.h + 1 && widest <= a.w) {
                    size = s;
                    baseline = (a.h - (asc + desc)) / 2 + asc;
                    break;
                }
            }
        }
        if (size == 0) throw std::runtime_error("no size fits ASCII font " + std::to_string(a.id));
        for (char c : out.chars) {
            std::vector<uint8_t> cell =
                c == ' ' ? std::vector<uint8_t>(static_cast<size_t>(a.w) * a.h, 0)
                         : renderCell(face, static_cast<unsigned char>(c), size, a.w, a.h, baseline, !a.chars.empty());
            const auto rows = encodeRows(cell, a.w, a.h, out.bytesPerRow, out.lsbFirst);
            out.data.insert(out.data.end(), rows.begin(), rows.end());
            out.cells.push_back(std::move(cell));
        }
        fonts.push_back(std::move(out));
    }
}

std::string toGbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no GBK");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) throw std::runtime_error("not GBK: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

int gbkCell(int key) {
    const int cell = gp::panel::GbkCellSize(static_cast<uint32_t>(key));
    if (key < 0 || cell == 0) throw std::runtime_error("GBK size key outside 0 to 19");
    return cell;
}

// The GBK glyphs every Chinese text needs, once per size key it is drawn with.
GbkOut buildGbk(const std::vector<TextTableSpec>& tables, Faces& faces) {
    Face& cjk = faces.get("cjk");
    GbkOut out;
    std::set<std::pair<int, std::string>> done;
    std::map<int, std::pair<int, int>> metrics;  // cell -> size, baseline
    for (const TextTableSpec& t : tables) {
        for (const auto& item : t.items) {
            const std::string gbk = toGbk(item.second);
            for (size_t i = 0; i < gbk.size(); ++i) {
                const auto lead = static_cast<unsigned char>(gbk[i]);
                if (lead < 0x80) continue;
                if (lead < 0xA1 || lead > 0xF7 || i + 1 >= gbk.size()) {
                    throw std::runtime_error("character outside the drawable GBK range in " + item.second);
                }
                const std::string ch = gbk.substr(i, 2);
                ++i;
                for (int key : t.keys) {
                    if (!done.insert({key, ch}).second) continue;
                    const int cell = gbkCell(key);
                    if (!metrics.count(cell)) {
                        const int size = fitSize(cjk, {U"国", U"龍", U"量"}, cell - 1, cell - 1);
                        const InkBox b = measureText(cjk, U"国", size);
                        metrics[cell] = {size, (cell - b.height()) / 2 - b.top};
                    }
                    // The character back in Unicode for FreeType.
                    iconv_t cd = iconv_open("UTF-32LE", "GBK");
                    char32_t u = 0;
                    char* in = const_cast<char*>(ch.data());
                    size_t inLeft = 2, outLeft = 4;
                    char* o = reinterpret_cast<char*>(&u);
                    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
                    iconv_close(cd);
                    if (r == static_cast<size_t>(-1)) throw std::runtime_error("bad GBK pair");
                    const auto cellBits = renderCell(cjk, u, metrics[cell].first, cell, cell, metrics[cell].second, true);
                    const auto rows = encodeRows(cellBits, cell, cell, (cell + 7) / 8, false);
                    const size_t offset = out.area.size();
                    if (offset + rows.size() > kGlyphAreaLimit) throw std::runtime_error("GBK glyph area over 64 KiB");
                    out.area.insert(out.area.end(), rows.begin(), rows.end());
                    out.index.insert(out.index.end(),
                                     {static_cast<uint8_t>(ch[0]), static_cast<uint8_t>(ch[1]), static_cast<uint8_t>(key & 0xFF),
                                      static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(offset & 0xFF),
                                      static_cast<uint8_t>(offset >> 8)});
                    out.byKey[key].emplace_back(ch, static_cast<int>(offset));
                }
            }
        }
    }
    out.index.insert(out.index.end(), {0xFF, 0xFF, 0, 0, 0, 0});
    return out;
}

// ---- output --------------------------------------------------------------

void writeBytes(std::ostream& o, const std::string& decl, const std::vector<uint8_t>& bytes) {
    o << decl << " = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) o << "\n   ";
        o << ' ' << static_cast<unsigned>(bytes[i]) << ',';
    }
    o << "\n};\n";
}

std::string cString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\' && c != '?') {
            out.push_back(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", u);
            out += buf;
        }
    }
    return out + "\"";
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path);
}

const char* kNotice = "// Generated by make_panel_artwork from panel/artwork/artwork.txt and texts.txt. Do not edit.\n";

void emitArtwork(const std::string& dir, const std::vector<Packed>& images, const std::vector<NumberFontOut>& fonts,
                 const std::vector<AsciiOut>& ascii, const GbkOut& gbk, const Manifest& m) {
    std::ostringstream h, c;
    h << "#pragma once\n" << kNotice
      << "#include <cstddef>\n#include <cstdint>\n\nnamespace gp::panel::art {\n\n"
      << "// CompressedImage: width, height, packed length (16-bit little-endian), LZO1X stream.\n";
    c << kNotice << "#include \"panel/artwork/panel_artwork.h\"\n\nnamespace gp::panel::art {\n\n";
    for (const Packed& p : images) {
        h << "extern const uint8_t " << p.symbol << "[" << p.bytes.size() << "];  // " << p.label << ", "
          << (p.mask ? "mask " : "colour ") << p.w << "x" << p.h << "\n";
        writeBytes(c, "const uint8_t " + p.symbol + "[" + std::to_string(p.bytes.size()) + "]", p.bytes);
    }
    h << "\n// A number font's images: ten digits and its sign and unit glyphs.\n"
         "struct NumberGlyph {\n    char ch;\n    const uint8_t* image;\n};\n"
         "struct NumberFontImages {\n    const uint8_t* digits[10];\n    const NumberGlyph* glyphs;\n    size_t glyphCount;\n};\n";
    for (const NumberFontOut& f : fonts) {
        h << "extern const NumberFontImages kNumberFont" << f.name << ";\n";
        c << "static const NumberGlyph kNumberGlyphs" << f.name << "[] = {";
        for (const auto& g : f.glyphs) c << "{" << static_cast<int>(g.first) << ", " << g.second << "}, ";
        c << "};\nconst NumberFontImages kNumberFont" << f.name << " = {{";
        for (int d = 0; d < 10; ++d) c << f.digitSymbols[d] << ", ";
        c << "}, kNumberGlyphs" << f.name << ", " << f.glyphs.size() << "};\n";
    }
    h << "\n// Glyph strips: one mask holding every glyph, each a column range.\n"
         "struct StripGlyph {\n    char ch;\n    uint16_t start, width;\n};\n";
    for (const StripSpec& s : m.strips) {
        h << "extern const StripGlyph kStripGlyphs" << s.name << "[" << s.glyphs.size() << "];\n";
        c << "const StripGlyph kStripGlyphs" << s.name << "[" << s.glyphs.size() << "] = {";
        for (const auto& g : s.glyphs) c << "{" << static_cast<int>(g.ch) << ", " << g.start << ", " << g.width << "}, ";
        c << "};\n";
    }
    h << "\n// ASCII bitmap fonts, glyphs of 0x20..0x7E in order (font 8: 0-9 A H V W).\n";
    for (const AsciiOut& a : ascii) {
        const std::string sym = "kAsciiFont" + std::to_string(a.id);
        h << "extern const uint8_t " << sym << "[" << a.data.size() << "];  // " << a.w << "x" << a.h << ", "
          << a.bytesPerRow << " bytes per row, " << (a.lsbFirst ? "bit 0" : "bit 7") << " leftmost\n";
        writeBytes(c, "const uint8_t " + sym + "[" + std::to_string(a.data.size()) + "]", a.data);
    }
    // The decimal dot: 8 x 8, a round dot 2 to 6 pixels wide in rows 2 to 7.
    const std::vector<uint8_t> dot = {8, 0, 8, 0, 0x00, 0x00, 0x18, 0x3C, 0x7E, 0x7E, 0x3C, 0x18};
    h << "extern const uint8_t kDecimalDot[" << dot.size() << "];  // bitmap 8x8\n";
    writeBytes(c, "const uint8_t kDecimalDot[" + std::to_string(dot.size()) + "]", dot);
    h << "\n// GBK glyph index (lead, trail, size key, offset; 0xFF ends it) and glyph area.\n";
    h << "extern const uint8_t kGbkIndex[" << gbk.index.size() << "];\n";
    h << "extern const uint8_t kGbkGlyphArea[" << gbk.area.size() << "];\n";
    writeBytes(c, "const uint8_t kGbkIndex[" + std::to_string(gbk.index.size()) + "]", gbk.index);
    writeBytes(c, "const uint8_t kGbkGlyphArea[" + std::to_string(gbk.area.size()) + "]", gbk.area);
    h << "\n// Every packed picture, for checks and review.\n"
         "struct PackedImage {\n    const char* name;\n    const uint8_t* data;\n    size_t size;\n    bool mask;\n};\n"
      << "extern const PackedImage kAllImages[" << images.size() << "];\n";
    c << "const PackedImage kAllImages[" << images.size() << "] = {\n";
    for (const Packed& p : images) c << "    {" << cString(p.label) << ", " << p.symbol << ", sizeof " << p.symbol << ", " << (p.mask ? "true" : "false")
          << "},\n";
    c << "};\n";
    h << "\n}  // namespace gp::panel::art\n";
    c << "\n}  // namespace gp::panel::art\n";
    writeFile(dir + "/panel_artwork.h", h.str());
    writeFile(dir + "/panel_artwork.cpp", c.str());
}

void emitTexts(const std::string& dir, const std::vector<TextTableSpec>& tables) {
    std::ostringstream h, c;
    h << "#pragma once\n" << kNotice
      << "// Bilingual text tables: English at [2k], Chinese (GBK) at [2k + 1].\n"
         "#include <cstddef>\n#include <cstdint>\n\nnamespace gp::panel::art {\n\n";
    c << kNotice << "#include \"panel/artwork/panel_texts.h\"\n\nnamespace gp::panel::art {\n\n";
    for (const TextTableSpec& t : tables) {
        const size_t n = t.items.size() * 2;
        h << "extern const char* const kText" << t.name << "[" << n << "];\n";
        c << "const char* const kText" << t.name << "[" << n << "] = {\n";
        for (const auto& item : t.items) c << "    " << cString(item.first) << ", " << cString(toGbk(item.second)) << ",\n";
        c << "};\n";
    }
    h << "\n// Every table with the GBK size keys its Chinese strings are drawn with.\n"
         "struct TextTable {\n    const char* name;\n    const char* const* strings;\n    size_t count;\n"
         "    const uint8_t* keys;\n    size_t keyCount;\n};\n"
      << "extern const TextTable kTextTables[" << tables.size() << "];\n\n}  // namespace gp::panel::art\n";
    for (const TextTableSpec& t : tables) {
        c << "static const uint8_t kKeys" << t.name << "[] = {";
        for (int k : t.keys) c << k << ", ";
        c << "};\n";
    }
    c << "const TextTable kTextTables[" << tables.size() << "] = {\n";
    for (const TextTableSpec& t : tables) {
        c << "    {\"" << t.name << "\", kText" << t.name << ", " << t.items.size() * 2 << ", kKeys" << t.name << ", "
          << t.keys.size() << "},\n";
    }
    c << "};\n\n}  // namespace gp::panel::art\n";
    writeFile(dir + "/panel_texts.h", h.str());
    writeFile(dir + "/panel_texts.cpp", c.str());
}

// ---- contact sheet -------------------------------------------------------

class Sheet {
public:
    static constexpr int kWidth = 1280;
    Sheet() : px_(static_cast<size_t>(kWidth) * kMaxHeight * 3, 0x30) {}

    void put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kMaxHeight) return;
        uint8_t* p = &px_[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        used_ = std::max(used_, y + 1);
    }
    void setLabelFont(const AsciiOut* f) { label_ = f; }
    // Writes a label in the 8 x 16 font; returns its width.
    int label(int x, int y, const std::string& s, uint8_t grey = 0xE0) {
        int pen = x;
        for (char c : s) {
            const size_t i = static_cast<unsigned char>(c) - 0x20;
            if (i < label_->cells.size()) {
                for (int r = 0; r < label_->h; ++r)
                    for (int col = 0; col < label_->w; ++col)
                        if (label_->cells[i][r * label_->w + col]) put(pen + col, y + r, grey, grey, grey);
            }
            pen += label_->w;
        }
        return pen - x;
    }
    void mask(int x, int y, int w, int h, const std::vector<uint8_t>& m, int stride = 0, int column = 0) {
        if (stride == 0) stride = w;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const uint8_t v = m[r * stride + column + c];
                put(x + c, y + r, v, v, static_cast<uint8_t>(std::max<int>(v, 0x10)));
            }
    }
    void colour(int x, int y, int w, int h, const std::vector<uint8_t>& bytes) {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const size_t i = (static_cast<size_t>(r) * w + c) * 2;
                const unsigned v = bytes[i] | bytes[i + 1] << 8;
                put(x + c, y + r, ((v >> 11) << 3) | 7, (((v >> 5) & 63) << 2) | 3, ((v & 31) << 3) | 7);
            }
    }
    void bits(int x, int y, int w, int h, const std::vector<uint8_t>& cell) {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const uint8_t v = cell[r * w + c] ? 0xFF : 0x00;
                put(x + c, y + r, v, v, static_cast<uint8_t>(v ? 0xFF : 0x10));
            }
    }
    bool write(const std::string& path) const {
        return stbi_write_png(path.c_str(), kWidth, used_ + 8, 3, px_.data(), kWidth * 3) != 0;
    }

private:
    static constexpr int kMaxHeight = 8000;
    std::vector<uint8_t> px_;
    int used_ = 0;
    const AsciiOut* label_ = nullptr;
};

// Lays pictures out in rows; each with its label below.
class Flow {
public:
    Flow(Sheet& s, int y) : sheet_(s), y_(y) {}
    template <typename Draw>
    void item(int w, int h, const std::string& label, Draw draw) {
        const int cellW = std::max(w, static_cast<int>(label.size()) * 8) + 12;
        if (x_ + cellW > Sheet::kWidth) newRow();
        draw(x_, y_);
        if (!label.empty()) sheet_.label(x_, y_ + h + 2, label, 0xA0);
        x_ += cellW;
        rowH_ = std::max(rowH_, h + (label.empty() ? 4 : 20));
    }
    void newRow() {
        y_ += rowH_ + 6;
        x_ = 8;
        rowH_ = 0;
    }
    int end() {
        newRow();
        return y_;
    }

private:
    Sheet& sheet_;
    int x_ = 8, y_, rowH_ = 0;
};

void drawSheet(const std::string& path, const std::vector<Packed>& images, const std::vector<AsciiOut>& ascii,
               const GbkOut& gbk, const std::vector<TextTableSpec>& tables) {
    Sheet sheet;
    const AsciiOut* labelFont = nullptr;
    for (const auto& a : ascii) if (a.id == 1) labelFont = &a;
    if (!labelFont) throw std::runtime_error("no 8x16 ASCII font for the sheet labels");
    sheet.setLabelFont(labelFont);
    int y = 8;
    sheet.label(8, y, "Panel artwork: pictures (masks white on black), number fonts, strips");
    Flow flow(sheet, y + 24);
    for (const Packed& p : images) {
        flow.item(p.w, p.h, p.label, [&](int x, int yy) {
            if (p.mask) sheet.mask(x, yy, p.w, p.h, p.pixels); else sheet.colour(x, yy, p.w, p.h, p.pixels);
        });
    }
    y = flow.end() + 8;
    for (const AsciiOut& a : ascii) {
        sheet.label(8, y, "ASCII font " + std::to_string(a.id) + " (" + std::to_string(a.w) + "x" + std::to_string(a.h) + ")");
        y += 20;
        Flow f(sheet, y);
        for (size_t i = 0; i < a.cells.size(); ++i) f.item(a.w, a.h, "", [&](int x, int yy) { sheet.bits(x, yy, a.w, a.h, a.cells[i]); });
        y = f.end() + 4;
    }
    for (const auto& [key, glyphs] : gbk.byKey) {
        const int cell = gbkCell(key);
        sheet.label(8, y, "GBK size key " + std::to_string(key) + ": " + std::to_string(glyphs.size()) + " glyphs, " +
                              std::to_string(cell) + "x" + std::to_string(cell));
        y += 20;
        Flow f(sheet, y);
        for (const auto& g : glyphs) {
            std::vector<uint8_t> bitsOut(static_cast<size_t>(cell) * cell);
            const int bpr = (cell + 7) / 8;
            for (int r = 0; r < cell; ++r)
                for (int c = 0; c < cell; ++c)
                    bitsOut[r * cell + c] = (gbk.area[g.second + r * bpr + c / 8] >> (7 - c % 8)) & 1;
            f.item(cell - 10, cell, "", [&](int x, int yy) { sheet.bits(x, yy, cell, cell, bitsOut); });
        }
        y = f.end() + 4;
    }
    sheet.label(8, y, std::to_string(tables.size()) + " text tables");
    if (!sheet.write(path)) throw std::runtime_error("cannot write " + path);
}

int run(int argc, char** argv) {
    std::vector<std::string> licences;
    std::string outDir;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "-o" && i + 1 < argc) {
            outDir = argv[++i];
        } else {
            licences.push_back(argv[i]);
        }
    }
    if (argc < 4 || outDir.empty()) {
        std::cerr << "usage: make_panel_artwork <artwork.txt> <texts.txt> <licence files...> -o <dir>\n";
        return 2;
    }
    if (lzo_init() != LZO_E_OK) throw std::runtime_error("lzo_init failed");
    const Manifest m = readManifest(argv[1]);
    const std::vector<TextTableSpec> tables = readTexts(argv[2]);
    Faces faces;
    if (FT_Init_FreeType(&faces.lib) != 0) throw std::runtime_error("FreeType failed");
    for (const auto& [role, file] : m.faces) faces.byRole[role] = std::make_unique<Face>(faces.lib, file);

    std::vector<Packed> images;
    std::vector<NumberFontOut> fonts;
    std::vector<AsciiOut> ascii;
    buildImages(m, faces, images);
    buildNumberFonts(m, faces, images, fonts);
    buildStrips(m, faces, images);
    buildAscii(m, faces, ascii);
    const GbkOut gbk = buildGbk(tables, faces);

    emitArtwork(outDir, images, fonts, ascii, gbk, m);
    emitTexts(outDir, tables);
    drawSheet(outDir + "/artwork-contact-sheet.png", images, ascii, gbk, tables);

    std::ostringstream lic;
    lic << "The glyphs of the panel artwork are rendered from these faces:\n";
    for (const auto& [role, file] : m.faces) lic << "  " << role << ": " << file << "\n";
    for (const std::string& l : licences) {
        std::ifstream in(l);
        if (!in) throw std::runtime_error("cannot read licence " + l);
        lic << "\n==== " << l << "\n" << in.rdbuf();
    }
    writeFile(outDir + "/FONT-LICENCES.txt", lic.str());

    faces.byRole.clear();
    FT_Done_FreeType(faces.lib);
    std::cout << images.size() << " pictures, " << (gbk.index.size() / 6 - 1) << " GBK glyphs in "
              << gbk.area.size() << " bytes, " << tables.size() << " text tables\n";
    return 0;
}

}  // namespace
}  // namespace gp::artwork

int main(int argc, char** argv) {
    try {
        return gp::artwork::run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "make_panel_artwork: " << e.what() << "\n";
        return 1;
    }
}
