#pragma once
// The left mouse button's presses and releases as the window system reports
// them, each where the pointer was when it happened and stamped with the
// earliest time it can have been made. A frame sees only where the pointer
// ended up and whether the button changed: a click and a quick move away
// within one frame would otherwise go where the pointer went, and input
// queued while the frame loop drew would look as fresh as its frame.
#include <cstdint>
#include <deque>
#include <vector>

#include <imgui.h>

struct GLFWwindow;

struct PointerButton {
    bool down = false;
    ImVec2 pos;          // window pixels, as ImGui's mouse position
    int64_t madeNs = 0;  // pipe clock (CLOCK_MONOTONIC)
};

// The frame loop's listening for events: when the current listen began (and
// whether it waits for events or only takes those queued), when the one
// before it ended, and when the current one was due to end (its wait's
// time-out; as it began for one that does not wait).
struct ListenTimes {
    int64_t beganNs = 0;
    bool waits = false;
    int64_t lastEndedNs = 0;  // 0: none yet
    int64_t dueNs = 0;
};

// An event queued before a listen began can have been made any time since
// the one before ended (the loop was drawing): it is stamped then. One that
// came while the listen waited (later than kQueuedWithinNs into it) woke it
// and is stamped when it was seen, unless it was seen more than kLateNs
// past the wait's due time: then the process did not run for a while in it
// (stopped, or starved of a core) and the event may have come at any point
// since the last listen ended, so it is stamped then (as the wait began,
// before any ended): as old as the hold it came in.
constexpr int64_t kQueuedWithinNs = 2'000'000;
constexpr int64_t kLateNs = 50'000'000;
int64_t pointerEventMadeNs(const ListenTimes& listen, int64_t seenNs);

// ImGui's backend reads where the pointer is once a frame, as the frame
// begins: a press, its release and a move off that one frame takes would all
// land where the pointer went. A frame takes instead the oldest change of the
// left button no frame has taken yet, where it was made; the others wait for
// the frames after, one each. Sets `pos` and `down` from it and drops it from
// `waiting`; false, with both as they were, when none waits.
bool takeOldestButton(std::deque<PointerButton>& waiting, ImVec2& pos, bool& down);

class PointerLog {
public:
    // Takes the window's button and pointer callbacks, passing each event on
    // to the callback installed before (ImGui's). Again for the same window
    // it changes nothing.
    void attach(GLFWwindow* window);
    // The button events since the last take, in order.
    std::vector<PointerButton> take();
    // This frame's left button for ImGui, set after its backend's frame
    // start (takeOldestButton over the changes no frame has taken); true
    // while more wait for the frames after.
    bool giveFrame(ImGuiIO& io);

    // One wait of the frame loop for events of up to `waitNs` (0: takes
    // those queued), for its scope: what the events seen meanwhile are
    // stamped by.
    class Listening {
    public:
        Listening(PointerLog& log, int64_t waitNs);
        ~Listening();
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

    private:
        PointerLog& log_;
    };

private:
    static void onButton(GLFWwindow* window, int button, int action, int mods);
    static void onCursor(GLFWwindow* window, double x, double y);

    GLFWwindow* window_ = nullptr;
    void (*prevButton_)(GLFWwindow*, int, int, int) = nullptr;
    void (*prevCursor_)(GLFWwindow*, double, double) = nullptr;
    ListenTimes listen_;
    ImVec2 pos_{-1, -1};
    std::vector<PointerButton> events_;
    std::deque<PointerButton> forFrames_;
};

// The one log of the program's window (GLFW calls back on the UI thread).
PointerLog& pointerLog();
