// gaugepost: one overlay window bound to one instrument.
//
// Start-up: command line, launch resolution, GLFW window with an OpenGL 3.3
// core context, ImGui with the GLFW and OpenGL 3 backends, the model, the
// queue and the device workers, the renderer, the forced transport, the
// window chrome (app/window/window_chrome.h); then the frame loop until the window
// closes, and shutdown in reverse order. The loop runs at most one pass per
// display refresh, fewer while nothing changes, and draws only frames that
// differ from the one on screen. Everything from GLFW initialisation to the end of shutdown
// runs inside one exception guard (exit code 1).
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <utility>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "acquisition/ble_thread.h"
#include "acquisition/fnirsi_hid_thread.h"
#include "acquisition/meter_state.h"
#include "acquisition/serial_thread.h"
#include "acquisition/unit_hid_thread.h"
#include "acquisition/usbtmc_thread.h"
#include "app/sources/device_workers.h"
#include "app/window/draw_fingerprint.h"
#include "app/readout/readout_layout.h"
#include "app/window/frame_pacer.h"
#include "app/window/lost_display.h"
#include "app/window/pointer_log.h"
#include "app/sources/launch_options.h"
#include "app/ui_renderer.h"
#include "app/window/window_chrome.h"
#include "app/window/window_icon.h"
#include "app/window/window_title.h"
#include "common/log.h"
#include "common/paths.h"
#include "instances/instance_claim.h"
#include "instances/lumenrook_telemetry.h"
#include "instances/runtime_heartbeat.h"
#include "instances/sibling_restore.h"
#include "instances/window_set_file.h"
#include "q7/q7_usb_thread.h"

namespace {

volatile std::sig_atomic_t g_closeRequested = 0;
// The window system lost the window's pixels (exposed, restored): draw anew.
bool g_redrawRequested = false;

void onCloseSignal(int) { g_closeRequested = 1; }

void onWindowRefresh(GLFWwindow*) { g_redrawRequested = true; }

// Any mouse button or key held: ImGui repeats and drags need frames while
// no new event arrives.
bool inputHeld(const ImGuiIO& io) {
    for (bool down : io.MouseDown)
        if (down) return true;
    for (bool down : io.KeysDown)
        if (down) return true;
    return false;
}

void glfw_error_callback(int code, const char* description) {
    gp::log::status("GLFW Error " + std::to_string(code) + ": " + (description ? description : ""));
}

// Owns GLFW, the window and the ImGui contexts; closes them in reverse order
// at shutdown, or during unwinding when start-up or a frame throws.
class GuiSession {
public:
    ~GuiSession() { close(); }
    void close() {
        if (backendsUp_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            backendsUp_ = false;
        }
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
        if (window) {
            glfwDestroyWindow(window);
            window = nullptr;
        }
        if (glfwUp_) {
            glfwTerminate();
            glfwUp_ = false;
        }
    }
    GLFWwindow* window = nullptr;
    bool glfwUp_ = false;
    bool backendsUp_ = false;
};

void applyForcedTransport(UIRenderer& ui, const LaunchOptions& o) {
    // A negative id names no instance file but is still this window's id for
    // its heartbeat and the window set.
    if (o.instance != 0) ui.setInstanceId(o.instance);
    // Only a window named a port and no instrument keeps that port from the
    // automatic windows; a bound window's port is where it looks first.
    if (o.bindDeviceId.empty() && !o.anyTransport()) ui.supervision.launchPort = o.port;
    if (!o.bindDeviceId.empty()) ui.loadDeviceProfileForBindIfPresent(o.bindDeviceId);
    switch (forcedTransportOf(o)) {
    case ForcedTransport::Ble: ui.setForcedBLE(); return;
    case ForcedTransport::Fnirsi: ui.setForcedFnirsi(); return;
    case ForcedTransport::Q7: ui.setForcedQ7(); return;
    case ForcedTransport::Unit: ui.setForcedUnit(); return;
    case ForcedTransport::Siglent: ui.setForcedSiglent(); return;
    case ForcedTransport::None: break;
    }
    if (o.bindDeviceId.empty()) {
        if (!o.port.empty()) ui.setForcedPort(o.port);
        return;
    }
    ui.setForcedBindDeviceId(o.bindDeviceId);
    ui.setBindPort(o.port);
}

int runOverlay(const LaunchOptions& opts) {
    GuiSession gui;
    gp::log::status("Initializing GLFW...");
    glfwSetErrorCallback(glfw_error_callback);
    if (!glfwInit()) {
        gp::log::status("FATAL: Failed to initialize GLFW");
        return 1;
    }
    gui.glfwUp_ = true;
    gp::log::status("GLFW initialized");
    watchForLostDisplay();

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    hintWindowClass();
    gp::log::status("Creating GLFW window...");
    gui.window = glfwCreateWindow(1536, 864, baseWindowTitle().c_str(), nullptr, nullptr);
    if (!gui.window) {
        gp::log::status("FATAL: Failed to create GLFW window");
        return 1;
    }
    GLFWwindow* window = gui.window;
    gp::log::status("Window created");
    setWindowIcon(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    // Vertical sync does not hold everywhere (Xvfb, some compositors, remote
    // sessions): the pacer keeps the loop at the refresh rate or below.
    FramePacer pacer({[] { return std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count(); },
                      [](int64_t ns) {
                          const PointerLog::Listening listening(pointerLog(), ns);
                          if (ns > 0) glfwWaitEventsTimeout(static_cast<double>(ns) / 1e9);
                          else glfwPollEvents();
                      },
                      [] { glfwPostEmptyEvent(); }});
    glfwSetWindowRefreshCallback(window, onWindowRefresh);

    gp::log::status("Initializing ImGui...");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;  // window state lives in our own files
    gp::log::status("ImGui context created");
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_Text] = ImVec4(1, 1, 1, 1);
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.1f, 0.1f, 0.1f, 1.0f);

    gp::log::status("Initializing ImGui backends...");
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");
    gui.backendsUp_ = true;
    gp::log::status("ImGui backends initialized");

    gp::log::status("Creating meter state...");
    MeterState meterState;
    gp::log::status("Creating measurement queue...");
    MeasurementQueue queue;
    // A new reading ends the frame loop's wait, unless it repeats the one
    // before; set before any worker starts.
    ReadingChange readingChange;
    queue.setOnEnqueue([&pacer, &readingChange](const MeasurementData& d) {
        if (readingChange.differs(d)) pacer.wake();
    });
    gp::log::status("Creating serial thread...");
    SerialThread serialThread(meterState, queue);
    gp::log::status("Creating BLE thread...");
    BLEThread bleThread(meterState, queue);
    gp::log::status("Creating FNIRSI HID thread...");
    FnirsiHIDThread fnirsiThread(meterState, queue);
    gp::log::status("Creating Q7 USB thread...");
    Q7UsbThread q7Thread(meterState, queue);
    gp::log::status("Creating UNI-T HID thread...");
    UnitHidThread unitThread(meterState, queue);
    gp::log::status("Creating USBTMC thread...");
    UsbtmcThread usbtmcThread(meterState, queue);
    std::atomic<bool> deviceConnected{false};

    DeviceWorkers workers;
    // Only the identification reaches an instrument before the renderer has
    // judged it this window's.
    serialThread.holdAfterIdentification(true);
    workers.serial = bindSerialWorker(serialThread);
    workers.ble = bindDeviceWorker(bleThread);
    workers.fnirsi = bindDeviceWorker(fnirsiThread);
    workers.q7 = bindDeviceWorker(q7Thread);
    workers.unit = bindDeviceWorker(unitThread);
    workers.usbtmc = bindDeviceWorker(usbtmcThread);

    gp::log::status("Creating UI renderer...");
    UIRenderer ui(meterState, queue, workers, deviceConnected, io, RendererHooks::system(), StartConnect::ByCaller);
    ui.window = window;
    applyForcedTransport(ui, opts);
    // A window told what to use opens nothing else; any other one searches
    // the ports no other window keeps, its own last port first.
    ui.connectAtStart(!opts.selectsSomething());

    gp::log::status("All components initialized");
    lumenrook_start_background_telemetry(opts.instance);

    WindowChrome chrome(window, ui);
    // The geometry of the last frame, stored by beforeFrame, goes with it.
    setSaveOnLostDisplay([&ui] { return ui.saveConfigNow(); });
    gp::log::status("UI initialized, entering main loop");
    gp::log::console("UI initialized, ready to connect");
    auto lastAutosave = std::chrono::steady_clock::now();

    bool paceKnown = false;
    int paceX = 0, paceY = 0;
    FrameSkip skip;
    uint64_t lastSamples = 0;
    while (!glfwWindowShouldClose(window)) {
        pacer.waitForNextPass();
        if (g_closeRequested) {
            glfwSetWindowShouldClose(window, GLFW_TRUE);
            continue;
        }
        chrome.beforeFrame();
        if (!paceKnown || ui.settings.windowX != paceX || ui.settings.windowY != paceY) {  // perhaps another monitor
            paceKnown = true;
            paceX = ui.settings.windowX;
            paceY = ui.settings.windowY;
            pacer.setRefreshHz(chrome.refreshHz());
            ui.framePeriodNs = pacer.framePeriodNs();
        }
        // Autosave, at most every 2 s, of a window that is not minimised.
        const auto now = std::chrono::steady_clock::now();
        if (ui.settings.windowWidth > 99 && ui.settings.windowHeight > 99 &&
            now - lastAutosave > std::chrono::nanoseconds(1'999'999'999)) {
            ui.saveConfigNow();
            lastAutosave = now;
        }

        if (ui.fonts.fontReloadPending || ui.fonts.readoutBakeMissing) g_redrawRequested = true;
        ui.applyPendingFontReloadIfNeeded();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        // The left button's changes reach ImGui one a frame, each where it
        // was made; those still waiting keep the pace up.
        const bool buttonsWaiting = pointerLog().giveFrame(io);
        ImGui::NewFrame();
        ui.render();
        if (std::exchange(ui.textureChanged, false)) g_redrawRequested = true;  // same draw data, new pixels

        chrome.afterFrame();

        ImGui::Render();
        int fbW = 0, fbH = 0;
        glfwGetFramebufferSize(window, &fbW, &fbH);
        const Rgba clearColour = frameClearColour(ui.settings);
        const float clear[4] = {clearColour.r, clearColour.g, clearColour.b, clearColour.a};
        // A frame that would show the same pixels as the one on screen is
        // not drawn again (FrameSkip: unless that one may not have reached
        // the screen); one that lacks a readout bake is not shown at all
        // (the next pass rebuilds the atlas with it).
        const uint64_t fingerprint = drawFingerprint(*ImGui::GetDrawData(), clear, fbW, fbH);
        const bool draw = !ui.fonts.readoutBakeMissing && skip.shouldDraw(fingerprint, g_redrawRequested);
        if (draw) {
            glViewport(0, 0, fbW, fbH);
            glClearColor(clear[0], clear[1], clear[2], clear[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
            skip.drawn(fingerprint, fbW, fbH);
            g_redrawRequested = false;
        }
        // A supply's samples keep the pace up even when they change nothing
        // drawn: its readouts and history follow them every refresh. A
        // multimeter's readings come through the queue, which wakes the loop.
        const uint64_t samples = meterState.sampleCount.load();
        const bool followSamples = ui.samplesEveryRefresh() && samples != lastSamples;
        pacer.passDone(draw || ui.fonts.readoutBakeMissing || inputHeld(io) || followSamples || buttonsWaiting);
        lastSamples = samples;
    }

    gp::log::status("Shutting down normally...");
    gp::log::console("Shutting down...");
    // Every background thread is asked to end before any is joined, so the
    // window ends in the time of the slowest, not in the sum of them all.
    ui.requestProbeStop();
    usbtmcThread.requestStop();
    unitThread.requestStop();
    q7Thread.requestStop();
    fnirsiThread.requestStop();
    bleThread.requestStop();
    chrome.saveAtExit();
    setSaveOnLostDisplay(nullptr);

    // Workers are joined in reverse order of creation.
    usbtmcThread.stop();
    unitThread.stop();
    q7Thread.stop();
    fnirsiThread.stop();
    bleThread.stop();
    serialThread.stop();

    gui.close();
    gp::log::status("Clean exit");
    gp::log::console("Done");
    gp::log::closeErrorLog();
    return 0;
    // The renderer, the workers, the queue and the model go now, in reverse
    // order of creation; the renderer's lines reach standard error only.
}

// Every window is in the other windows' picture from its start: its
// heartbeat says what it waits for (and the restoring primary says so before
// its siblings start), so none of them takes that instrument; started on a
// port with no instrument, it keeps that port from automatic windows.
void publishLaunch(const LaunchOptions& o) {
    const std::string named = o.bindDeviceId.empty() && !o.anyTransport() ? o.port : std::string();
    gp::refreshInstanceRuntimeHeartbeat(o.instance, static_cast<unsigned>(::getpid()), o.port, o.ble, o.fnirsi, o.q7,
                                        o.siglent, o.unit, o.bindDeviceId, {}, named);
}

}  // namespace

int main(int argc, char** argv) {
    LaunchOptions opts = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // None of these touches the log or restores any window.
    if (const std::string fault = usageError(opts); !fault.empty()) {
        std::fputs((fault + "\n" + usageText()).c_str(), stderr);
        return 2;
    }
    if (opts.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (opts.version) {
        std::printf("gaugepost %s\n", kVersionText);
        return 0;
    }

    // Two windows never share an instance id (nor its files): the id is
    // claimed, held for the life of this process (instances/instance_claim.h),
    // before any file named after it is touched. One started with an id
    // another window holds takes the next id it can claim, as a new window
    // does, and so restores nothing: of two starts at once, only the first
    // to claim id 0 is the primary. A negative id shares the primary's files
    // and appends to its log.
    const int askedId = opts.instance;
    const gp::InstanceChoice choice = gp::chooseInstanceId(opts.instance);
    opts.instance = choice.id;
    gp::setErrorLogInstance(opts.instance);
    const std::string logPath = gp::errorLogPath();
    if (!logPath.empty()) gp::log::openErrorLog(logPath, opts.instance >= 0);

    const std::string product = kProductLine;
    gp::log::status("=== " + product + " Starting ===");
    gp::log::status(std::string("Version: ") + kVersionText);
    if (choice.moved) {
        const std::string by = choice.askedBy ? " (pid " + std::to_string(choice.askedBy) + ")" : std::string();
        gp::log::status("Instance " + std::to_string(askedId) + " is already running" + by +
                        "; this window is instance " + std::to_string(opts.instance));
    }

    resolveLaunch(opts, LaunchServices{gp::loadPrimaryLaunchFromSnapshot, [&opts] {
                      publishLaunch(opts);
                      gp::restoreSiblingInstancesFromSnapshot();
                  }});
    publishLaunch(opts);

    gp::log::console(product + " v" + kVersionText);
    gp::log::console("High-performance meter interface (DMM, PSU, BLE, FNIRSI, AVHzY, PLD USB-C, Siglent)");
    if (opts.instance > 0) gp::log::console("Instance: " + std::to_string(opts.instance));
    gp::log::console("");

    std::signal(SIGINT, onCloseSignal);
    std::signal(SIGTERM, onCloseSignal);
    // A file size limit makes writes fail (the recording and the saves report
    // it) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    int rc = 1;
    try {
        rc = runOverlay(opts);
    } catch (const std::exception& e) {
        gp::log::status(std::string("FATAL EXCEPTION: ") + e.what());
        gp::log::closeErrorLog();
        return 1;
    } catch (...) {
        gp::log::status("FATAL: Unknown exception");
        gp::log::closeErrorLog();
        return 1;
    }
    return rc;
}
