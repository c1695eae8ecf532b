/*
 * Records left-button changes with their position and an estimated time, and hands them out
 * through two separate queues. The cursor callback keeps the latest pointer position and the
 * button callback copies it into a new event, so both must be installed on the same window. Each
 * event enters both queues: take() empties one at once, giveFrame() feeds the other to ImGui one
 * change per frame. The stamp comes from the times a Listening scope writes, so events have to be
 * polled inside such a scope.
 */
#include "app/window/pointer_log.h"

#include <GLFW/glfw3.h>

#include <algorithm>

#include "q7/q7_pipe_frames.h"

namespace {

// Events held between two takes at most; the frame loop takes them every
// frame.
constexpr size_t kHeldEvents = 64;

}  // namespace

int64_t pointerEventMadeNs(const ListenTimes& listen, int64_t seenNs) {
    // With a listen ended at 90 ms, a wait begun at 100 and due at 120, an event seen at 180 is 60
    // ms late and gets 90.
    if (listen.waits && seenNs - listen.dueNs > kLateNs)
        return listen.lastEndedNs > 0 ? listen.lastEndedNs : listen.beganNs;
    // In the same wait, one seen at 101 counts as queued and gets 90; one seen at 110 gets 110.
    const bool queued = !listen.waits || seenNs - listen.beganNs <= kQueuedWithinNs;
    return queued && listen.lastEndedNs > 0 ? listen.lastEndedNs : seenNs;
}

bool takeOldestButton(std::deque<PointerButton>& waiting, ImVec2& pos, bool& down) {
    if (waiting.empty()) return false;
    pos = waiting.front().pos;
    down = waiting.front().down;
    waiting.pop_front();
    return true;
}

PointerLog& pointerLog() {
    static PointerLog log;
    return log;
}

void PointerLog::attach(GLFWwindow* window) {
    if (window == nullptr) return;
    const GLFWmousebuttonfun prevButton = glfwSetMouseButtonCallback(window, &PointerLog::onButton);
    const GLFWcursorposfun prevCursor = glfwSetCursorPosCallback(window, &PointerLog::onCursor);
    if (prevButton == &PointerLog::onButton && window == window_) return;
    window_ = window;
    // Keeping our own callback as the previous one would make it call itself without end.
    prevButton_ = prevButton == &PointerLog::onButton ? nullptr : prevButton;
    prevCursor_ = prevCursor == &PointerLog::onCursor ? nullptr : prevCursor;
    double x = -1, y = -1;
    glfwGetCursorPos(window, &x, &y);
    pos_ = ImVec2(static_cast<float>(x), static_cast<float>(y));
    events_.clear();
    forFrames_.clear();
}

std::vector<PointerButton> PointerLog::take() {
    std::vector<PointerButton> out;
    out.swap(events_);
    return out;
}

bool PointerLog::giveFrame(ImGuiIO& io) {
    takeOldestButton(forFrames_, io.MousePos, io.MouseDown[ImGuiMouseButton_Left]);
    return !forFrames_.empty();
}

void PointerLog::onButton(GLFWwindow* window, int button, int action, int mods) {
    PointerLog& log = pointerLog();
    if (log.prevButton_) log.prevButton_(window, button, action, mods);
    if (window != log.window_ || button != GLFW_MOUSE_BUTTON_LEFT) return;
    const PointerButton event{action == GLFW_PRESS, log.pos_, pointerEventMadeNs(log.listen_, gp::q7::pipeClockNs())};
    // Each queue has its own limit, so one that nobody drains stops growing without holding up the
    // other.
    if (log.events_.size() < kHeldEvents) log.events_.push_back(event);
    if (log.forFrames_.size() < kHeldEvents) log.forFrames_.push_back(event);
}

void PointerLog::onCursor(GLFWwindow* window, double x, double y) {
    PointerLog& log = pointerLog();
    if (log.prevCursor_) log.prevCursor_(window, x, y);
    if (window == log.window_) log.pos_ = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

PointerLog::Listening::Listening(PointerLog& log, int64_t waitNs) : log_(log) {
    log_.listen_.beganNs = gp::q7::pipeClockNs();
    log_.listen_.waits = waitNs > 0;
    log_.listen_.dueNs = log_.listen_.beganNs + std::max<int64_t>(waitNs, 0);
}

PointerLog::Listening::~Listening() { log_.listen_.lastEndedNs = gp::q7::pipeClockNs(); }
