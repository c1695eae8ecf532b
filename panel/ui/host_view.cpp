/*
 * Turns a root window and the dialogs above it into one BGRA image, and turns host mouse events
 * into window messages. A capture first paints pending windows, then stacks the layers bottom to
 * top, compares them with what the previous capture recorded, and composites again just the rows
 * that may differ. Mouse input is posted to the root and later handled against a per-root record
 * of the held press, which decides whether an event drags, clicks, closes or reaches a client
 * area. Window state is read under the window system's lock, which is released before messages are
 * sent.
 */
#include "panel/ui/host_view.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "panel/ui/window_internal.h"

namespace pui {

using namespace detail;

namespace {

// The visible dialogs over a root window (itself first), bottom to top.
std::vector<WindowRec*> stack(Hwnd root) {
    // The caller must hold sys().m, since the result points straight into the window table. An
    // unknown root gives an empty list; the root itself is listed even when it is not visible.
    std::vector<WindowRec*> out;
    WindowRec* r = find(root);
    if (!r) return out;
    out.push_back(r);
    std::vector<WindowRec*> over;
    // The list grows while it is walked, so dialogs owned by dialogs are found too. Leaving out
    // the root's own handle keeps it from being added a second time.
    for (size_t i = 0; i < out.size(); ++i) {
        for (auto& [h, rec] : sys().windows) {
            if (!rec.child && rec.visible && rec.parent == out[i]->id && h != root) out.push_back(&rec);
        }
    }
    // The root stays at the bottom because sorting starts after it. Topmost beats z-order: a
    // topmost dialog with zOrder 2 ends above an ordinary one with zOrder 9.
    std::stable_sort(out.begin() + 1, out.end(), [](WindowRec* a, WindowRec* b) {
        if (a->topMost != b->topMost) return b->topMost;
        return a->zOrder < b->zOrder;
    });
    return out;
}

// x and y count from the window's top-left corner; without a region the whole rectangle is the
// shape.
bool inShape(const WindowRec& r, int x, int y) {
    if (x < 0 || y < 0 || x >= r.rect.width() || y >= r.rect.height()) return false;
    return !r.region || r.region->contains(x, y);
}

// The columns [x0, x1) of row y (window pixels) that lie inside the
// window's shape, as inShape would find them: those in [first, last) with
// mask[x - maskLeft] set, or all of [first, last) when `mask` is null.
struct ShapeRow {
    // An empty row has first >= last, not necessarily both 0, so users must compare the two before
    // taking a length.
    int first = 0, last = 0;
    const uint8_t* mask = nullptr;
    int maskLeft = 0;
};

// With a window 100 wide, region bounds from 10 to 90 and columns [0, 50) asked for, the result is
// [10, 50) with maskLeft 10, so mask[0] belongs to column 10.
ShapeRow shapeRow(const WindowRec& r, int y, int x0, int x1) {
    if (y < 0 || y >= r.rect.height()) return {};
    x0 = std::max(x0, 0);
    x1 = std::min(x1, r.rect.width());
    if (!r.region) return {x0, x1, nullptr, 0};
    const Rect& b = r.region->bounds();
    const uint8_t* mask = r.region->maskRow(y);
    if (!mask) return {};
    return {std::max(x0, b.left), std::min(x1, b.right), mask, b.left};
}

// For a control press, window is the control and dialog its parent; for the other kinds both name
// the same window.
struct Drag {
    enum class Kind { None, Caption, Control, Close, Client } kind = Kind::None;
    Hwnd window = 0;  // the dialog or the control pressed
    Hwnd dialog = 0;
    Point press;      // in root pixels
    Rect start;       // the dialog's rectangle at the press
    Point rootAtPress;
};

// Guards the map alone. handleInput copies an entry out and stores it back later, so this lock is
// never held while messages are sent or sys().m is taken.
std::mutex g_dragMutex;
std::map<Hwnd, Drag> g_drags;  // by root window

}  // namespace

namespace {

// Each layer's part of Capture::source: window, left, top, right, bottom,
// region, surface, generation.
constexpr size_t kSourceFields = 8;
// Must match the order in which hostCapture appends a layer's values: layer 1 keeps its generation
// at 1 * 8 + 7 = 15.
constexpr size_t kGenerationField = 7;

// The same layers in the same places, shapes and surfaces: only their
// pixels may differ.
bool sameLayers(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    // Also covers a first capture, whose stored source is empty. Equal sizes are what let
    // hostCapture index the old and new lists alike.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % kSourceFields != kGenerationField && a[i] != b[i]) return false;
    return true;
}

// Root row y of the layers, composited and masked by the root's shape, in
// the capture's byte order. The loops select by masks, not branches, so the
// compiler can do them several pixels at a time.
void compositeRow(const std::vector<WindowRec*>& layers, int y, std::vector<ColorRef>& pixels,
                  std::vector<uint32_t>& words, uint8_t* bgra) {
    // pixels and words are scratch rows that must be as wide as the root, and bgra must have room
    // for four bytes per column. Both scratch rows are cleared here, so nothing carries over from
    // the row before.
    const WindowRec& root = *layers[0];
    const int width = root.rect.width();
    std::fill(pixels.begin(), pixels.end(), 0);
    for (const WindowRec* layer : layers) {
        if (!layer->surface) continue;
        // Where the layer's top-left lies in the root. With ox = -20 the layer's first 20 columns
        // fall left of the root, so copying starts at its column 20; with ox = 30 and a root 150
        // wide it stops before column 120.
        const int ox = layer->rect.left - root.rect.left, oy = layer->rect.top - root.rect.top;
        const Surface& s = *layer->surface;
        const int sy = y - oy;
        if (sy < 0 || sy >= s.height()) continue;
        // The surface's columns that land inside the root.
        const ShapeRow shape = shapeRow(*layer, sy, std::max(0, -ox), std::min(s.width(), width - ox));
        ColorRef* __restrict to = pixels.data() + ox;
        const ColorRef* __restrict from = s.row(sy);
        if (!shape.mask) {
            if (shape.first < shape.last) std::copy(from + shape.first, from + shape.last, to + shape.first);
            continue;
        }
        const uint8_t* __restrict mask = shape.mask;
        const int left = shape.maskLeft;
        for (int x = shape.first; x < shape.last; ++x) {
            // All ones for a set mask byte and zero otherwise, so the next line takes either the
            // layer's pixel or the one already there from the layers below.
            const uint32_t inside = 0u - static_cast<uint32_t>(mask[x - left] != 0);
            to[x] = (from[x] & inside) | (to[x] & ~inside);
        }
    }
    // Columns outside the root's shape keep this zero, alpha included, and so come out fully
    // transparent. Dialog pixels there are cut off as well.
    std::fill(words.begin(), words.end(), 0);
    const ShapeRow shape = shapeRow(root, y, 0, width);
    // B, G, R, A in memory is one little-endian word: red and blue swap.
    static_assert(std::endian::native == std::endian::little);
    // Red 0x11, green 0x22, blue 0x33 is the ColorRef 0x00332211 and becomes 0xFF112233, stored as
    // the bytes 33 22 11 FF. Alpha is always 255 here.
    const auto word = [](ColorRef c) { return (c >> 16 & 0xFFu) | (c & 0xFF00u) | (c & 0xFFu) << 16 | 0xFF000000u; };
    const ColorRef* __restrict in = pixels.data();
    uint32_t* __restrict out = words.data();
    if (!shape.mask) {
        for (int x = shape.first; x < shape.last; ++x) out[x] = word(in[x]);
    } else {
        const uint8_t* __restrict mask = shape.mask;
        const int left = shape.maskLeft;
        for (int x = shape.first; x < shape.last; ++x)
            out[x] = word(in[x]) & (0u - static_cast<uint32_t>(mask[x - left] != 0));
    }
    std::memcpy(bgra, words.data(), words.size() * 4);
}

}  // namespace

bool hostCapture(Hwnd w, Capture& out) {
    // Handles are collected under the lock and painted after it is released, because drawing
    // through a window context takes the same non-recursive mutex. Just the windows of the
    // caller's own queue are painted; others are captured with the pixels they have.
    std::vector<Hwnd> mine;
    {
        std::lock_guard<std::mutex> lk(sys().m);
        for (WindowRec* r : stack(w))
            if (r->queue == currentQueue() && r->needsPaint) mine.push_back(r->id);
    }
    for (Hwnd h : mine) paintWindow(h);
    std::lock_guard<std::mutex> lk(sys().m);
    // Built anew, since windows may have come, gone or moved while the lock was free. From here to
    // the end the lock is held, so the image shows one consistent state.
    std::vector<WindowRec*> layers = stack(w);
    // On failure `out` is left as it was, including the record of the previous capture.
    if (layers.empty() || !layers[0]->surface) return false;
    WindowRec& root = *layers[0];
    std::vector<uint64_t> source;
    for (const WindowRec* layer : layers) {
        const Rect& r = layer->rect;
        source.insert(source.end(), {layer->id, static_cast<uint64_t>(static_cast<uint32_t>(r.left)),
                                     static_cast<uint64_t>(static_cast<uint32_t>(r.top)),
                                     static_cast<uint64_t>(static_cast<uint32_t>(r.right)),
                                     static_cast<uint64_t>(static_cast<uint32_t>(r.bottom)),
                                     reinterpret_cast<uintptr_t>(layer->region.get()),
                                     reinterpret_cast<uintptr_t>(layer->surface.get()),
                                     layer->surface ? layer->surface->generation() : 0});
    }
    out.drawnSincePaint = root.drawnSincePaint;
    out.changed = false;
    std::fill(out.changedRows.begin(), out.changedRows.end(), 0);
    // Generations are unique and change with the pixels, so equal lists mean the stored image
    // still holds; it is kept, with no row marked as changed.
    if (source == out.source) return true;
    const int width = root.rect.width(), height = root.rect.height();
    const bool resized = out.width != width || out.height != height;
    // When a dialog has moved, opened or closed, the old generations no longer tell which rows are
    // affected, so all rows are composited again.
    const bool incremental = !resized && sameLayers(source, out.source);
    // The root rows to composite again: every row, or those that a layer
    // drew into since the last capture.
    std::vector<uint8_t> rows(static_cast<size_t>(std::max(height, 0)), incremental ? 0 : 1);
    if (incremental) {
        for (size_t i = 0; i < layers.size(); ++i) {
            const uint64_t seen = out.source[i * kSourceFields + kGenerationField];
            const WindowRec& layer = *layers[i];
            if (!layer.surface || seen == source[i * kSourceFields + kGenerationField]) continue;
            // A dialog 40 pixels below the root's top has its surface row 5 on root row 45. Rows
            // above or below the root are dropped.
            const int oy = layer.rect.top - root.rect.top;
            for (int sy = 0; sy < layer.surface->height(); ++sy) {
                const int y = sy + oy;
                if (y >= 0 && y < height && layer.surface->rowChangedSince(sy, seen)) rows[static_cast<size_t>(y)] = 1;
            }
        }
    }
    out.width = width;
    out.height = height;
    out.source = std::move(source);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // All rows count as changed after a resize. They are marked here because a fully transparent
    // row equals the zeroed buffer and would be passed over by the comparison below.
    if (resized) {
        out.bgra.assign(rowBytes * height, 0);
        out.changedRows.assign(static_cast<size_t>(height), 1);
        out.changed = true;
    }
    std::vector<ColorRef> pixels(static_cast<size_t>(width));
    std::vector<uint32_t> words(static_cast<size_t>(width));
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < height; ++y) {
        if (!rows[static_cast<size_t>(y)]) continue;
        compositeRow(layers, y, pixels, words, row.data());
        uint8_t* at = out.bgra.data() + rowBytes * y;
        // A row drawn again with the same pixels is not reported as changed.
        if (std::equal(row.begin(), row.end(), at)) continue;
        std::copy(row.begin(), row.end(), at);
        out.changedRows[static_cast<size_t>(y)] = 1;
        out.changed = true;
    }
    return true;
}

// The point is in root pixels. The event is queued, not carried out here: handleInput unpacks the
// action from wParam and the point from lParam.
bool hostMouse(Hwnd w, Point p, MouseAction action) {
    return postMessage(w, Message{Msg::Input, static_cast<uintptr_t>(action), packPoint(p)});
}

namespace detail {

namespace {

// What is refused here does not block the pointer: handleInput goes on to a control underneath, or
// to the dialog itself.
bool takesClicks(const WindowRec& c) {
    if (c.kind == ControlKind::Picture) return (c.style & Style::Notify) != 0;
    return c.kind != ControlKind::Frame && c.kind != ControlKind::Text;
}

// The check box flips before the command is sent, so the dialog's handler sees the new state. The
// parent and id are copied out under the lock, which is then released so that the handler can use
// the window system. A control that no longer exists sends nothing.
void click(Hwnd control) {
    Hwnd dialog = 0;
    int id = 0;
    {
        std::lock_guard<std::mutex> lk(sys().m);
        WindowRec* c = find(control);
        if (!c) return;
        c->pressed = false;
        if (c->kind == ControlKind::CheckBox) c->checked = !c->checked;
        markPaint(c, false);
        dialog = c->parent;
        id = c->controlId;
    }
    sendMessage(dialog, Message{Msg::Command, static_cast<uintptr_t>(id), kClicked});
}

// Ends the held press without its action: a pressed control is drawn
// released and reports no click.
void cancelPress(Drag& drag) {
    // Works on the caller's copy of the press, which the caller has to store back. It takes
    // sys().m itself, so it must not be called with that lock held.
    if (drag.kind == Drag::Kind::Control) {
        std::lock_guard<std::mutex> lk(sys().m);
        if (WindowRec* c = find(drag.window)) c->pressed = false, markPaint(c, false);
    }
    drag.kind = Drag::Kind::None;
}

}  // namespace

// After any stale press is ended there are three cases: a caption drag, a move or release
// belonging to another held press, and an event with no press held, which looks for its target
// afresh.
void handleInput(Hwnd root, const Message& m) {
    const auto action = static_cast<MouseAction>(m.wParam);
    const Point p = unpackPoint(m.lParam);
    Drag drag;
    {
        std::lock_guard<std::mutex> lk(g_dragMutex);
        // A root without an entry gets one of kind None, meaning that no press is held.
        drag = g_drags[root];
    }
    // A press whose release never came ends before anything else is taken.
    if (action == MouseAction::Cancel || action == MouseAction::Down) cancelPress(drag);
    if (action == MouseAction::Cancel) {
        std::lock_guard<std::mutex> lk(g_dragMutex);
        g_drags[root] = drag;
        return;
    }
    Rect rootRect = windowRect(root);
    if (drag.kind == Drag::Kind::Caption) {
        // The pointer's travel since the press moves the window.
        moveWindow(drag.dialog, drag.start.offset(p.x - drag.press.x, p.y - drag.press.y), false);
        // The release has moved the window one last time before the drag ends. Offsets apply to
        // the rectangle at the press, not the current one: start left 200, press x 50 and pointer
        // x 57 give left 207 however many moves came between.
        if (action == MouseAction::Up) drag.kind = Drag::Kind::None;
    } else if (action != MouseAction::Down && drag.kind != Drag::Kind::None) {
        const Point screen{rootRect.left + p.x, rootRect.top + p.y};
        if (action == MouseAction::Up) {
            const Rect wr = windowRect(drag.window);
            if (drag.kind == Drag::Kind::Control) {
                // A click needs the release to fall on the pressed control; sliding off it first
                // cancels the press.
                if (wr.contains(screen)) click(drag.window);
                else cancelPress(drag);
            } else if (drag.kind == Drag::Kind::Close) {
                // The dialog is asked again at release, so letting go away from the close box does
                // nothing. The close command is posted and therefore runs after this input has
                // been handled.
                if (static_cast<HitTest>(sendMessage(drag.dialog, Message{Msg::NcHitTest, 0, packPoint(screen)})) ==
                    HitTest::Close)
                    postMessage(drag.dialog, Message{Msg::SysCommand, kSysClose, 0});
            } else if (drag.kind == Drag::Kind::Client) {
                // The dialog that took the press also gets the release, wherever the pointer is,
                // so the client coordinates may be negative or beyond its size.
                const Point c0 = clientToScreen(drag.dialog, {0, 0});
                sendMessage(drag.dialog, Message{Msg::LButtonUp, 0, packPoint({screen.x - c0.x, screen.y - c0.y})});
            }
            drag.kind = Drag::Kind::None;
        } else if (drag.kind == Drag::Kind::Client) {
            const Point c0 = clientToScreen(drag.dialog, {0, 0});
            sendMessage(drag.dialog, Message{Msg::MouseMove, 0, packPoint({screen.x - c0.x, screen.y - c0.y})});
        }
    } else {
        // The topmost window under the point, and the control under it.
        const Point screen{rootRect.left + p.x, rootRect.top + p.y};
        Hwnd target = 0, control = 0;
        bool enabled = false;
        {
            std::lock_guard<std::mutex> lk(sys().m);
            std::vector<WindowRec*> layers = stack(root);
            // Searched from the top down, stopping at the first window whose shape holds the
            // point. If that window is disabled the event is dropped rather than passed to a
            // window below.
            for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
                WindowRec* r = *it;
                if (!inShape(*r, screen.x - r->rect.left, screen.y - r->rect.top)) continue;
                target = r->id;
                enabled = r->enabled;
                const Rect client = clientOnSurface(r);
                // Controls are placed relative to the client area: screen x 350, window left 300
                // and client left 4 give 46.
                const Point local{screen.x - r->rect.left - client.left, screen.y - r->rect.top - client.top};
                // Later controls lie in front, so they are tried first.
                for (auto c = r->controls.rbegin(); c != r->controls.rend(); ++c) {
                    WindowRec* cr = find(*c);
                    if (cr && cr->visible && cr->enabled && takesClicks(*cr) && cr->rect.contains(local)) {
                        control = *c;
                        break;
                    }
                }
                break;
            }
        }
        if (target && enabled) {
            if (control) {
                if (action == MouseAction::Down) {
                    std::lock_guard<std::mutex> lk(sys().m);
                    // Looked up again by handle, because the lock was released after the search.
                    if (WindowRec* c = find(control)) c->pressed = true, markPaint(c, false);
                    drag = Drag{Drag::Kind::Control, control, target, p};
                }
            } else {
                const auto hit =
                    static_cast<HitTest>(sendMessage(target, Message{Msg::NcHitTest, 0, packPoint(screen)}));
                const Point c0 = clientToScreen(target, {0, 0});
                const intptr_t local = packPoint({screen.x - c0.x, screen.y - c0.y});
                if (hit == HitTest::Client) {
                    // With no press held, moves and releases over the client area are still
                    // delivered. Only a button press starts a hold, which then sends later events
                    // to this window.
                    sendMessage(target, Message{action == MouseAction::Down ? Msg::LButtonDown
                                                 : action == MouseAction::Up ? Msg::LButtonUp
                                                                             : Msg::MouseMove,
                                                0, local});
                    if (action == MouseAction::Down) drag = Drag{Drag::Kind::Client, target, target, p};
                } else if (action == MouseAction::Down && hit == HitTest::Caption) {
                    // The window's rectangle is recorded now because later moves are measured from
                    // it.
                    drag = Drag{Drag::Kind::Caption, target, target, p, windowRect(target),
                                Point{rootRect.left, rootRect.top}};
                } else if (action == MouseAction::Down && hit == HitTest::Close) {
                    drag = Drag{Drag::Kind::Close, target, target, p};
                }
            }
        }
    }
    std::lock_guard<std::mutex> lk(g_dragMutex);
    g_drags[root] = drag;
}

}  // namespace detail
}  // namespace pui
