/*
 * Reads two line-based text formats into plain spec structures: a manifest of faces, images, fonts
 * and glyph strips, and a set of bilingual text tables. Both readers pass a callback to one line
 * loop, which skips comments and adds path and line number to whatever a line's parser throws.
 * Entries build on earlier ones, so order in the file matters: a font, strip or table must come
 * before the lines that fill it. The first bad line ends the read with an exception, so callers
 * get no partial result.
 */
#include "panel/artwork/manifest.h"

#include <fstream>
#include <stdexcept>

namespace gp::artwork {
namespace {

// Splits a line into words; "quoted text" is one word with its blanks.
std::vector<std::string> words(const std::string& line) {
    // A quote opens a quoted word only at the start of a word, and "" gives an empty word. There
    // is no escape for a quote inside quotes.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw std::runtime_error("unclosed quote");
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = line.find_first_of(" \t", i);
            if (end == std::string::npos) end = line.size();
            out.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// For "40x24" this sets w to 40 and h to 24. Both are written before the range check, so don't use
// them after a throw.
void parseSize(const std::string& s, int& w, int& h) {
    const size_t x = s.find('x');
    if (x == std::string::npos) throw std::runtime_error("size without x: " + s);
    w = std::stoi(s.substr(0, x));
    h = std::stoi(s.substr(x + 1));
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) throw std::runtime_error("bad size: " + s);
}

// The drawing steps after ":", separated by ";" outside quotes.
std::vector<Op> parseOps(const std::string& text) {
    std::vector<Op> ops;
    std::string part;
    bool quoted = false;
    // Steps without words are dropped, so a doubled or trailing ";" does no harm.
    auto flush = [&] {
        auto w = words(part);
        if (!w.empty()) ops.push_back({w[0], {w.begin() + 1, w.end()}});
        part.clear();
    };
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            flush();
        } else {
            // Quote marks stay in the part because words() still needs them: text "a;b" ; fill
            // gives the step text with argument a;b, then fill without arguments.
            part.push_back(c);
        }
    }
    // The last step has no ";" after it to flush it.
    flush();
    return ops;
}

// A glyph's character; "colon" stands for ':', which separates the steps.
char glyphChar(const std::string& word) {
    if (word == "colon") return ':';
    if (word.size() != 1) throw std::runtime_error("glyph character must be one byte: " + word);
    return word[0];
}

// The reference points into numberFonts, so use it before another font is appended.
NumberFontSpec& fontNamed(Manifest& m, const std::string& name) {
    for (auto& f : m.numberFonts) {
        if (f.name == name) return f;
    }
    throw std::runtime_error("unknown number font " + name);
}

// Missing words are caught by at(), which throws; extra words are mostly ignored.
void parseManifestLine(Manifest& m, const std::string& line) {
    const size_t colon = line.find(" : ");
    const std::vector<std::string> w = words(line.substr(0, colon));
    // Skips the three characters of " : ". Without a separator, w covers the whole line and ops
    // stays empty.
    const std::vector<Op> ops = colon == std::string::npos ? std::vector<Op>{} : parseOps(line.substr(colon + 3));
    const std::string& kind = w.at(0);
    if (kind == "face") {
        m.faces[w.at(1)] = w.at(2);
    } else if (kind == "mask" || kind == "colour") {
        ImageSpec s;
        s.name = w.at(1);
        s.mask = kind == "mask";
        parseSize(w.at(2), s.w, s.h);
        if (!s.mask) s.background = static_cast<uint16_t>(std::stoul(w.at(3), nullptr, 16));
        s.ops = ops;
        m.images.push_back(std::move(s));
    } else if (kind == "number") {
        NumberFontSpec f;
        f.name = w.at(1);
        parseSize(w.at(2), f.w, f.h);
        if (w.size() > 4 && w[3] == "digits") f.digitsOf = w[4];
        m.numberFonts.push_back(std::move(f));
    } else if (kind == "numglyph") {
        NumberGlyphSpec g;
        g.ch = glyphChar(w.at(2));
        // Options may come in any order, as in "same 0 dy=-3 12x20"; a word that is neither of the
        // first two must be a size.
        for (size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "same") {
                g.sameAs = w.at(++i);
            } else if (w[i].rfind("dy=", 0) == 0) {
                g.dy = std::stoi(w[i].substr(3));
            } else {
                parseSize(w[i], g.w, g.h);
            }
        }
        g.ops = ops;
        fontNamed(m, w.at(1)).glyphs.push_back(std::move(g));
    } else if (kind == "strip") {
        StripSpec s;
        s.name = w.at(1);
        parseSize(w.at(2), s.w, s.h);
        m.strips.push_back(std::move(s));
    } else if (kind == "stripglyph") {
        // Only the latest strip can take glyphs, whereas numglyph may name any font already read.
        if (m.strips.empty() || m.strips.back().name != w.at(1)) throw std::runtime_error("stripglyph before its strip");
        m.strips.back().glyphs.push_back({glyphChar(w.at(2)), std::stoi(w.at(3)), std::stoi(w.at(4))});
    } else if (kind == "ascii") {
        AsciiFontSpec a;
        a.id = std::stoi(w.at(1));
        parseSize(w.at(2), a.w, a.h);
        a.face = w.at(3);
        if (w.size() > 4) a.chars = w[4];
        m.asciiFonts.push_back(std::move(a));
    } else {
        throw std::runtime_error("unknown entry " + kind);
    }
}

template <typename Each>
void eachLine(const std::string& path, Each each) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Skipped lines count too, so the number matches a text editor's.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        try {
            each(line);
        } catch (const std::exception& e) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
}

}  // namespace

Manifest readManifest(const std::string& path) {
    Manifest m;
    eachLine(path, [&](const std::string& line) { parseManifestLine(m, line); });
    return m;
}

std::vector<TextTableSpec> readTexts(const std::string& path) {
    std::vector<TextTableSpec> tables;
    eachLine(path, [&](const std::string& line) {
        const std::vector<std::string> w = words(line);
        // The check on the raw line lets a quoted "table" be an English text instead of starting a
        // new table.
        if (w.at(0) == "table" && line.rfind("table ", 0) == 0) {
            TextTableSpec t;
            t.name = w.at(1);
            const std::string& keys = w.at(2);
            for (size_t i = 0; i < keys.size();) {
                size_t end = keys.find(',', i);
                if (end == std::string::npos) end = keys.size();
                t.keys.push_back(std::stoi(keys.substr(i, end - i)));
                // For "3,5" i goes 0, 2, 4 and the loop ends past the size of 3. An empty key
                // between commas makes stoi throw.
                i = end + 1;
            }
            tables.push_back(std::move(t));
            return;
        }
        if (tables.empty() || w.size() != 2 || line[0] != '"') throw std::runtime_error("expected \"English\" \"Chinese\"");
        tables.back().items.emplace_back(w[0], w[1]);
    });
    return tables;
}

}  // namespace gp::artwork
