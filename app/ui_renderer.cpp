// Construction, teardown, the outside services and the window geometry the
// frame loop exchanges with the renderer.
#include "app/ui_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include <unistd.h>

#include "common/clock.h"
#include "common/log.h"
#include "common/paths.h"
#include "acquisition/fnirsi_hid_thread.h"
#include "acquisition/unit_hid_thread.h"
#include "acquisition/usbtmc_thread.h"
#include "instances/lumenrook_https.h"
#include "instances/lumenrook_telemetry.h"
#include "instances/instance_discovery.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "app/window/monitor_layout.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "platform/serial_ports.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_hid_link.h"

namespace {

// How long an answer about the other running windows is used.
constexpr int64_t kOtherWindowsPeriodNs = 1'000'000'000;

}  // namespace

// Most entries take a free function as it is; a lambda stands where arguments have to be gathered
// or a result converted. The port list reads its environment variables again at each call, while
// the downloads page is worked out once, here.
RendererHooks RendererHooks::system() {
    RendererHooks h;
    h.wallClockNs = [] { return gp::wallClockNs(); };
    h.steadyNs = gp::steadyNs;
    h.enumeratePorts = [] {
        // GAUGEPOST_SYSFS_ROOT points the port list at another sysfs tree
        // (an empty one keeps the program off the machine's real ports), and
        // GAUGEPOST_DEV_ROOT its device paths at another folder.
        gp::serial::PortScanSetup setup;
        // The second test treats a variable that is set but empty like an unset one, so the
        // default of PortScanSetup stays.
        if (const char* root = std::getenv("GAUGEPOST_SYSFS_ROOT"); root && *root) setup.sysfsRoot = root;
        if (const char* dev = std::getenv("GAUGEPOST_DEV_ROOT"); dev && *dev) setup.devRoot = dev;
        return gp::serial::enumerateSerialPorts(setup);
    };
    h.portPresent = gp::serial::serialDevicePresent;
    h.otherWindows = [] { return gp::otherRunningWindows(gp::proc::ownExecutable()); };
    h.refreshHeartbeat = [](int id, const TransportSnapshot& s) {
        // The snapshot is flattened into positional arguments with five bools in a row (ble,
        // fnirsi, q7, siglent, unit). Two of them swapped would still compile and put the wrong
        // transport into the heartbeat.
        gp::refreshInstanceRuntimeHeartbeat(id, static_cast<unsigned>(::getpid()), s.port, s.ble, s.fnirsi, s.q7,
                                            s.siglent, s.unit, s.bindDeviceId, s.openPort, s.namedPort, s.heldId,
                                            s.freeMeters);
    };
    h.removeHeartbeat = gp::removeInstanceRuntimeHeartbeatFile;
    h.usbtmcPresent = siglentUsbtmcPresent;
    h.unitHidPresent = unitHidMeterPresent;
    h.fnirsiPresent = fnirsiMeterUsbPresent;
    h.q7Presence = q7MeterUsbPresence;
    h.monitorLayout = queryMonitorLayout;
    h.q7HostStart = q7GuiHostStart;
    h.q7HostReady = q7GuiHostReady;
    h.q7HostResponding = q7GuiHostResponding;
    h.q7HostProblem = q7GuiHostProblem;
    h.q7HostFrame = q7GuiHostFrame;
    h.q7HostTakesInput = q7GuiHostTakesInput;
    h.q7HostMouse = q7GuiHostMouse;
    h.q7HostClicksNotTaken = q7GuiHostClicksNotTaken;
    h.pointerButtons = [](GLFWwindow* window) {
        // The hook learns its window only from the argument, so the log is attached at each call,
        // before its buttons are taken.
        pointerLog().attach(window);
        return pointerLog().take();
    };
    h.q7HostStop = q7GuiHostStop;
    h.textures = TextureCalls::openGl();
    h.probePort = identifySerialPort;
    h.launchWindow = [](const std::vector<std::string>& argv, const std::string& folder) {
        gp::proc::SpawnOptions options;
        options.workingFolder = folder;
        // Like a window started without a console: its lines reach the error log.
        options.silenceOutput = true;
        // The spawn result is reduced to started or not; the caller gets no reason for a failure.
        return static_cast<bool>(gp::proc::spawnDetached(argv, options));
    };
    h.updateAvailable = lumenrook_update_available;
    h.setCheckUpdatesDisabled = lumenrook_set_check_updates_disabled;
    // Without a base address downloadsPage stays empty. The base is joined as it stands, so the
    // path brings its own leading slash.
    if (const std::string base = lumenrook::server_settings_from_environment().baseUrl; !base.empty())
        h.downloadsPage = base + "/downloads/";
    return h;
}

// The source rows are built from the member `workers`, not from `w`, which has been moved from by
// then. This relies on `workers` being declared before `supervision` in the class, since members
// are initialised in declaration order.
UIRenderer::UIRenderer(MeterState& state, MeasurementQueue& q, DeviceWorkers w,
                       std::atomic<bool>& connectedFlag, ImGuiIO& imguiIo, RendererHooks h,
                       StartConnect startConnect)
    : meterState(state), queue(q), workers(std::move(w)), deviceConnected(connectedFlag), io(imguiIo),
      hooks(std::move(h)), supervision(sourceRowsFor(workers)) {
    gp::log::status("UIRenderer constructor started");
    // Brings a yes/no probe onto the integer scale of q7Presence: false gives 0, true gives 1. An
    // empty hook stays an empty probe, because wrapping it would throw when called. The hook is
    // captured by copy, so replacing the entry in `hooks` later does not reach the cache.
    auto asInt = [](const std::function<bool()>& probe) -> PresenceCache::Probe {
        if (!probe) return {};
        return [probe] { return probe() ? 1 : 0; };
    };
    // Only the position in the array tells the four probes apart, so their order must not change.
    presence = std::make_unique<PresenceCache>(std::array<PresenceCache::Probe, 4>{
        asInt(hooks.fnirsiPresent), hooks.q7Presence, asInt(hooks.usbtmcPresent), asInt(hooks.unitHidPresent)});
    // Has to be set before loadConfig below, which reads the file named here.
    configPath = gp::profilePath(".gaugepost.conf");
    urlOpener = BrowserLauncher::create();

    gp::log::status("Enumerating serial ports...");
    supervision.serialPorts = enumerateSerialPorts();
    // The list the ports left from now on belong to.
    supervision.portListSnapshot = supervision.serialPorts;
    gp::log::status("Found " + std::to_string(supervision.serialPorts.size()) + " serial ports");

    gp::log::status("Enumerating system fonts...");
    // A failure to list the fonts must not leave the constructor: the window can still run with
    // the built-in typeface.
    try {
        enumerateSystemFonts();
    } catch (const std::exception& e) {
        gp::log::status(std::string("enumerateSystemFonts threw (continuing with built-in font): ") + e.what());
    } catch (...) {
        gp::log::status("enumerateSystemFonts threw unknown exception (continuing with built-in font)");
    }

    // Wall time dates the start, as it does the readings. The reconnect check counts in steady
    // time, so a change of the system clock does not disturb its interval.
    startTime = wallNow();
    supervision.lastReconnectCheck = steadyNow();

    gp::log::status("Loading configuration...");
    loadConfig();

    // The first atlas, in the saved typeface (loadConfig asked for it).
    if (!savedTypeface().empty()) gp::log::status("Loading saved custom font: " + savedTypeface());
    // An empty path asks for the built-in typeface, so the request is made either way. Applying it
    // at once gives the first frame an atlas to draw with.
    requestFontReload(savedTypeface());
    applyPendingFontReloadIfNeeded();

    gp::log::status("Loading continuity indicator images...");
    loadImages();

    // Comes last because the attempt needs the port list and the saved last port. With ByCaller it
    // waits until the command line's choices are set, which autoConnect checks first.
    if (startConnect == StartConnect::InConstructor) {
        gp::log::status("Checking for auto-connect...");
        autoConnect();
    }
    gp::log::status("UIRenderer constructor completed");
}

// The body runs while all members still exist. The probe thread is stopped here because its passes
// use the renderer's hooks and findings, and the settings are saved last.
UIRenderer::~UIRenderer() {
    if (hooks.q7HostStop) hooks.q7HostStop();
    if (hooks.removeHeartbeat) hooks.removeHeartbeat(instanceId);
    probe.stop();
    stopRecording();
    saveConfig();
}

void UIRenderer::connectAtStart(bool searchPorts) {
    gp::log::status("Checking for auto-connect...");
    if (searchPorts) autoConnect();
}

// Works from an answer about the other windows that may be almost a second old. A caller about to
// open a port refreshes it first, as autoConnect does.
std::set<std::string> UIRenderer::portsLeftAlone() { return windowDecisions().leftAlone; }

WindowPicture UIRenderer::windowPicture(const std::string& openId, bool fresh) {
    WindowPicture p;
    p.now = steadyNow();
    p.others = otherWindows(fresh);
    // The list of the last enumeration, not a new scan.
    p.ports = supervision.lastEnumeration;
    probe.addFindings(p.found, p.now);
    for (const auto& [port, f] : supervision.workerFindings) {
        // Probe and worker findings are merged by port and the later one wins, a tie going to the
        // worker. With a probe finding at 500, a worker finding at 500 or 700 replaces it and one
        // at 400 is ignored.
        auto [it, added] = p.found.try_emplace(port, f);
        if (!added && it->second.at <= f.at) it->second = f;
    }
    // Ports outside the sysfs list (pseudo-terminals, symlinks) count as
    // present while their device node exists.
    for (const auto& [port, f] : p.found) {
        // Runs after the merge, since only ports with a finding are considered.
        if (std::find(p.ports.begin(), p.ports.end(), port) == p.ports.end() && hooks.portPresent &&
            hooks.portPresent(port))
            p.ports.push_back(port);
    }
    // A forced transport outranks a bind id, and a bind id outranks a port: a window given both an
    // id and a port counts as Bound.
    if (anySourceForced()) p.kind = WindowKind::Transport;
    else if (!supervision.forcedBindDeviceId.empty()) p.kind = WindowKind::Bound;
    else if (!supervision.forcedPort.empty()) p.kind = WindowKind::NamedPort;
    p.wants = boundDeviceId();
    p.familyPort = supervision.familyPort;
    // The name is taken only while the worker runs, so a port it has left is not reported as open.
    if (workers.serial.isRunning()) p.openPort = meterState.portNameCopy();
    p.openId = openId;
    p.hasInstrument = hasAcceptedSerialInstrument();
    p.opening = supervision.pendingLaunches;
    return p;
}

WindowDecisions UIRenderer::windowDecisions(const std::string& openId, bool fresh) {
    return decideWindows(windowPicture(openId, fresh));
}

const std::vector<gp::OtherWindow>& UIRenderer::otherWindows(bool fresh) {
    const int64_t now = steadyNow();
    // A zero time means never asked. An answer 999,999,999 ns old is still used; at 1,000,000,000
    // ns the windows are asked again.
    if (fresh || supervision.otherWindowsAt == 0 || now - supervision.otherWindowsAt >= kOtherWindowsPeriodNs) {
        supervision.otherWindowsAt = now;
        supervision.otherWindowsSeen = hooks.otherWindows ? hooks.otherWindows() : std::vector<gp::OtherWindow>{};
    }
    // A reference to the stored list, which the next refresh overwrites.
    return supervision.otherWindowsSeen;
}

void UIRenderer::autoConnect() {
    if (anySourceSelected()) return;
    if (!supervision.serialConnected) {
        // The window's own last port first; never a port kept for another
        // window, which opening would disturb (modem lines, a held meter).
        std::vector<std::string> candidates;
        const std::string& last = settings.lastSerialPort;
        // The saved port counts only if it is listed now. With ports A, B, C and B saved, the
        // order tried is B, A, C.
        if (!last.empty() && std::ranges::find(supervision.serialPorts, last) != supervision.serialPorts.end())
            candidates.push_back(last);
        for (const std::string& p : supervision.serialPorts)
            if (p != last) candidates.push_back(p);
        // Called for its effect on the stored answer: portsLeftAlone on the next line then decides
        // from the windows running now.
        otherWindows(true);
        const std::set<std::string> kept = portsLeftAlone();
        for (const std::string& port : candidates) {
            if (kept.count(port)) continue;
            // The first port that starts ends the search; what instrument answers there is not
            // checked here.
            if (workers.serial.startOn(port, 115200)) {
                supervision.serialConnected = true;
                deviceConnected.store(true);
                gp::log::status("Auto-connected to: " + port);
                return;
            }
        }
    }
    // Reached only when the loop above started no serial port.
    requestPresentInstrument("detected");
}

std::vector<std::string> UIRenderer::enumerateSerialPorts() {
    std::vector<std::string> ports = hooks.enumeratePorts ? hooks.enumeratePorts() : std::vector<std::string>{};
    // A change of the port list ends every probe rest.
    if (ports != supervision.lastEnumeration) probe.endRests();
    supervision.lastEnumeration = ports;
    return ports;
}

// An empty clock hook falls back to the real clock, as in steadyNow, because time is always
// needed.
int64_t UIRenderer::wallNow() const { return hooks.wallClockNs ? hooks.wallClockNs() : gp::wallClockNs(); }

int64_t UIRenderer::steadyNow() const { return hooks.steadyNs ? hooks.steadyNs() : gp::steadyNs(); }

// Leaves the outputs untouched when nothing is pending. Reading does not consume the request; it
// stands until clearPendingResize.
bool UIRenderer::getPendingResize(int& width, int& height) const {
    if (geometry.pendingWidth <= 0 || geometry.pendingHeight <= 0) return false;
    width = geometry.pendingWidth;
    height = geometry.pendingHeight;
    return true;
}

void UIRenderer::clearPendingResize() { geometry.pendingWidth = geometry.pendingHeight = -1; }

bool UIRenderer::getPendingPos(int& x, int& y) const {
    // A flag marks the request because negative coordinates are valid positions on a desktop with
    // several monitors; -1 could not serve as the marker, as it does for sizes.
    if (!geometry.pendingMove) return false;
    x = geometry.pendingX;
    y = geometry.pendingY;
    return true;
}

void UIRenderer::clearPendingPos() {
    geometry.pendingMove = false;
    geometry.pendingX = geometry.pendingY = -1;
}

// Changes the settings in memory only; they reach the file with the next saveConfig, at the latest
// in the destructor.
void UIRenderer::saveWindowState(int x, int y, int width, int height) {
    settings.windowX = x;
    settings.windowY = y;
    settings.windowWidth = width;
    settings.windowHeight = height;
}
