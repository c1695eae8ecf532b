// libFuzzer target: the settings-file reader. Any text loads; the file a save
// writes of what was loaded loads to settings whose save is the same file
// again, as a window's load, autosave and next start do.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/settings/config_file.h"
#include "common/log.h"

namespace {

// What a window's load does with the text: the settings, then the geometry
// requests on no monitors.
Settings loaded(std::string_view text) {
    Settings s;
    const ConfigLoadResult seen = applyConfigText(text, s, {"fuzz.conf", 8});
    windowGeometryOnLoad(s, seen, ObsFrame{}, MonitorLayout{});
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader's lines about values it skips, kept from the console.
    gp::log::Capture quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ConfigSaveInputs in;
    in.instanceId = size > 0 ? data[0] % 3 : 0;
    const std::string saved = configText(loaded(text), in, text);
    const std::string again = configText(loaded(saved), in, saved);
    if (again != saved) {
        std::fprintf(stderr, "save not stable:\n--- first\n%s--- second\n%s", saved.c_str(), again.c_str());
        std::abort();
    }
    return 0;
}
