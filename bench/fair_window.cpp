// The fair anchor of the whole-process benchmark: a bare Dear ImGui + GLFW
// window drawing what the overlay draws with its default settings, written
// the plain way. The overlay's window hints and size; the font file given on
// the command line, baked once at the interface size and at the readout's
// and the mode name's sizes as drawn; the control column as a bordered
// child of big buttons; the readout's framed rounded child with a number
// that changes ten times a second and the mode name under it; with the
// graph, the splitter and the graph's framed child with the last 30 s of
// those numbers as a line. Backgrounds are ImGui's defaults (children and
// the window draw none over the clear colour). Every frame is drawn, paced
// to the monitor's refresh rate (60 Hz when unknown). Runs until it is
// closed or sent SIGTERM.
//
//   fair_imgui_window <font file> [--no-graph]
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app/readout/measurement_format.h"
#include "bench/anchor_window.h"
#include "app/graph/plot.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The overlay's defaults: readout 13.3 x 18 px, mode name 5 x 18 px,
// borders 8 px, rounding 8, column 370 px, graph at split ratio 0.614673.
constexpr float kReadoutPx = 13.3f * 18.0f;
constexpr float kModePx = 5.0f * 18.0f;
constexpr float kBorder = 8.0f;
constexpr float kColumnWidth = 370.0f;
constexpr float kSplitRatio = 0.614673f;
const ImVec4 kBackground(0.114f, 0.114f, 0.125f, 1.0f);
const ImVec4 kOrange(1.0f, 0.6f, 0.0f, 1.0f);
const ImVec4 kLine(0.46332f, 0.423249f, 0.363143f, 1.0f);

void framedChild(const char* id, float height, void (*body)(void*), void* arg) {
    ImGui::BeginChild(id, ImVec2(0, height), false, ImGuiWindowFlags_NoScrollbar);
    body(arg);
    const ImVec2 p0 = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const float half = kBorder * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(p0, ImVec2(p0.x + size.x, p0.y + size.y));
    dl->AddRect(ImVec2(p0.x + half, p0.y + half), ImVec2(p0.x + size.x - half, p0.y + size.y - half),
                ImGui::ColorConvertFloat4ToU32(kOrange), 8.0f - half, 0, kBorder);
    dl->PopClipRect();
    ImGui::EndChild();
}

struct Frame {
    ImFont* readout;
    ImFont* mode;
    double value;
    const std::deque<double>* times;
    const std::deque<double>* values;
    double now;
};

void readoutBody(void* arg) {
    const Frame& f = *static_cast<Frame*>(arg);
    const ImVec2 p = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string text = formatMeasurement(f.value, "V", 2);
    const ImVec2 ts = f.readout->CalcTextSizeA(kReadoutPx, FLT_MAX, 0, text.c_str());
    dl->AddText(f.readout, kReadoutPx, ImVec2(p.x + (avail.x - ts.x) * 0.5f, p.y + (avail.y - kReadoutPx) * 0.5f),
                ImGui::ColorConvertFloat4ToU32(kOrange), text.c_str());
    const char* name = meterModeToString(MeterMode::VoltsDC);
    const ImVec2 ms = f.mode->CalcTextSizeA(kModePx, FLT_MAX, 0, name);
    dl->AddText(f.mode, kModePx, ImVec2(p.x + (avail.x - ms.x) * 0.5f, p.y + avail.y - ms.y - 20),
                IM_COL32_WHITE, name);
}

void graphBody(void* arg) {
    const Frame& f = *static_cast<Frame*>(arg);
    gp::plot::pushStyleColor(gp::plot::Color::FrameBg, ImVec4(0, 0, 0, 0));
    gp::plot::pushStyleColor(gp::plot::Color::PlotBg, ImVec4(0, 0, 0, 0.5f));
    if (gp::plot::beginPlot("##graph", ImVec2(-1, -1))) {
        gp::plot::setupAxes("Time (s)", "V", true);
        double lo = 1e300, hi = -1e300;
        for (double v : *f.values) lo = std::min(lo, v), hi = std::max(hi, v);
        const double pad = hi > lo ? (hi - lo) * 0.1 : 0.1;
        gp::plot::setupAxisLimits(f.now - 30.0, f.now, lo - pad, hi + pad);
        const std::vector<double> xs(f.times->begin(), f.times->end()), ys(f.values->begin(), f.values->end());
        gp::plot::pushStyleColor(gp::plot::Color::Line, kLine);
        gp::plot::pushLineWeight(3.0f);
        gp::plot::plotLine("##v", xs.data(), ys.data(), static_cast<int>(xs.size()));
        gp::plot::popLineWeight();
        gp::plot::popStyleColor();
        gp::plot::endPlot();
    }
    gp::plot::popStyleColor(2);
}

void column() {
    ImGui::BeginChild("column", ImVec2(kColumnWidth - ImGui::GetStyle().ItemSpacing.x - ImGui::GetCursorPosX(), 0),
                      true);
    ImGui::TextUnformatted("Multimeter");
    ImGui::Separator();
    static const char* kModes[] = {"DC V", "AC V", "DC A", "AC A", "OHM", "CAP", "FREQ", "DIODE", "CONT", "TEMP"};
    for (int i = 0; i < 10; ++i) {
        if (i == 0) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0.6f, 0.6f, 1));
        ImGui::Button(kModes[i], ImVec2(280, 44));
        if (i == 0) ImGui::PopStyleColor();
    }
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0.6f, 0, 1));
    ImGui::Button("Graph", ImVec2(280, 44));
    ImGui::PopStyleColor();
    ImGui::Button("CUSTOM", ImVec2(280, 44));
    ImGui::EndChild();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool graph = !(argc > 2 && std::strcmp(argv[2], "--no-graph") == 0);
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    double period = 1.0 / 60;
    GLFWwindow* window = openAnchorWindow("fair ImGui window", period);
    if (!window) return 1;

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui::StyleColorsDark();
    // The large sizes hold the printable ASCII the readout and the mode
    // name draw, without oversampling (ImGui's advice for large type).
    static const ImWchar kAscii[] = {0x0020, 0x007E, 0};
    ImFontConfig large;
    large.OversampleH = large.OversampleV = 1;
    ImFont* ui = io.Fonts->AddFontFromFileTTF(argv[1], 18.0f);
    ImFont* readout = io.Fonts->AddFontFromFileTTF(argv[1], kReadoutPx, &large, kAscii);
    ImFont* mode = io.Fonts->AddFontFromFileTTF(argv[1], kModePx, &large, kAscii);
    if (!ui || !readout || !mode) return 1;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");

    std::deque<double> times, values;
    const double start = nowSeconds();
    double next = start, nextValue = start;
    double value = 1.0;
    while (!glfwWindowShouldClose(window) && !g_stop) {
        for (double left = next - nowSeconds(); left > 0; left = next - nowSeconds()) glfwWaitEventsTimeout(left);
        glfwPollEvents();
        const double now = nowSeconds();
        next = now + period;
        if (now >= nextValue) {  // the meter's display: ten readings a second
            nextValue += 0.1;
            value = value > 20 ? 1.0 : value + 0.137;
            times.push_back(now - start);
            values.push_back(value);
            while (times.size() > 300) times.pop_front(), values.pop_front();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
        ImGui::Begin("fair", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        column();
        ImGui::SameLine(kColumnWidth + ImGui::GetStyle().ItemSpacing.x);
        ImGui::BeginGroup();
        Frame f{readout, mode, value, &times, &values, now - start};
        const float h = ImGui::GetContentRegionAvail().y;
        if (graph) {
            const float m = std::max(200.0f, kSplitRatio * h);
            framedChild("Measurement", m, readoutBody, &f);
            ImGui::Spacing();
            ImGui::Spacing();
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0.5f));
            ImGui::Button("##splitter", ImVec2(-1, 12));
            ImGui::PopStyleColor();
            ImGui::Spacing();
            ImGui::Spacing();
            framedChild("Graph", std::max(200.0f, h - m - 42), graphBody, &f);
        } else {
            framedChild("Measurement", h, readoutBody, &f);
        }
        ImGui::EndGroup();
        ImGui::End();
        ImGui::Render();
        int w = 0, hh = 0;
        glfwGetFramebufferSize(window, &w, &hh);
        glViewport(0, 0, w, hh);
        glClearColor(kBackground.x, kBackground.y, kBackground.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
