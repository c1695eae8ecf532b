/*
 * Draws pixels, rectangles, text and bitmap copies in software, and builds rounded clip masks.
 * Drawing calls reach their target through Dc::withSurface, which supplies a surface, an origin
 * and a clip rectangle for either a selected bitmap or a window. Both blits meet in
 * WindowDcAccess::copy and copyPixels, which remembers the last copy in the destination surface so
 * that a repeated one touches just the changed rows. That shortcut rests on the surfaces'
 * generation numbers.
 */
#include "panel/ui/gdi.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "panel/ui/window_internal.h"

namespace pui {

namespace {
// Read when a point size is converted; fonts that exist already keep their size after a change.
std::atomic<int> g_screenDpi{96};
}  // namespace

int screenDpi() { return g_screenDpi.load(std::memory_order_relaxed); }
void setScreenDpi(int dpi) { g_screenDpi.store(dpi, std::memory_order_relaxed); }

Surface::Surface(int width, int height, ColorRef fill)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      pixels_(static_cast<size_t>(width_) * height_, fill),
      generation_(nextGeneration()),
      rowStamps_(static_cast<size_t>(height_), 0) {}

uint64_t Surface::generation() const {
    // Writes leave a flag, and the new number is drawn when someone asks. Many writes between two
    // calls therefore cost one number, and two calls without a write between them agree.
    if (written_) {
        written_ = false;
        generation_ = nextGeneration();
    }
    return generation_;
}

uint64_t Surface::nextGeneration() {
    // One counter for all surfaces, so no two of them share a number: an equal generation means
    // the same surface with the same content.
    static std::atomic<uint64_t> g_generation{0};
    return g_generation.fetch_add(1, std::memory_order_relaxed) + 1;
}

ColorRef Surface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kInvalidColour;
    return row(y)[x];
}

Dc::Dc(Dc&& other) noexcept { *this = std::move(other); }

Dc& Dc::operator=(Dc&& other) noexcept {
    // Without this test a self-move would release its own bitmap.
    if (this != &other) {
        release();
        kind_ = other.kind_;
        bitmap_ = std::move(other.bitmap_);
        textColour_ = other.textColour_;
        bkColour_ = other.bkColour_;
        bkMode_ = other.bkMode_;
        font_ = std::move(other.font_);
        window_ = other.window_;
        clientArea_ = other.clientArea_;
        // The source is left as an empty context, on which drawing does nothing.
        other.kind_ = Kind::None;
        other.window_ = 0;
    }
    return *this;
}

Dc::~Dc() { release(); }

void Dc::release() {
    // Drops the target; font, colours and background mode stay as they are.
    bitmap_.reset();
    kind_ = Kind::None;
    window_ = 0;
}

// fn adds the origin to its own coordinates and must stay inside the clip, which is in surface
// pixels. It does not run for an empty context or a memory context without a bitmap, so callers
// that need a result set a default first. draws is false for calls that just read.
template <class Fn>
void Dc::withSurface(Fn&& fn, bool draws) const {
    if (kind_ == Kind::Memory && bitmap_) fn(*bitmap_, Point{0, 0}, bitmap_->bounds());
    if (kind_ == Kind::Window) detail::withWindowSurface(window_, clientArea_, draws, fn);
}

Bitmap Dc::selectBitmap(Bitmap bitmap) {
    // Other kinds of context keep their target and return null. For a memory context the previous
    // bitmap is returned, so the caller can put it back.
    if (kind_ != Kind::Memory) return nullptr;
    Bitmap old = std::move(bitmap_);
    bitmap_ = std::move(bitmap);
    return old;
}

void Dc::setPixel(int x, int y, ColorRef colour) {
    withSurface([&](Surface& s, Point o, const Rect& clip) {
        const Point p{x + o.x, y + o.y};
        if (clip.contains(p)) s.row(p.y)[p.x] = colour;
    });
}

ColorRef Dc::getPixel(int x, int y) const {
    ColorRef c = kInvalidColour;
    withSurface([&](const Surface& s, Point o, const Rect& clip) {
        const Point p{x + o.x, y + o.y};
        if (clip.contains(p)) c = s.row(p.y)[p.x];
    }, false);
    return c;
}

void Dc::fillRect(const Rect& rect, ColorRef colour) {
    withSurface([&](Surface& s, Point o, const Rect& clip) {
        // Clipped once here, so the loops need no test per pixel.
        const Rect r = rect.offset(o.x, o.y).intersect(clip);
        for (int y = r.top; y < r.bottom; ++y) {
            ColorRef* row = s.row(y);
            for (int x = r.left; x < r.right; ++x) row[x] = colour;
        }
    });
}

namespace {

// Copies the source rectangle (inside `from`) onto `dest` of `to`, both in
// surface pixels, clipped to `clip`; nearest-pixel stretch; `key` (when set)
// is skipped. The source is read from a snapshot when both are one surface.
// A copy at 1:1 scale copies rows. A copy that repeats the last one onto `to`
// (same place, nothing drawn over it since) writes only the rows whose source
// pixels differ from the ones copied last, looking only at source rows drawn
// since: what `to` holds of the other rows is what a full copy would leave.
void copyRow(ColorRef* out, const ColorRef* in, const Rect& d, const Rect& dest, const Rect& src, const ColorRef* key) {
    // 64-bit, because the stretch below multiplies a column by the source width.
    const int64_t wd = dest.width(), ws = src.width();
    if (wd == ws) {
        // Skips the source columns whose destination was clipped away: with dest.left at -5 and
        // d.left at 0, reading starts 5 pixels into the source. __restrict holds because
        // copyPixels passes a snapshot when both sides are one surface.
        const ColorRef* __restrict first = in + src.left + (d.left - dest.left);
        if (!key) {
            std::copy(first, first + d.width(), out + d.left);
            return;
        }
        // A select by mask rather than a skipped store, so the compiler can
        // do it several pixels at a time.
        ColorRef* __restrict to = out + d.left;
        const ColorRef k = *key;
        const int n = d.width();
        for (int x = 0; x < n; ++x) {
            // All bits set where the pixel differs from the key, 0 where it equals it; a key pixel
            // thus writes back what the destination already has.
            const ColorRef taken = 0u - static_cast<ColorRef>(first[x] != k);
            to[x] = (first[x] & taken) | (to[x] & ~taken);
        }
        return;
    }
    for (int x = d.left; x < d.right; ++x) {
        // From 10 source columns to 20 destination columns, column 7 reads source column 3.
        const ColorRef c = in[src.left + static_cast<int>((x - dest.left) * ws / wd)];
        if (key && c == *key) continue;
        out[x] = c;
    }
}

void copyPixels(Surface& to, const Rect& dest, const Rect& clip, const Surface& from, const Rect& src,
                const ColorRef* key) {
    const Rect d = dest.intersect(clip);
    if (d.empty()) return;
    const bool same = &to == &from;
    const int64_t hd = dest.height(), hs = src.height();
    const int ws = src.width();
    const auto sourceRow = [&](int y) { return src.top + static_cast<int>((y - dest.top) * hs / hd); };
    Surface::LastCopy& prev = to.lastCopy;
    // The shortcut needs a destination untouched since the last copy and the same rectangles, clip
    // and key. Any difference could leave pixels that a full copy would have replaced.
    if (!same && prev.generationAfter == to.generation() && prev.dest == dest && prev.clip == clip &&
        prev.src == src && prev.keyed == (key != nullptr) && prev.key == (key ? *key : 0)) {
        if (prev.fromGeneration == from.generation()) return;
        for (int y = d.top; y < d.bottom; ++y) {
            const int sy = sourceRow(y);
            if (!from.rowChangedSince(sy, prev.fromGeneration)) continue;
            const ColorRef* in = from.row(sy);
            // fromPixels holds one source row of ws pixels per destination row, counted from
            // d.top, so a stretched copy stores a repeated source row once for each row it fills.
            const auto copied = prev.fromPixels.begin() + static_cast<std::ptrdiff_t>(y - d.top) * ws;
            if (std::equal(in + src.left, in + src.left + ws, copied)) continue;
            copyRow(to.row(y), in, d, dest, src, key);
            std::copy(in + src.left, in + src.left + ws, copied);
        }
        // Both numbers are taken after the writes; an earlier one for the destination would make
        // this copy's own writes look like foreign drawing next time.
        prev.fromGeneration = from.generation();
        prev.generationAfter = to.generation();
        return;
    }
    std::vector<std::vector<ColorRef>> rows;
    // On one surface a row written early may be the source of a later one, so all source rows are
    // saved before the first write.
    if (same) {
        for (int y = d.top; y < d.bottom; ++y) {
            const int sy = sourceRow(y);
            rows.emplace_back(from.row(sy), from.row(sy) + from.width());
        }
    }
    for (int y = d.top; y < d.bottom; ++y)
        copyRow(to.row(y), same ? rows[y - d.top].data() : from.row(sourceRow(y)), d, dest, src, key);
    if (!same) {
        prev.fromGeneration = from.generation();
        prev.generationAfter = to.generation();
        prev.dest = dest;
        prev.clip = clip;
        prev.src = src;
        prev.keyed = key != nullptr;
        prev.key = key ? *key : 0;
        prev.fromPixels.clear();
        // Remembers the source pixels rather than the result, since with a key or a stretch the
        // result does not show what was read.
        for (int y = d.top; y < d.bottom; ++y) {
            const ColorRef* in = from.row(sourceRow(y)) + src.left;
            prev.fromPixels.insert(prev.fromPixels.end(), in, in + ws);
        }
    }
}

}  // namespace

class WindowDcAccess {
public:
    static Dc windowDc(uint32_t window, bool client) {
        Dc dc;
        // Stores the window's number, not its surface; withSurface asks for the surface at each
        // drawing call.
        dc.kind_ = Dc::Kind::Window;
        dc.window_ = window;
        dc.clientArea_ = client;
        return dc;
    }

public:
    // A window source is copied out first so that two contexts never hold
    // the window system at once.
    static bool copy(const Dc& to, int xd, int yd, int wd, int hd, const Dc& src, int xs, int ys, int ws, int hs,
                     const ColorRef* key) {
        if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0 || !to || !src) return false;
        const Rect dest{xd, yd, xd + wd, yd + hd};
        const Rect from{xs, ys, xs + ws, ys + hs};
        if (src.kind_ == Dc::Kind::Memory) {
            // The source must lie wholly inside the bitmap. copyPixels does not check source
            // bounds, and on failure the destination is left untouched.
            if (!src.bitmap_ || from.intersect(src.bitmap_->bounds()) != from) return false;
            to.withSurface([&](Surface& s, Point o, const Rect& clip) {
                copyPixels(s, dest.offset(o.x, o.y), clip, *src.bitmap_, from, key);
            });
            return true;
        }
        bool inside = false;
        Surface part(ws, hs);
        src.withSurface([&](const Surface& s, Point o, const Rect& clip) {
            const Rect r = from.offset(o.x, o.y);
            // Leaves inside false, so a source reaching beyond the window's clip fails as a whole
            // instead of copying a part.
            if (r.intersect(clip) != r) return;
            inside = true;
            for (int y = 0; y < hs; ++y) {
                const ColorRef* in = s.row(r.top + y) + r.left;
                std::copy(in, in + ws, part.row(y));
            }
        }, false);
        if (!inside) return false;
        to.withSurface([&](Surface& s, Point o, const Rect& clip) {
            copyPixels(s, dest.offset(o.x, o.y), clip, part, part.bounds(), key);
        });
        return true;
    }
};

Dc detail::makeWindowDc(uint32_t w, bool client) { return WindowDcAccess::windowDc(w, client); }

bool Dc::transparentBlt(int xd, int yd, int wd, int hd, const Dc& src, int xs, int ys, int ws, int hs,
                        ColorRef key) {
    return WindowDcAccess::copy(*this, xd, yd, wd, hd, src, xs, ys, ws, hs, &key);
}

bool Dc::bitBlt(int xd, int yd, int w, int h, const Dc& src, int xs, int ys) {
    // Equal sizes on both sides, which leads to the row copy without stretching.
    return WindowDcAccess::copy(*this, xd, yd, w, h, src, xs, ys, w, h, nullptr);
}

FontRef Dc::selectFont(FontRef font) {
    // Hands back the previous font for the caller to restore. Selecting null returns to the
    // fallback of font().
    std::swap(font, font_);
    return font;
}

const FontRef& Dc::font() const {
    // Built on first use and shared by all contexts; height 0 selects the 12 pixel size.
    static const FontRef fallback = createFont(0, 400, "");
    return font_ ? font_ : fallback;
}

void Dc::textOut(int x, int y, const std::string& utf8) {
    const FontRef& f = font();
    withSurface([&](Surface& s, Point o, const Rect& clip) {
        // The background covers the whole text cell and must come before the glyphs, which would
        // otherwise be painted over. It is clipped as a rectangle, while glyph pixels are tested
        // one by one.
        if (bkMode_ == BkMode::Opaque) {
            const Rect cell = Rect{x, y, x + f->textWidth(utf8), y + f->cellHeight()}.offset(o.x, o.y).intersect(clip);
            for (int yy = cell.top; yy < cell.bottom; ++yy)
                for (int xx = cell.left; xx < cell.right; ++xx) s.row(yy)[xx] = bkColour_;
        }
        f->draw(utf8, x + o.x, y + o.y, [&](int px, int py) {
            if (clip.contains({px, py})) s.row(py)[px] = textColour_;
        });
    });
}

Point Dc::textExtent(const std::string& utf8) const { return {font()->textWidth(utf8), font()->cellHeight()}; }

bool Region::contains(int x, int y) const {
    // The mask covers just the bounds, so the index below is valid only after this test.
    if (!bounds_.contains({x, y})) return false;
    return mask_[static_cast<size_t>(y - bounds_.top) * bounds_.width() + (x - bounds_.left)] != 0;
}

const uint8_t* Region::maskRow(int y) const {
    // The returned row starts at bounds_.left, so callers index it with x - bounds_.left. An empty
    // region gives null for every y.
    if (y < bounds_.top || y >= bounds_.bottom) return nullptr;
    return &mask_[static_cast<size_t>(y - bounds_.top) * bounds_.width()];
}

RegionRef createRoundRectRegion(int left, int top, int right, int bottom, int width, int height) {
    const Rect b{left, top, right, bottom};
    if (b.empty()) return std::make_shared<const Region>(Rect{}, std::vector<uint8_t>{});
    // width and height are the full axes of the corner ellipse, halved here to radii and limited
    // to the rectangle, so that opposite corners cannot overlap.
    const double rx = std::min(width, b.width()) / 2.0, ry = std::min(height, b.height()) / 2.0;
    std::vector<uint8_t> mask(static_cast<size_t>(b.width()) * b.height(), 1);
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            // Distance into the nearest corner's ellipse, from its centre.
            const double cx = x + 0.5 < rx ? rx : (x + 0.5 > b.width() - rx ? b.width() - rx : x + 0.5);
            const double cy = y + 0.5 < ry ? ry : (y + 0.5 > b.height() - ry ? b.height() - ry : y + 0.5);
            // A zero radius means square corners, and it must not reach the division.
            if (rx <= 0 || ry <= 0) continue;
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            // Tested at pixel centres. With radii of 10, pixel (0, 0) gives 0.95² + 0.95² = 1.805
            // and is cut, while (2, 3) gives 0.75² + 0.65² = 0.985 and stays. Between the corners
            // an offset is 0, so straight edges remain whole.
            if (dx * dx + dy * dy > 1.0) mask[static_cast<size_t>(y) * b.width() + x] = 0;
        }
    }
    return std::make_shared<const Region>(b, std::move(mask));
}

Dc createCompatibleDc(const Dc&) {
    // Has no bitmap yet; drawing has no effect until selectBitmap supplies one.
    Dc dc;
    dc.kind_ = Dc::Kind::Memory;
    return dc;
}

Bitmap createCompatibleBitmap(const Dc&, int width, int height) {
    // Null instead of an empty bitmap, so callers must check before they use the result.
    if (width <= 0 || height <= 0) return nullptr;
    return std::make_shared<Surface>(width, height, rgb(0, 0, 0));
}

}  // namespace pui
