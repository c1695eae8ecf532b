/*
 * Finds font files through fontconfig, vets their bytes for stb_truetype and builds the list of
 * typefaces to choose from. The two single-font lookups build a fontconfig pattern and give it to
 * one shared matcher, which returns a path or an empty string. The listing side is separate:
 * system paths are gathered first, then passed in by the caller and joined with the program
 * folder's fonts. Listed files are picked by extension alone; their contents are checked only when
 * one is loaded.
 */
#include "app/fonts/font_files.h"

#include <fontconfig/fontconfig.h>
#include <stb_truetype.h>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "common/ascii.h"
#include "common/file_util.h"
#include "common/log.h"

namespace {

// Takes over `pattern` and destroys it, so callers must not use or free it afterwards. The
// substitutions must come before the match: they apply the configured aliases and fill in the
// defaults fontconfig matches against.
std::string matchFile(FcPattern* pattern) {
    std::string path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        if (result == FcResultMatch && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            // Copied here because `file` points into `match`, which is destroyed just below.
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

bool hasFontExtension(const std::string& path) {
    // Keeps the subtraction below from wrapping around for a shorter path.
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    ext = gp::ascii::lower(std::move(ext));
    return ext == ".ttf" || ext == ".otf";
}

// Reads a big-endian number, the byte order of font files: bytes 01 02 give 258. It checks no
// bounds, so the caller must have made sure that `at + bytes` lies within the data.
uint32_t be(const std::vector<unsigned char>& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | d[at + i];
    return v;
}

// stb_truetype trusts the table directory; a truncated file would make it
// read past the end. Every table must lie inside the data.
bool tablesInside(const std::vector<unsigned char>& d, size_t offset) {
    if (offset + 12 > d.size()) return false;
    const size_t tables = be(d, offset + 4, 2);
    // The header takes 12 bytes and each table record 16, so 10 tables need 172 bytes from
    // `offset`. This must pass before the loop reads any record.
    if (tables == 0 || offset + 12 + tables * 16 > d.size()) return false;
    for (size_t i = 0; i < tables; ++i) {
        const size_t rec = offset + 12 + i * 16;
        // Held in 64 bits so the sum cannot wrap: a start of 0xFFFFFFF0 with length 0x20 would
        // come out as 0x10 in 32 bits and pass.
        const uint64_t start = be(d, rec + 8, 4);
        const uint64_t length = be(d, rec + 12, 4);
        if (start + length > d.size()) return false;
    }
    return true;
}

}  // namespace

std::string defaultMonospaceFontPath() {
    FcPattern* p = FcPatternCreate();
    // Families are tried in the order they are added, so the generic name counts only after the
    // specific one.
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans Mono"));
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    FcPatternAddInteger(p, FC_SPACING, FC_MONO);
    return matchFile(p);
}

std::string fontPathWithChar(uint32_t codepoint, const char* family) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, codepoint);
    FcPatternAddCharSet(p, FC_CHARSET, cs);
    // The pattern keeps its own reference to the set, so this releases only ours.
    FcCharSetDestroy(cs);
    return matchFile(p);
}

std::vector<std::string> systemFontFiles() {
    std::vector<std::string> files;
    FcPattern* p = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, p, os)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file) {
                std::string path(reinterpret_cast<const char*>(file));
                if (hasFontExtension(path)) files.push_back(std::move(path));
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    std::sort(files.begin(), files.end());
    // A file with several faces or named instances is listed once for each. unique() drops only
    // neighbouring repeats, hence the sort before it.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

bool loadCheckedFontFile(const std::string& path, std::vector<unsigned char>& data) {
    auto fail = [&](const char* why) {
        gp::log::status("Skipping font file " + path + ": " + why);
        return false;
    };
    std::string why;
    const auto bytes = gp::readFile(path, 64u << 20, &why);
    if (!bytes) return fail(why.c_str());
    if (bytes->empty()) return fail("empty file");
    data.assign(bytes->begin(), bytes->end());
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    stbtt_fontinfo info;
    // The order matters: the directory is checked before stbtt_InitFont follows it. `info` serves
    // only this test and is discarded.
    if (offset < 0 || !tablesInside(data, static_cast<size_t>(offset)) ||
        !stbtt_InitFont(&info, data.data(), offset)) {
        // Callers may keep the vector and take empty data as the mark of a refused file, so
        // rejected bytes must not stay in it.
        data.clear();
        return fail("not a TrueType font stb_truetype accepts");
    }
    return true;
}

FontList collectFontList(const std::string& programFolder, const std::vector<std::string>& systemFiles) {
    namespace fs = std::filesystem;
    FontList list;
    list.emplace_back("Default (Built-in)", "");
    auto add = [&list](const fs::path& p) {
        // The name check comes first, so other files in the folder never reach the list.
        if (!hasFontExtension(p.filename().string())) return;
        const std::string stem = p.stem().string();
        if (stem != "DSEG7Classic-Bold" && stem != "DSEG7Modern-Bold") list.emplace_back(stem, p.string());
    };
    try {
        if (!programFolder.empty()) {
            for (const char* sub : {"fonts", "Fonts"}) {
                const fs::path folder = fs::path(programFolder) / sub;
                std::error_code ec;
                if (!fs::is_directory(folder, ec)) continue;
                // Errors go to `ec` rather than being thrown, and a failed step ends this folder's
                // walk. A failed is_regular_file() only skips its entry, since a successful
                // increment clears `ec` again.
                for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
                     !ec && it != end; it.increment(ec)) {
                    if (it->is_regular_file(ec)) add(it->path());
                }
                // Both names are one folder on a case-insensitive system.
                if (list.size() > 1) break;
            }
        }
        for (const std::string& f : systemFiles) add(f);
    } catch (const std::exception& e) {
        gp::log::status(std::string("Error enumerating fonts: ") + e.what());
    }
    // Sorting starts after entry 0, which must stay the built-in default because selectFont()
    // treats index 0 as such. It runs after the catch, so a partly gathered list is sorted too.
    if (list.size() > 2) {
        std::sort(list.begin() + 1, list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    return list;
}
