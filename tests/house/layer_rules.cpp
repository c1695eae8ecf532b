#include "tests/house/layer_rules.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <string_view>

namespace gp::house {
namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* folder;
    std::vector<const char*> uses;  // folders, or single headers, besides its own
};

// Longest folder first wins, so panel/ui and panel/screens are their own
// layers.
const std::vector<Layer>& layers() {
    static const std::vector<Layer> k = {
        {"common", {}},
        {"platform", {"common"}},
        {"acquisition", {"platform", "common"}},
        {"instances", {"platform", "common"}},
        {"q7", {"acquisition", "platform", "common"}},
        // The panel host loads the panel library with dlopen: it knows its C
        // entry points and uses the window layer, never the library itself.
        {"panel_host", {"q7", "panel/q7gui.h", "panel/ui", "platform", "common"}},
        {"panel/ui", {"common"}},
        // The panel library's layers, from the bottom: the runtime (its state
        // keeps the host's callbacks, typed in the exports' C header, and its
        // record intake reads Q7 records through their header-only views),
        // the LCD drawing, the screens; then the dispatch, device loop,
        // windows and exports in panel/ itself.
        {"panel/runtime", {"panel/q7gui.h", "q7/q7_records.h", "common"}},
        {"panel/lcd", {"panel/runtime", "panel/ui", "panel/artwork", "common"}},
        {"panel/screens", {"panel/lcd", "panel/runtime", "panel/artwork", "common"}},
        {"panel", {"panel/screens", "panel/lcd", "panel/runtime", "panel/ui", "panel/artwork", "platform", "common"}},
        // The artwork generator knows the glyph index's cell sizes.
        {"panel/artwork", {"panel/lcd/gbk_glyphs.h", "common"}},
        {"app", {"acquisition", "q7", "instances", "platform", "common"}},
        {"sim", {"acquisition", "q7", "platform", "common"}},
        {"assets", {"common"}},
    };
    return k;
}

bool under(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

const Layer* layerOf(std::string_view path) {
    const Layer* best = nullptr;
    for (const Layer& l : layers()) {
        const std::string_view f = l.folder;
        if (under(path, f) && (!best || f.size() > std::string_view(best->folder).size())) best = &l;
    }
    return best;
}

bool allowed(const Layer& from, const std::string& target) {
    const Layer* to = layerOf(target);
    if (!to || to == &from) return true;  // not a project header, or its own folder
    return std::any_of(from.uses.begin(), from.uses.end(),
                       [&](const char* use) { return target == use || std::string_view(to->folder) == use; });
}

bool sourceFile(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".c";
}

bool skippedTop(const std::string& top) {
    return top == "tests" || top == "bench" || top.rfind("build", 0) == 0 || top.empty() || top[0] == '.';
}

}  // namespace

std::vector<std::string> layerViolations(const fs::path& root) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*["<]([^">]+)[">])");
    std::vector<std::string> out;
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory() && it.depth() == 0 && skippedTop(rel)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && sourceFile(it->path()) && rel.find('/') != std::string::npos)
            files.push_back(rel);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& rel : files) {
        const Layer* from = layerOf(rel);
        if (!from) {
            out.push_back(rel + ": folder has no row in the layer table");
            continue;
        }
        std::ifstream in(root / rel);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude)) continue;
            const std::string target = m[1];
            if (!allowed(*from, target))
                out.push_back(rel + ":" + std::to_string(n) + ": " + from->folder + " may not include " + target);
        }
    }
    return out;
}

}  // namespace gp::house
