// libFuzzer target: the window set rows, saved option text, command lines and
// heartbeat files. A spec never holds a port that would break a saved row,
// and what is saved for a spec reads back as the same options.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "instances/launch_spec.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"

namespace {

void checkSpec(const gp::LaunchSpec& spec) {
    if (!gp::isAcceptablePort(spec.port)) std::abort();
    gp::LaunchSpec back;
    gp::parseArgsTail(gp::optionTextFor(spec), back);
    if (back.port != spec.port || back.ble != spec.ble || back.fnirsi != spec.fnirsi || back.q7 != spec.q7 ||
        back.siglent != spec.siglent)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const gp::SnapshotDataRow& row : gp::parseSnapshotText(text)) {
        if (row.instanceId < -gp::kMaxInstanceId || row.instanceId > gp::kMaxInstanceId) std::abort();
        checkSpec(gp::specFromSavedOptionText(row.args));
    }
    checkSpec(gp::specFromCommandLine(text, "c:\\gp\\gaugepost.exe"));
    gp::LaunchSpec spec;
    gp::parseArgsTail(text, spec);
    checkSpec(spec);
    if (auto hb = gp::parseHeartbeatText(text, 1)) {
        if (hb->pid == 0) std::abort();
        checkSpec(hb->spec);
    }
    if (auto id = gp::heartbeatIdFromFileName(text); id && (*id < 0 || *id > gp::kMaxInstanceId)) std::abort();
    return 0;
}
