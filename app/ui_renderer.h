#pragma once
// UIRenderer: the overlay's one UI object. It owns every piece of UI state,
// supervises the device workers (only the selected source runs), takes every
// reading from the queue and draws the readout. One per process, driven by
// main on the UI thread through render() once per frame.
//
// Member functions live in files by concern: app/ui_renderer.cpp
// (construction, teardown, the window rule's picture), app/ui_frame.cpp
// (render, the keys); in app/sources/: ui_supervision.cpp (update),
// ui_binding.cpp (forced transports), ui_probe.cpp (background serial
// probe); app/window_set/ui_window_set.cpp (heartbeat, window set, new
// windows); in app/window/: ui_obs_mode.cpp (OBS geometry), ui_images.cpp;
// in app/readout/: ui_readout_area.cpp (the readout area's views),
// ui_readout_dmm.cpp, ui_readout_psu.cpp, ui_view_hold.cpp;
// app/graph/ui_graph.cpp; app/q7_view/ui_q7_projection.cpp (the mirrored
// Q7 panel); in app/column/: ui_control_column.cpp (the left column),
// ui_settings_panel.cpp (its settings under CUSTOM); app/fonts/ui_fonts.cpp;
// in app/settings/: ui_config.cpp (configuration file), ui_profiles.cpp
// (instance files, device profiles); app/recording/ui_csv.cpp (CSV
// recording); app/update/ui_update_prompt.cpp. The device sources are rows
// (app/sources/source_rows.h) that the supervision walks.
//
// Its state is member objects, each declared in its feature's folder with
// the thread that touches it: supervision (sources/supervision_state.h),
// drawn (window/drawn_record.h), fonts (fonts/atlas_fonts.h), probe
// (sources/serial_probe.h, the one object the probe thread shares), history
// (graph/graph_history.h), geometry (window/window_geometry.h), q7View
// (q7_view/q7_view_state.h), column (column/column_state.h) and csv
// (recording/csv_recording.h); the rest is listed in the section "state".
//
// Sections:
//   services        TransportSnapshot, RendererHooks, StartConnect
//   lifetime        construction, the frame, the start-up connect
//   binding         forced transports and the bound instrument
//   configuration   configuration file, instance files, device profiles
//   recording       CSV recording
//   geometry        window geometry, OBS mode, the graph toggle
//   fonts           typefaces, the atlas and readout sizes
//   views           readout, graph, Q7 panel, control column
//   window rule     the device list's inputs and the rule's decisions
//   probe           the background serial probe
//   window set      heartbeat, saved window set, new windows
//   state           references, reading intake, member objects
//   private         the member functions of each concern
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "acquisition/meter_state.h"
#include "app/update/browser_launcher.h"
#include "app/update/update_prompt.h"
#include "app/column/control_column.h"
#include "app/recording/csv_recording.h"
#include "app/sources/device_workers.h"
#include "app/column/column_state.h"
#include "app/column/folder_picker.h"
#include "app/fonts/atlas_fonts.h"
#include "app/sources/presence_cache.h"
#include "app/column/settings_panel.h"
#include "app/window/obs_geometry.h"
#include "app/readout/reading_rules.h"
#include "app/settings/settings.h"
#include "app/readout/readout_layout.h"
#include "app/graph/graph_history.h"
#include "app/graph/graph_series.h"
#include "app/readout/psu_readout.h"
#include "app/sources/serial_probe.h"
#include "app/sources/source_rows.h"
#include "app/sources/supervision_state.h"
#include "app/q7_view/panel_view.h"
#include "app/q7_view/q7_view_state.h"
#include "app/window/pointer_log.h"
#include "app/window/drawn_record.h"
#include "app/window/texture_upload.h"
#include "app/window/window_geometry.h"
#include "app/readout/view_hold.h"
#include "app/sources/window_rule.h"
#include "instances/instance_discovery.h"

struct GLFWwindow;
struct ImFont;
namespace gp::plot {
struct Axes;
}

// ---- services ----

inline ImVec4 toImVec4(const Rgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// What this window's transport is, for the heartbeat file and the window set.
struct TransportSnapshot {
    std::string port;
    bool ble = false;
    bool fnirsi = false;
    bool q7 = false;
    bool siglent = false;
    bool unit = false;  // a forced UNI-T HID transport
    // The instrument the window has (its accepted device id), else the one
    // it waits for; empty when it has and awaits none.
    std::string bindDeviceId;
    // The serial port the window has open now, whatever answers there.
    std::string openPort;
    // The port it was named with no instrument (supervision.launchPort).
    std::string namedPort;
    // The instrument it has taken in on openPort; empty while none.
    std::string heldId;
    // The free meters it found itself and offers (the window rule's).
    std::vector<gp::FoundMeter> freeMeters;
};

// The outside services the renderer calls. system() gives the real ones;
// tests replace single entries. An empty entry means the service is absent.
struct RendererHooks {
    std::function<int64_t()> wallClockNs;  // reading timestamps and ages
    std::function<int64_t()> steadyNs;     // every tick and rate limit
    std::function<std::vector<std::string>()> enumeratePorts;
    // Whether a forced port that the port list does not hold (a
    // pseudo-terminal, a symlink) is present now.
    std::function<bool(const std::string&)> portPresent;
    std::function<bool()> usbtmcPresent;
    std::function<bool()> unitHidPresent;
    std::function<bool()> fnirsiPresent;
    // 0 absent, 1 present, 2 present but held by another program.
    std::function<int()> q7Presence;
    // The monitors and the window's place on them (window-size limits).
    std::function<MonitorLayout(GLFWwindow*)> monitorLayout;
    // The other running windows of the program: the port each has open or
    // was started on, and the instrument each is bound to, has or waits for.
    std::function<std::vector<gp::OtherWindow>()> otherWindows;
    std::function<void(int id, const TransportSnapshot&)> refreshHeartbeat;
    std::function<void(int id)> removeHeartbeat;
    // The panel host bridge (q7/q7_gui_host.h) and the OpenGL calls that put
    // its frames into a texture.
    std::function<bool(int64_t owner)> q7HostStart;
    std::function<bool()> q7HostReady;
    std::function<bool()> q7HostResponding;  // false while the ready host leaves what it is sent unread
    std::function<std::string()> q7HostProblem;  // why the last start failed; "" when none did
    std::function<bool(std::vector<uint8_t>& pixels, int& width, int& height)> q7HostFrame;
    // false while the ready host is sent no mouse input (it has left what it is sent unread for 250 ms)
    std::function<bool()> q7HostTakesInput;
    // `madeAgoMs`: how long before the call the input was made
    std::function<void(int x, int y, int kind, int64_t madeAgoMs)> q7HostMouse;
    // clicks dropped on their way to the meter so far (a count that only grows)
    std::function<uint64_t()> q7HostClicksNotTaken;
    // The left mouse button's presses and releases on `window` since the
    // last call, each where and when it happened (app/window/pointer_log.h).
    std::function<std::vector<PointerButton>(GLFWwindow* window)> pointerButtons;
    std::function<void()> q7HostStop;
    TextureCalls textures;
    // Identifies the instrument on one port for the background probe (runs
    // on the probe thread); stops early when `keepGoing` turns false.
    // With `lookFor`, only the checks that can find that device id.
    std::function<SerialProbeFinding(const std::string& port, const std::atomic<bool>& keepGoing,
                                     const std::string& lookFor)>
        probePort;
    // Starts a further window process from its argument vector in `folder`:
    // own session, no inherited descriptors, reaped. False when it failed.
    std::function<bool(const std::vector<std::string>& argv, const std::string& folder)> launchWindow;
    // The update module: a published newer release, and the user's opt-out.
    std::function<bool(std::string& version, std::string& url)> updateAvailable;
    std::function<void(bool disabled)> setCheckUpdatesDisabled;
    // The maker's downloads page, opened when the release names no usable
    // installer address.
    std::string downloadsPage;

    static RendererHooks system();
};

// When the start-up connect attempt runs: at the end of construction, or
// when the caller, having applied the command line, calls connectAtStart.
enum class StartConnect { InConstructor, ByCaller };

class UIRenderer {
public:
    // ---- lifetime ----
    UIRenderer(MeterState& meterState, MeasurementQueue& queue, DeviceWorkers workers,
               std::atomic<bool>& deviceConnected, ImGuiIO& io,
               RendererHooks hooks = RendererHooks::system(),
               StartConnect startConnect = StartConnect::InConstructor);
    ~UIRenderer();
    UIRenderer(const UIRenderer&) = delete;
    UIRenderer& operator=(const UIRenderer&) = delete;

    // One frame: update(), then the ImGui windows.
    void render();
    // Per-frame supervision and reading intake.
    void update();
    // The start-up connect attempt, once, after the instance id and the
    // forced choices are set. With `searchPorts` false (the command line
    // chose a port, device or transport) nothing is opened here. Otherwise
    // the serial ports are tried in list order, the window's last port
    // first, leaving out those kept for other windows (portsLeftAlone);
    // when none opens, a present USBTMC or UNI-T instrument is requested.
    void connectAtStart(bool searchPorts);

    // ---- binding ----
    // Forced transports and binding (command line).
    void setForcedPort(const std::string& port);
    void setForcedBLE();
    void setForcedFnirsi();
    void setForcedQ7();
    void setForcedUnit();
    void setForcedSiglent();
    void setForcedBindDeviceId(const std::string& id);
    // The port a bound window tries first (its saved port); the device id
    // confirms the instrument there or finds it on another port.
    void setBindPort(const std::string& port);
    // The device id the window waits for: its bind id, else the id of the
    // serial instrument it had; empty for a window that had none.
    std::string boundDeviceId() const;
    std::string findSerialPortForBindDeviceId(const std::string& bindId);
    // Its two halves: the listed port whose probed IDN line or Riden id
    // matches, and the one listed port with the family's probed name.
    std::string portOfProbedId(const std::string& bindId);
    std::string portOfFamilyName(const std::string& bindId);
    bool listedPort(const std::string& port) const;

    // ---- configuration ----
    // The configuration file (ui_config.cpp): the active file is configPath.
    void loadConfig();
    // Writes configPath from stored values only: it also runs from the
    // destructor, after the window and ImGui are gone. True when the file
    // holds the settings (written, or already the same); a failure is
    // logged with its reason.
    bool saveConfig();
    bool saveConfigNow();
    void resetDefaults();

    // Instance files and device profiles (ui_profiles.cpp).
    void setInstanceId(int id);
    std::string deviceConfigPath(const std::string& deviceId) const;
    void loadDeviceProfileForBindIfPresent(const std::string& bindDeviceId);
    void applyUulPowerMaxFactoryDefaults();
    void applyPldUsbcFactoryDefaults();

    // ---- recording ----
    // CSV recording (ui_csv.cpp). The queue drain hands every valid reading
    // to writeRecordToCSV while `recording` is set.
    void startRecording();
    void stopRecording();
    void writeRecordToCSV(const MeasurementData& data, bool overloaded);
    // The sample interval of the settings in microseconds; 0 = every reading.
    int64_t csvSampleIntervalMicros() const;

    // ---- geometry ----
    // Window geometry for the frame loop and OBS mode.
    float obsGutterPx() const;
    void col1ToObsRect(int x, int y, int w, int h, int& ox, int& oy, int& ow, int& oh) const;
    void obsToCol1Rect(int x, int y, int w, int h, int& cx, int& cy, int& cw, int& ch) const;
    bool getPendingResize(int& width, int& height) const;
    void clearPendingResize();
    bool getPendingPos(int& x, int& y) const;
    void clearPendingPos();
    void saveWindowState(int x, int y, int width, int height);

    // Shows or hides the graph (Ctrl+G, the control column's "Graph"); with
    // graph_resizes set the window keeps the readout's size.
    void toggleGraph();

    // ---- fonts ----
    // The typeface choice of the settings: entry `index` of fonts.fontList
    // (0 is the built-in default) becomes selected_font_idx and selected_font_path,
    // and the atlas is rebuilt with it before the next frame. An index
    // outside the list selects the default.
    void selectFont(int index);
    // The typeface the settings name: selected_font_path for an entry other
    // than the built-in default, else empty (the default).
    std::string savedTypeface() const;
    // Asks for the atlas to be rebuilt before the next frame when the
    // settings name another typeface than it holds or is about to hold; every
    // load of a configuration file ends with it.
    void followSavedTypeface();
    void reloadFont(const std::string& path);
    void requestFontReload(const std::string& path);
    void applyPendingFontReloadIfNeeded();
    float sharpReadoutPx(float scale) const;
    // Every readout pixel size the current settings draw.
    std::vector<float> readoutPxInUse() const;
    ImFont* sharpReadoutFontForPx(float px) const;
    static ImVec2 snapFontPx(ImVec2 p);

    // ---- views ----
    // The readout. Its texts take the sizes of a region `sizingCut` px less
    // high than the one they are placed in: the height it keeps once the
    // graph or the other section is back.
    void renderMeasurementDisplay(float sizingCut = 0);
    // What the multimeter readout says in place of an instrument, if anything.
    LinkText linkText() const;
    void renderPSUReadouts(DeviceType type, float sizingCut = 0);
    // The least region height at which each readout, `width` wide, draws
    // its texts at the sizes that width leaves them.
    float dmmReadoutFullHeight(float width) const;
    float psuReadoutFullHeight(DeviceType type, float width) const;
    // The sizes of each readout's texts in a region `width` wide, by the
    // region's height (one entry a text, 0: not drawn); none for a
    // multimeter readout without a connection. Valid for this frame.
    std::function<std::vector<float>(float)> dmmReadoutSizes(float width) const;
    std::function<std::vector<float>(float)> psuReadoutSizes(DeviceType type, float width) const;
    // The supply readout's texts and their layout inputs for a region
    // `width` wide, its heights aside.
    struct PsuTexts {
        bool connected = false;
        const char* title = "";
        std::vector<std::string> lines;
        std::vector<ImVec4> colours;
        std::string peak, bottom;
        ImVec4 bottomColor;
        PsuLayoutInputs in;
    };
    PsuTexts psuTexts(DeviceType type, float width) const;
    // What the size and position sliders offer for the supply lines drawn:
    // PSU Readout X keeps the value lines at size p inside their margins.
    SliderRange psuXOffsets(const PsuTexts& t, float p, float width) const;
    void offerPsuSliders(const PsuTexts& t, const PsuLayout& lay, float width);
    // The connected multimeter readout's text, its mode name and the sizes
    // a region `width` wide leaves them.
    struct DmmTexts {
        ReadoutState state = ReadoutState::NoReading;
        std::string text;
        ImVec4 colour;
        bool limitText = false, value = false;
        float configuredPx = 0, valuePx = 0;
        bool centred = false;  // the visible part centred, not the point on its anchor
        const TextureImage* picture = nullptr;
        const char* name = "";
        float modePx = 0, modeFitPx = 0;
    };
    DmmTexts dmmTexts(float width) const;
    void renderGraphDisplay();
    // Whether the graph's tick labels, unit, plot and a time label at every
    // scroll position fit a frame `width` wide for the series it would draw
    // now.
    bool graphFitsWidth(float width) const;
    // Whether the connected instrument's readouts follow its samples every
    // refresh (supplies and power meters), not only through the queue.
    bool samplesEveryRefresh() const;
    // The Q7 meter's mirrored panel, fitted into the current window: starts
    // the panel host while it is not ready, uploads each new frame into
    // deviceImage and forwards mouse actions over the picture.
    void renderQ7Projection();
    void getPsuOutputLimits(float& maxVolts, float& maxAmps) const;
    void maybeSeedPsuSetpointsFromDevice();
    static bool LoadTexture(const char* path, unsigned& textureId, int& width, int& height);

    // The control column with, under CUSTOM, the settings panel.
    void renderModeButtonsColumn();
    // ---- window rule ----
    // What the device list ("OPEN METER") is built from in this frame.
    DeviceListInputs deviceListInputs(DeviceType type);
    // A window that shows a serial instrument's list, with or without its
    // own, drops what it found on the ports it left: they are asked again (the control column, with
    // OPEN METER, came into view; a port another window has open stays out
    // of every pass all the same). The rule asks each again by itself once
    // its finding is no longer believed.
    void askLeftPortsAgain();
    // The picture the window rule decides over, and its decisions, with
    // `openId` as the instrument identified on the open port; `fresh` asks
    // the other windows again.
    WindowPicture windowPicture(const std::string& openId, bool fresh = false);
    WindowDecisions windowDecisions(const std::string& openId = {}, bool fresh = false);

    std::vector<std::string> enumerateSerialPorts();

    // ---- probe ----
    // Background serial probe (ui_probe.cpp): one pass at a time over a copy
    // of `ports`, never opening `skipPort` nor a port other windows hold or
    // keep; a call while a pass runs is dropped. With `lookFor` (the device
    // id a bound window looks for) only that family is asked where the id
    // tells it. Results land in `probe`.
    void startProbeThread(const std::vector<std::string>& ports, const std::string& skipPort,
                          const std::string& lookFor = {});
    // Asks a running pass to end after its current check, without waiting:
    // at shutdown it ends while the workers stop.
    void requestProbeStop() { probe.requestStop(); }

    // ---- window set ----
    // Window-set hooks (ui_window_set.cpp).
    // This window's transport for the heartbeat file and the window set;
    // brings lastSerialPort (settings) up to date.
    void getTransportSnapshotForSave(std::string& port, bool& ble, bool& fnirsi, bool& q7, bool& siglent);
    void updateRuntimeHeartbeatIfDue();
    // SAVE WINDOW SET: writes this window's configuration, then the saved
    // window set with every running window. True when the set was written;
    // otherwise `message` says why (it may stay empty).
    bool saveStartupWindowSet(std::string& message);
    // Starts another window process with the next free instance id and the
    // further options `extraArgs` (for example "--port /dev/ttyUSB1");
    // failures are silent.
    void launchInstance(const std::string& extraArgs);

    // ---- state ----
    // UI thread, but for the probe's shared part (its own lock) and the
    // atomics.
    MeterState& meterState;
    MeasurementQueue& queue;
    DeviceWorkers workers;
    std::atomic<bool>& deviceConnected;
    ImGuiIO& io;
    RendererHooks hooks;

    MeasurementData lastReading{0.0, 0, MeterMode::Unknown, false};
    int64_t lastReadingReceivedAt = 0;
    // The supply reading as update() last saw it (MeterState::supplySamples
    // and supplyReadingSeen) and when that changed: its arrival, by which the
    // supply readout's lines age.
    uint64_t supplySamplesNoted = 0;
    bool supplySeenNoted = false;
    int64_t supplyReadingReceivedAt = 0;
    int64_t startTime = 0;
    // The readings taken from the queue in this frame (storage reused).
    std::vector<MeasurementData> drainedReadings;
    GraphHistory history;
    // One display refresh (the frame loop sets it from the monitor).
    int64_t framePeriodNs = 1'000'000'000 / 60;

    // The device supervision: its source rows, ports, findings, the other
    // windows and its ticks (app/sources/supervision_state.h).
    SupervisionState supervision;
    SourceRow& source(SourceKind kind);
    const SourceRow& source(SourceKind kind) const;

    // The background serial probe: its thread, what it found and the
    // ports it rests (app/sources/serial_probe.h).
    SerialProbe probe;

    GLFWwindow* window = nullptr;
    std::string windowTitle;
    WindowGeometry geometry;

    int instanceId = 0;
    std::string configPath;

    // The release whose update prompt was dismissed in this run.
    std::string dismissedUpdateVersion;

    // Every persistent setting (the configuration file's keys).
    Settings settings;

    CsvRecording csv;

    AtlasFonts fonts;

    // deviceImage: the Q7 device picture, then the mirrored panel's frames.
    TextureImage contOnImage, contOffImage, deviceImage;
    Q7ViewState q7View;
    // A texture got new pixels this frame: the frame loop draws the frame
    // even when its draw data is the same as the last one's, and clears it.
    bool textureChanged = false;

    // What the readout, the column and the panel view drew last frame.
    DrawnRecord drawn;

    // The control column and its settings panel.
    ColumnState column;

    std::unique_ptr<BrowserLauncher> urlOpener;
    // After the opener: an open request still running ends first.
    UpdatePromptState updatePromptState;
    // Last so it stops first: its probes use the hooks.
    std::unique_ptr<PresenceCache> presence;

    // ---- private ----
private:
    void autoConnect();
    // The ports the window rule leaves alone now: no pass or reconnect
    // opens them.
    std::set<std::string> portsLeftAlone();
    // The other running windows, asked again when `fresh` or once the last
    // answer is a second old.
    const std::vector<gp::OtherWindow>& otherWindows(bool fresh);
    // The rule's verdict on instrument `id` found on `port`: the other
    // windows are asked afresh for a new instrument, then once a second.
    InstrumentVerdict verdictOn(const std::string& id, const std::string& port);
    // Drops the findings the rule asks again (old, false of the picture, or
    // of ports that have gone).
    void dropFindingsAskedAgain();
    // Drops what this window found on `port`.
    void forgetFinding(const std::string& port);

    void supervise(SourceRow& row);
    // Starts the row's worker the way its source asks; false when refused.
    bool startSource(SourceRow& row);
    // Clean-up after a worker that ended by itself.
    void sourceEnded(SourceRow& row);
    // Drops the row's request; a running worker is stopped and joined.
    static void withdraw(SourceRow& row);
    void forceSource(SourceKind kind);
    void serialBookkeeping();
    void handleNewDevice();
    void followSerialPort();
    void rememberRidenSupply();
    void updateWindowTitle();
    void reconnectTick();
    void hotPlugCheck();
    void serialReconnect();
    // The bound window's reconnect: its own port, then its id's port.
    void reconnectBound(const std::string& bound);
    bool tryBoundPort(const std::string& port);
    // Whether the instrument `id` on serial port `port` is this window's: a
    // window with a named port takes any; one that awaits none any that no
    // other window has or waits for; a bound one only its id (or, on a port
    // found by the family name, that family).
    bool takesSerialInstrument(const std::string& id, const std::string& port);
    // The serial worker runs and its instrument was taken in.
    bool hasAcceptedSerialInstrument() const;
    // supervision.heldDeviceType after this frame, and what the readout and graph show.
    void holdSerialInstrumentView();
    ViewHoldInputs viewHold() const;
    // A window whose serial port answered with an instrument it does not
    // take leaves it, its readings dropped.
    void leaveOtherInstrument();
    // Notes the arrival of a supply reading (update(), every frame).
    void noteSupplyReading(int64_t now);
    // The supply reading's age: 0 for one update() has not seen yet.
    int64_t supplyReadingAgeNs() const;
    void handleGraphShortcut();
    void renderControlColumn();
    // Records the last item's rectangle in drawn.columnItems, with the width
    // of `shown` (the label before any "##" when empty) in the current font.
    void noteColumnItem(const std::string& label, const std::string& shown = {});
    // A settings heading, wrapped to the column.
    void heading(const char* text);
    void handleObsShortcut();
    void placeObsStart();
    // The monitors now (none without the hook).
    MonitorLayout monitorLayoutNow() const;
    // The work area of the monitor that holds `r`'s centre (as
    // windowMonitorIndex picks it); empty without monitors.
    WindowRect workAreaFor(const WindowRect& r) const;
    // The window moved and resized to `r` by the frame loop, and saved so.
    void requestWindowRect(const WindowRect& r);
    void renderUpdatePrompt();
    void renderReadoutArea();
    // A readout child `height` high whose texts are sized for `sizing`.
    void renderMeasurementChild(float height, float sizing);
    void renderPsuChild(float height, float sizing, DeviceType type);
    void renderGraphChild(float height);
    // What the graph draws this frame: its series, unit, time window end
    // and value range.
    struct GraphFrame {
        GraphSeries series = GraphSeries::Dmm;
        const std::deque<double>* values = nullptr;
        const std::deque<double>* times = nullptr;
        const char* unit = "";
        double tEnd = 0;
        GraphRange range;
    };
    GraphFrame graphFrame() const;
    // The graph's axes for the frame `f`, as drawn and as the width decision
    // lays them out.
    gp::plot::Axes graphAxes(const GraphFrame& f) const;
    void renderQ7Child();
    // The readout children's and the graph child's background colours as
    // configured (before visibleFill leaves out what would not show).
    Rgba readoutChildBg() const;
    Rgba graphChildBg() const;
    // A full-width splitter button; true while it is dragged.
    bool splitter(const char* id);
    void drainQueue();
    void rescanPortsForProbe();
    void stopSerialWorker();
    void stopUsbtmcWorker();
    void startInPlaceOfUnitAndSerial(const SourceRow& row);
    // Requests a present USBTMC instrument, else a present UNI-T HID meter.
    void requestPresentInstrument(const char* how);
    bool anyWorkerRunning() const;
    bool anySourceSelected() const;
    bool anySourceForced() const;
    // A window given a port or a transport on the command line keeps to it:
    // it neither searches nor probes any other serial port.
    bool searchesSerialPorts() const;
    void startProbeIfDue(const std::vector<std::string>& ports, const std::string& lookFor = {});
    // Probes `ports`; publishes over `listed`, the whole list it was given.
    void runProbePass(const std::vector<std::string>& ports, const std::vector<std::string>& listed,
                      const std::string& skipPort, const std::string& lookFor);
    TransportSnapshot transportSnapshot();
    // The control column's parts (ui_control_column.cpp).
    void renderDeviceControls(DeviceType type, bool connected, MeterMode mode);
    void renderModeButtonRow(std::span<const ModeButton> buttons, DeviceType type, bool connected, MeterMode mode,
                             bool psuMeterRow);
    void renderPsuControls(DeviceType type, bool connected, MeterMode mode);
    void renderDeviceList(DeviceType type);
    void renderGraphAndCustomToggles();
    // The settings panel (ui_settings_panel.cpp); true when a control
    // changed a setting this frame.
    void renderSettingsPanel(DeviceType type);
    bool checkbox(const char* label, bool& value);
    bool renderColorSections(bool meterLike);
    bool renderGraphSection();
    bool renderReadoutSections(bool meterLike);
    bool renderDeviceOptions(DeviceType type);
    bool renderCsvSection();
    void renderCsvFolderChoice();
    void renderWindowSizeSection();
    bool windowSizeField(const char* id, char* text, bool& editing, bool width, int limit);
    void renderWindowSetSection();
    void enumerateSystemFonts();
    // Clears the atlas and builds it with the wanted bakes; false when it
    // exceeds fonts.maxTextureSize.
    bool buildFontAtlas(const std::string& path);
    ObsFrame obsFrame() const;
    void loadImages();
    int64_t wallNow() const;
    int64_t steadyNow() const;
};
