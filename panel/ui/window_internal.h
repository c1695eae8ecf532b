#pragma once
// The window system's records, shared by the layer's own files.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "panel/ui/window.h"

namespace pui::detail {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

struct SentCall {
    Hwnd hwnd;
    Message msg;
    ThreadQueue* sender;
    intptr_t result = 0;
    bool done = false;  // guarded by the sender's mutex
};

struct ThreadQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<Hwnd, Message>> posted;
    std::deque<SentCall*> sent;
    bool quit = false;
    int quitCode = 0;
    bool dead = false;  // its thread has ended
    bool paintPending = false;
    // Readable while something was queued for the thread since it last
    // waited in waitForWork (an eventfd, made by its first wait; -1 before).
    int wakeFd = -1;
};

// With q.m held: wakes the queue's thread, whichever way it waits.
void notifyLocked(ThreadQueue& q);

struct Timer {
    uint32_t id;
    uint32_t periodMs;
    Clock::time_point due;  // max while its message is being run
};

struct WindowRec {
    Hwnd id = 0;
    Hwnd parent = 0;
    bool child = false;  // a control
    ControlKind kind = ControlKind::Text;
    int controlId = 0;
    uint32_t style = 0, exStyle = 0;
    Rect rect;  // top-level: screen; control: parent's client area
    std::string text;
    FontRef font;
    bool visible = false, enabled = true, topMost = false, checked = false, pressed = false;
    RegionRef region;
    std::shared_ptr<ThreadQueue> queue;
    Dialog* dialog = nullptr;
    Bitmap image;
    std::shared_ptr<Surface> surface;  // top-level windows
    bool needsPaint = false, erase = false;
    // Drawn into through a window context outside its own paint (say by a
    // worker that draws the live content) since its last paint ended.
    bool drawnSincePaint = false;
    std::vector<Timer> timers;
    std::vector<Hwnd> controls;
    uint64_t zOrder = 0;  // higher is above
};

struct System {
    std::mutex m;  // every record and every window surface
    std::map<Hwnd, WindowRec> windows;
    Hwnd nextId = 0x100;
    uint64_t nextZ = 1;
};

System& sys();
// With sys().m held.
WindowRec* find(Hwnd w);
WindowRec* topLevelOf(WindowRec* r);
// Non-client insets of a top-level window from its style.
struct Insets {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Insets frameInsets(uint32_t style);
// The client area of a window on its top-level surface.
Rect clientOnSurface(WindowRec* r);
std::shared_ptr<ThreadQueue> currentQueue();
// Marks a paint due and wakes the owning thread (sys().m held).
void markPaint(WindowRec* r, bool erase);
// Creates a window record owned by this thread; returns its handle.
Hwnd createWindowRec(WindowRec rec);
void destroyWindowRec(Hwnd w);
// Runs fn(surface, origin, clip) under sys().m on a window's surface; a
// drawing (`draws`) outside the paint of its window marks the top-level
// window drawnSincePaint.
void withWindowSurface(Hwnd w, bool client, bool draws, const std::function<void(Surface&, Point, const Rect&)>& fn);
// The top-level window this thread is painting; 0 outside paintWindow.
Hwnd& paintingWindow();
Dc makeWindowDc(Hwnd w, bool client);
// Paints a top-level window (its owner's thread).
void paintWindow(Hwnd w);
// Handles a host mouse event on the root window's thread.
void handleInput(Hwnd root, const Message& m);
// Control painting and clicks (dialog.cpp).
void paintControl(Hwnd control, Dialog* parent);
// Runs one message on this thread: sent first, then posted, then a paint,
// then a due timer. `wait`: block until something arrives. False when the
// quit message was taken (it stays set for outer loops).
bool runOne(bool wait, bool* quit);

}  // namespace pui::detail
