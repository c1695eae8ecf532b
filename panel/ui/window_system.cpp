// Window records, message queues, sends across threads, timers, painting
// and the window operations of window.h.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "panel/ui/window_internal.h"

namespace pui {
namespace detail {

// One instance serves every thread, built on first use. Its mutex is not recursive, so code
// holding it must not call a function that locks it again. Where a queue's mutex is needed as
// well, sys().m is taken first; taking them the other way round could deadlock.
System& sys() {
    static System s;
    return s;
}

// The pointer stays good while other windows are added, since map nodes do not move, but only
// until its own record is erased. Use it only while sys().m is held.
WindowRec* find(Hwnd w) {
    auto it = sys().windows.find(w);
    return it == sys().windows.end() ? nullptr : &it->second;
}

// Stops at the first record that is not a control, so a dialog's own parent is not followed. Gives
// null for a null record or when a control's parent is gone.
WindowRec* topLevelOf(WindowRec* r) {
    while (r && r->child) r = find(r->parent);
    return r;
}

Insets frameInsets(uint32_t style) {
    Insets i;
    int frame = 0;
    if (style & Style::ThickFrame) frame = 4;
    else if ((style & Style::DlgFrame) || (style & Style::ModalFrame)) frame = 3;
    else if (style & Style::Border) frame = 1;
    i.left = i.right = i.bottom = i.top = frame;
    // Caption is made of the Border and DlgFrame bits, so both must be set. A style of Caption
    // alone gives a frame of 3 and a top inset of 23.
    if ((style & Style::Caption) == Style::Caption) i.top += 20;
    return i;
}

Rect clientOnSurface(WindowRec* r) {
    if (!r->child) {
        const Insets in = frameInsets(r->style);
        return Rect{in.left, in.top, r->rect.width() - in.right, r->rect.height() - in.bottom};
    }
    WindowRec* parent = find(r->parent);
    if (!parent) return {};
    // A control's area is clipped to its parent's client area, so its corner need not be the
    // control's own origin.
    const Rect pc = clientOnSurface(parent);
    const int b = (r->style & Style::Border) ? 1 : 0;
    return Rect{r->rect.left + b, r->rect.top + b, r->rect.right - b, r->rect.bottom - b}
        .offset(pc.left, pc.top)
        .intersect(pc);
}

namespace {

// A thread's queue lives while the thread does; at its end every send that
// waits on it is answered with 0.
struct QueueHolder {
    // Window records share the queue and can outlast the thread, so others can still lock it and
    // find it dead.
    std::shared_ptr<ThreadQueue> q = std::make_shared<ThreadQueue>();
    ~QueueHolder() {
        std::deque<SentCall*> waiting;
        {
            std::lock_guard<std::mutex> lk(q->m);
            // Set under the same lock that empties the sent list: a send is either in that list
            // and gets answered below, or sees dead and returns 0.
            q->dead = true;
            waiting.swap(q->sent);
            if (q->wakeFd >= 0) ::close(q->wakeFd);
            q->wakeFd = -1;
        }
        // Answered after q->m is released, so two queue mutexes are never held together here. The
        // result keeps its initial 0.
        for (SentCall* c : waiting) {
            std::lock_guard<std::mutex> lk(c->sender->m);
            c->done = true;
            c->sender->cv.notify_all();
        }
    }
};

thread_local QueueHolder t_queue;

void wake(ThreadQueue& q) {
    std::lock_guard<std::mutex> lk(q.m);
    notifyLocked(q);
}

// Copies the dialog pointer and releases sys().m before running the handler, because handlers call
// window functions that lock it. A message for a window destroyed in the meantime gives 0.
intptr_t deliver(Hwnd w, const Message& m) {
    Dialog* d = nullptr;
    {
        std::lock_guard<std::mutex> lk(sys().m);
        WindowRec* r = find(w);
        if (!r) return 0;
        d = r->dialog;
    }
    if (m.id == Msg::Input) {
        handleInput(w, m);
        return 0;
    }
    return d ? d->dispatch(m) : 0;
}

void complete(SentCall* c) {
    c->result = deliver(c->hwnd, c->msg);
    // The result is stored before done is set under the sender's mutex, so a sender that sees done
    // also sees the result. The notification happens with the mutex held: once it is released the
    // sender may return, and the call on its stack is gone.
    std::lock_guard<std::mutex> lk(c->sender->m);
    c->done = true;
    c->sender->cv.notify_all();
}

// The earliest timer due on this thread's windows; marks and returns one
// that is due now.
bool takeDueTimer(ThreadQueue* q, Hwnd& w, uint32_t& id, Clock::time_point& next) {
    const auto now = Clock::now();
    // Stays at max when no timer is armed. It is complete only when the function returns false,
    // since a due timer ends the search early.
    next = Clock::time_point::max();
    std::lock_guard<std::mutex> lk(sys().m);
    for (auto& [h, r] : sys().windows) {
        if (r.queue.get() != q) continue;
        for (Timer& t : r.timers) {
            if (t.due <= now) {
                // Re-armed when its message has run (rearmTimer).
                t.due = Clock::time_point::max();
                w = h;
                id = t.id;
                return true;
            }
            next = std::min(next, t.due);
        }
    }
    return false;
}

void rearmTimer(Hwnd w, uint32_t id) {
    std::lock_guard<std::mutex> lk(sys().m);
    if (WindowRec* r = find(w)) {
        // A due time other than max means the handler set the timer again, and that newer time is
        // kept; a killed timer is not found. The period counts from the end of the handler, so a
        // 10 ms timer whose handler takes 4 ms comes at most every 14 ms.
        for (Timer& t : r->timers)
            if (t.id == id && t.due == Clock::time_point::max())
                t.due = Clock::now() + std::chrono::milliseconds(t.periodMs);
    }
}

bool takePaint(ThreadQueue* q, Hwnd& w) {
    std::lock_guard<std::mutex> lk(sys().m);
    for (auto& [h, r] : sys().windows) {
        // needsPaint is left set here; paintWindow has to clear it, or the loop would pick the
        // same window again.
        if (r.queue.get() == q && !r.child && r.needsPaint) {
            w = h;
            return true;
        }
    }
    return false;
}

}  // namespace

std::shared_ptr<ThreadQueue> currentQueue() { return t_queue.q; }

void notifyLocked(ThreadQueue& q) {
    // The condition variable reaches a thread in runOne or sendMessage, the descriptor one that
    // polls in waitForWork.
    q.cv.notify_all();
    if (q.wakeFd < 0) return;
    const uint64_t one = 1;
    // A full counter is readable already.
    [[maybe_unused]] const ssize_t n = ::write(q.wakeFd, &one, sizeof one);
}

void markPaint(WindowRec* r, bool erase) {
    WindowRec* top = topLevelOf(r);
    if (!top) return;
    top->needsPaint = true;
    // An earlier request to erase survives a later one without it.
    top->erase = top->erase || erase;
    wake(*top->queue);
}

Hwnd createWindowRec(WindowRec rec) {
    std::lock_guard<std::mutex> lk(sys().m);
    rec.id = sys().nextId++;
    rec.queue = currentQueue();
    rec.zOrder = sys().nextZ++;
    if (!rec.child) rec.surface = std::make_shared<Surface>(rec.rect.width(), rec.rect.height(), kFaceColour);
    if (rec.child) {
        // A control whose parent is missing still gets a record, but no window lists it.
        if (WindowRec* p = find(rec.parent)) p->controls.push_back(rec.id);
    }
    const Hwnd id = rec.id;
    sys().windows.emplace(id, std::move(rec));
    return id;
}

void destroyWindowRec(Hwnd w) {
    std::lock_guard<std::mutex> lk(sys().m);
    WindowRec* r = find(w);
    if (!r) return;
    // Controls go with their window. Messages still queued for these handles find no record and do
    // nothing, and as handles only count up they cannot reach a newer window.
    for (Hwnd c : r->controls) sys().windows.erase(c);
    sys().windows.erase(w);
}

Hwnd& paintingWindow() {
    thread_local Hwnd painting = 0;
    return painting;
}

// fn runs with sys().m held, so it must not call window functions that take the lock.
void withWindowSurface(Hwnd w, bool client, bool draws, const std::function<void(Surface&, Point, const Rect&)>& fn) {
    std::lock_guard<std::mutex> lk(sys().m);
    WindowRec* r = find(w);
    WindowRec* top = topLevelOf(r);
    if (!r || !top || !top->surface) return;
    // paintingWindow is kept per thread, so a worker drawing while the owner paints still counts
    // as drawing outside the paint.
    if (draws && paintingWindow() != top->id) top->drawnSincePaint = true;
    Rect area;
    if (client) {
        area = clientOnSurface(r);
    } else if (r->child) {
        const Rect pc = clientOnSurface(find(r->parent));
        area = r->rect.offset(pc.left, pc.top).intersect(pc);
    } else {
        area = top->surface->bounds();
    }
    Point origin{area.left, area.top};
    // The origin is the control's unclipped corner, so its drawing is cut off rather than shifted.
    // With a client area starting at x = 3 and a borderless control at -5, the clip starts at 3
    // but the origin is -2.
    if (client && r->child) {
        const Rect pc = clientOnSurface(find(r->parent));
        const int b = (r->style & Style::Border) ? 1 : 0;
        origin = {pc.left + r->rect.left + b, pc.top + r->rect.top + b};
    }
    fn(*top->surface, origin, area.intersect(top->surface->bounds()));
}

bool runOne(bool wait, bool* quit) {
    ThreadQueue* q = currentQueue().get();
    for (;;) {
        std::unique_lock<std::mutex> lk(q->m);
        if (!q->sent.empty()) {
            SentCall* c = q->sent.front();
            q->sent.pop_front();
            // Released before the handler runs, since the handler may post, send or run a nested
            // loop on this same queue.
            lk.unlock();
            complete(c);
            return true;
        }
        if (!q->posted.empty()) {
            auto [w, m] = q->posted.front();
            q->posted.pop_front();
            lk.unlock();
            deliver(w, m);
            return true;
        }
        // Looked at only once both queues are empty, so messages queued before the quit are still
        // delivered, while paints and timers are not.
        if (q->quit) {
            if (quit) *quit = true;
            return false;
        }
        lk.unlock();
        Hwnd w = 0;
        if (takePaint(q, w)) {
            paintWindow(w);
            return true;
        }
        uint32_t id = 0;
        Clock::time_point next;
        if (takeDueTimer(q, w, id, next)) {
            deliver(w, Message{Msg::Timer, id, 0});
            // Armed again only after the handler, so a nested loop inside it does not deliver the
            // same timer once more.
            rearmTimer(w, id);
            return true;
        }
        if (!wait) return false;
        lk.lock();
        // Tested again under the lock because something may have been queued while it was
        // released. Paints and timers are not part of the test, so each wait is limited to 50 ms,
        // after which the loop looks for them again.
        const auto ready = [&] { return !q->sent.empty() || !q->posted.empty() || q->quit; };
        if (ready()) continue;
        // A paint marked from another thread wakes us through the same cv.
        if (next == Clock::time_point::max()) {
            q->cv.wait_for(lk, std::chrono::milliseconds(50), ready);
        } else {
            q->cv.wait_until(lk, std::min(next, Clock::now() + std::chrono::milliseconds(50)), ready);
        }
    }
}

}  // namespace detail

using namespace detail;

// --- messages ----------------------------------------------------------------

bool postMessage(Hwnd w, const Message& m) {
    // Holding a share keeps the queue alive after sys().m is released, even if the window is
    // destroyed meanwhile.
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard<std::mutex> lk(sys().m);
        WindowRec* r = find(w);
        if (!r) return false;
        q = r->queue;
    }
    std::lock_guard<std::mutex> lk(q->m);
    if (q->dead) return false;
    q->posted.emplace_back(w, m);
    notifyLocked(*q);
    return true;
}

intptr_t sendMessage(Hwnd w, const Message& m) {
    std::shared_ptr<ThreadQueue> target;
    {
        std::lock_guard<std::mutex> lk(sys().m);
        WindowRec* r = find(w);
        if (!r) return 0;
        target = r->queue;
    }
    std::shared_ptr<ThreadQueue> self = currentQueue();
    // On its own thread the handler runs directly, ahead of whatever is queued.
    if (target == self) {
        SentCall c{w, m, self.get()};
        complete(&c);
        return c.result;
    }
    SentCall call{w, m, self.get()};
    {
        std::lock_guard<std::mutex> lk(target->m);
        if (target->dead) return 0;
        // The queue holds a pointer into this stack frame, so the function must not return before
        // done is set.
        target->sent.push_back(&call);
        notifyLocked(*target);
    }
    std::unique_lock<std::mutex> lk(self->m);
    // Messages sent to this thread are run while it waits, but posted ones, paints and timers are
    // not. done is tested again after each, since the answer may have come during that handler.
    while (!call.done) {
        if (!self->sent.empty()) {
            SentCall* incoming = self->sent.front();
            self->sent.pop_front();
            lk.unlock();
            complete(incoming);
            lk.lock();
            continue;
        }
        self->cv.wait(lk);
    }
    return call.result;
}

int runMessageLoop() {
    bool quit = false;
    while (!quit) runOne(true, &quit);
    ThreadQueue* q = currentQueue().get();
    std::lock_guard<std::mutex> lk(q->m);
    // Cleared only here, so nested loops all see the quit, and the thread can run another loop
    // later.
    q->quit = false;
    return q->quitCode;
}

void postQuitMessage(int code) {
    ThreadQueue* q = currentQueue().get();
    std::lock_guard<std::mutex> lk(q->m);
    q->quit = true;
    q->quitCode = code;
    q->cv.notify_all();
}

int pumpMessages() {
    int n = 0;
    while (runOne(false, nullptr)) ++n;
    return n;
}

void waitForWork(int fd, int timeoutMs) {
    ThreadQueue* q = currentQueue().get();
    int wakeFd;
    {
        // What was queued before this point is seen below; what comes after
        // makes the descriptor readable again.
        std::lock_guard<std::mutex> lk(q->m);
        // Made under q->m, so a thread that queues something either sees the descriptor or has its
        // work found by the test below.
        if (q->wakeFd < 0) q->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        wakeFd = q->wakeFd;
        uint64_t count;
        // One read resets the counter, however many writes came before it.
        if (wakeFd >= 0) [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
        if (!q->sent.empty() || !q->posted.empty() || q->quit) return;
    }
    auto until = timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::lock_guard<std::mutex> lk(sys().m);
        for (auto& [h, r] : sys().windows) {
            if (r.queue.get() != q) continue;
            // A paint marked after this look writes to the descriptor already drained above, so
            // the poll returns at once.
            if (!r.child && r.needsPaint) return;
            for (const Timer& t : r.timers) until = std::min(until, t.due);
        }
    }
    int waitMs = -1;
    if (until != Clock::time_point::max()) {
        // Rounded up: 0.4 ms left becomes 1 ms. Rounded down it would be 0, and a caller in a loop
        // would spin until the timer is due.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return;
        waitMs = static_cast<int>(std::min<int64_t>(left, INT32_MAX));
    }
    pollfd p[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN | POLLRDHUP, 0}};
    const nfds_t n = fd >= 0 ? 2 : 1;
    while (::poll(p, n, waitMs) < 0 && errno == EINTR) {
    }
}

// --- windows ---------------------------------------------------------------

namespace {

// Copies one answer out of a record under the lock, or gives the fallback for an unknown handle.
template <class T, class Fn>
T read(Hwnd w, T fallback, Fn fn) {
    std::lock_guard<std::mutex> lk(sys().m);
    WindowRec* r = find(w);
    return r ? fn(*r) : fallback;
}

// Runs fn on the record under sys().m and ignores an unknown handle. fn may use markPaint and
// find, which expect the lock, but not the public window functions, which take it.
template <class Fn>
void change(Hwnd w, Fn fn) {
    std::lock_guard<std::mutex> lk(sys().m);
    if (WindowRec* r = find(w)) fn(*r);
}

}  // namespace

bool isWindow(Hwnd w) {
    return read(w, false, [](WindowRec&) { return true; });
}

bool showWindow(Hwnd w, bool show) {
    bool was = false, dialog = false;
    {
        std::lock_guard<std::mutex> lk(sys().m);
        WindowRec* r = find(w);
        if (!r) return false;
        was = r->visible;
        dialog = r->dialog != nullptr;
    }
    if (was == show) return was;
    // Sent without the lock and before the flag changes, so the handler still finds the old
    // visibility.
    if (dialog) sendMessage(w, Message{Msg::ShowWindow, show ? 1u : 0u, 0});
    // Looks the window up again, since the handler may have destroyed it.
    change(w, [&](WindowRec& r) {
        r.visible = show;
        // A window that is shown goes above those shown or created before it.
        if (show && !r.child) r.zOrder = sys().nextZ++;
        markPaint(r.child ? find(r.parent) : &r, true);
    });
    return was;
}

bool isWindowVisible(Hwnd w) {
    return read(w, false, [](WindowRec& r) { return r.visible; });
}

void enableWindow(Hwnd w, bool enable) {
    change(w, [&](WindowRec& r) {
        r.enabled = enable;
        markPaint(&r, false);
    });
}

bool isWindowEnabled(Hwnd w) {
    return read(w, false, [](WindowRec& r) { return r.enabled; });
}

void setParent(Hwnd w, Hwnd parent) {
    change(w, [&](WindowRec& r) {
        // A control keeps its parent, because its position and surface are found through it.
        if (!r.child) r.parent = parent;
    });
}

Hwnd parentOf(Hwnd w) {
    return read(w, Hwnd{0}, [](WindowRec& r) { return r.parent; });
}

void moveWindow(Hwnd w, const Rect& rect, bool repaint) {
    bool moved = false, dialog = false;
    Point origin;
    {
        std::lock_guard<std::mutex> lk(sys().m);
        WindowRec* r = find(w);
        if (!r) return;
        moved = rect.left != r->rect.left || rect.top != r->rect.top;
        const bool resized = rect.width() != r->rect.width() || rect.height() != r->rect.height();
        dialog = r->dialog != nullptr;
        r->rect = rect;
        // The new surface holds only the face colour, so a resize marks a paint even when the
        // caller asked for none.
        if (!r->child && resized) r->surface = std::make_shared<Surface>(rect.width(), rect.height(), kFaceColour);
        if (repaint || resized) markPaint(r->child ? find(r->parent) : r, true);
        const Insets in = r->child ? Insets{} : frameInsets(r->style);
        // Move carries the client origin, not the window corner: a window with style Caption moved
        // to (100, 50) reports (103, 73).
        origin = {rect.left + in.left, rect.top + in.top};
    }
    // The record already holds the new rectangle when the handler runs.
    if (moved && dialog) sendMessage(w, Message{Msg::Move, 0, packPoint(origin)});
}

Rect windowRect(Hwnd w) {
    std::lock_guard<std::mutex> lk(sys().m);
    WindowRec* r = find(w);
    if (!r) return {};
    if (!r->child) return r->rect;
    WindowRec* top = topLevelOf(r);
    const Rect pc = clientOnSurface(find(r->parent));
    // Not clipped to the parent. With a Caption window at (100, 50), a control at (10, 10) starts
    // at (113, 83).
    return r->rect.offset(pc.left + top->rect.left, pc.top + top->rect.top);
}

Rect clientRect(Hwnd w) {
    std::lock_guard<std::mutex> lk(sys().m);
    WindowRec* r = find(w);
    if (!r) return {};
    if (r->child) {
        const int b = (r->style & Style::Border) ? 1 : 0;
        // A control narrower than its two borders gets a width of 0, not a negative one.
        return {0, 0, std::max(0, r->rect.width() - 2 * b), std::max(0, r->rect.height() - 2 * b)};
    }
    const Rect c = clientOnSurface(r);
    return {0, 0, c.width(), c.height()};
}

Point clientToScreen(Hwnd w, Point p) {
    std::lock_guard<std::mutex> lk(sys().m);
    WindowRec* r = find(w);
    WindowRec* top = topLevelOf(r);
    if (!r || !top) return p;
    const Rect c = clientOnSurface(r);
    Point o{c.left + top->rect.left, c.top + top->rect.top};
    // As for drawing, a control's points count from its unclipped corner.
    if (r->child) {
        const Rect pc = clientOnSurface(find(r->parent));
        const int b = (r->style & Style::Border) ? 1 : 0;
        o = {pc.left + r->rect.left + b + top->rect.left, pc.top + r->rect.top + b + top->rect.top};
    }
    return {p.x + o.x, p.y + o.y};
}

void setTopMost(Hwnd w, bool topMost) {
    change(w, [&](WindowRec& r) {
        // The flag and the extended style bit are kept in step.
        r.topMost = topMost;
        r.exStyle = topMost ? (r.exStyle | ExStyle::TopMost) : (r.exStyle & ~ExStyle::TopMost);
    });
}

bool isTopMost(Hwnd w) {
    return read(w, false, [](WindowRec& r) { return r.topMost; });
}

uint32_t windowStyle(Hwnd w) {
    return read(w, 0u, [](WindowRec& r) { return r.style; });
}

void setWindowStyle(Hwnd w, uint32_t style) {
    // Only stores the bits. Insets are worked out from the style at each use, so the client area
    // changes at once, but visible and enabled are separate fields that this leaves alone.
    change(w, [&](WindowRec& r) { r.style = style; });
}

void applyFrameChange(Hwnd w) {
    change(w, [&](WindowRec& r) { markPaint(&r, true); });
}

void setWindowText(Hwnd w, const std::string& utf8) {
    change(w, [&](WindowRec& r) {
        r.text = utf8;
        markPaint(&r, false);
    });
}

std::string windowText(Hwnd w) {
    return read(w, std::string(), [](WindowRec& r) { return r.text; });
}

void setWindowFont(Hwnd w, FontRef font, bool redraw) {
    change(w, [&](WindowRec& r) {
        r.font = std::move(font);
        if (redraw) markPaint(&r, false);
    });
}

FontRef windowFont(Hwnd w) {
    return read(w, FontRef(), [](WindowRec& r) { return r.font; });
}

int controlId(Hwnd w) {
    return read(w, 0, [](WindowRec& r) { return r.controlId; });
}

void setChecked(Hwnd w, bool checked) {
    change(w, [&](WindowRec& r) {
        // Sends no Command, unlike a click.
        r.checked = checked;
        markPaint(&r, false);
    });
}

bool isChecked(Hwnd w) {
    return read(w, false, [](WindowRec& r) { return r.checked; });
}

void invalidate(Hwnd w, bool erase) {
    change(w, [&](WindowRec& r) { markPaint(&r, erase); });
}

void updateWindow(Hwnd w) {
    Hwnd top = 0;
    {
        std::lock_guard<std::mutex> lk(sys().m);
        WindowRec* t = topLevelOf(find(w));
        // Painting runs the dialog's handlers, so only the owning thread may go on.
        if (!t || !t->needsPaint || t->queue != currentQueue()) return;
        top = t->id;
    }
    paintWindow(top);
}

void redrawWindow(Hwnd w) {
    invalidate(w, true);
    updateWindow(w);
}

void setWindowRegion(Hwnd w, RegionRef region, bool redraw) {
    change(w, [&](WindowRec& r) {
        r.region = std::move(region);
        if (redraw) markPaint(&r, true);
    });
}

void setTimer(Hwnd w, uint32_t id, uint32_t periodMs) {
    change(w, [&](WindowRec& r) {
        const uint32_t period = std::max(periodMs, kMinimumTimerMs);
        const Timer t{id, period, Clock::now() + std::chrono::milliseconds(period)};
        // Setting an existing id replaces its period and starts its time again.
        auto it = std::find_if(r.timers.begin(), r.timers.end(), [&](const Timer& x) { return x.id == id; });
        if (it != r.timers.end()) *it = t;
        else r.timers.push_back(t);
        // Wakes the owner so that a wait already under way takes the new due time into account.
        std::lock_guard<std::mutex> qlk(r.queue->m);
        notifyLocked(*r.queue);
    });
}

void killTimer(Hwnd w, uint32_t id) {
    change(w, [&](WindowRec& r) {
        // Due timers are taken straight from the record rather than queued, so none is left to
        // arrive after this.
        std::erase_if(r.timers, [&](const Timer& t) { return t.id == id; });
    });
}

Dc getDc(Hwnd w) { return makeWindowDc(w, true); }
Dc getWindowDc(Hwnd w) { return makeWindowDc(w, false); }

}  // namespace pui
