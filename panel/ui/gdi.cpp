#include "panel/ui/gdi.h"

#include <algorithm>
#include <atomic>

namespace pui {

namespace {
std::atomic<int> g_screenDpi{96};
}  // namespace

int screenDpi() { return g_screenDpi.load(std::memory_order_relaxed); }
void setScreenDpi(int dpi) { g_screenDpi.store(dpi, std::memory_order_relaxed); }

Surface::Surface(int width, int height, ColorRef fill)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      pixels_(static_cast<size_t>(width_) * height_, fill) {}

ColorRef Surface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kInvalidColour;
    return row(y)[x];
}

Dc::Dc(Dc&& other) noexcept { *this = std::move(other); }

Dc& Dc::operator=(Dc&& other) noexcept {
    if (this != &other) {
        release();
        kind_ = other.kind_;
        bitmap_ = std::move(other.bitmap_);
        window_ = other.window_;
        clientArea_ = other.clientArea_;
        other.kind_ = Kind::None;
        other.window_ = 0;
    }
    return *this;
}

Dc::~Dc() { release(); }

void Dc::release() {
    bitmap_.reset();
    kind_ = Kind::None;
    window_ = 0;
}

template <class Fn>
void Dc::withSurface(Fn&& fn) const {
    if (kind_ == Kind::Memory && bitmap_) fn(*bitmap_, Point{0, 0}, bitmap_->bounds());
}

Bitmap Dc::selectBitmap(Bitmap bitmap) {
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
    withSurface([&](Surface& s, Point o, const Rect& clip) {
        const Point p{x + o.x, y + o.y};
        if (clip.contains(p)) c = s.row(p.y)[p.x];
    });
    return c;
}

void Dc::fillRect(const Rect& rect, ColorRef colour) {
    withSurface([&](Surface& s, Point o, const Rect& clip) {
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
void copyPixels(Surface& to, const Rect& dest, const Rect& clip, const Surface& from, const Rect& src,
                const ColorRef* key) {
    const Rect d = dest.intersect(clip);
    if (d.empty()) return;
    const int64_t wd = dest.width(), hd = dest.height(), ws = src.width(), hs = src.height();
    std::vector<ColorRef> line(static_cast<size_t>(d.width()));
    std::vector<std::vector<ColorRef>> rows;
    const bool same = &to == &from;
    if (same) {
        for (int y = d.top; y < d.bottom; ++y) {
            const int sy = src.top + static_cast<int>((y - dest.top) * hs / hd);
            rows.emplace_back(from.row(sy), from.row(sy) + from.width());
        }
    }
    for (int y = d.top; y < d.bottom; ++y) {
        const int sy = src.top + static_cast<int>((y - dest.top) * hs / hd);
        const ColorRef* in = same ? rows[y - d.top].data() : from.row(sy);
        ColorRef* out = to.row(y);
        for (int x = d.left; x < d.right; ++x) {
            const ColorRef c = in[src.left + static_cast<int>((x - dest.left) * ws / wd)];
            if (key && c == *key) continue;
            out[x] = c;
        }
    }
}

}  // namespace

class WindowDcAccess {
public:
    // A window source is copied out first so that two contexts never hold
    // the window system at once.
    static bool copy(const Dc& to, int xd, int yd, int wd, int hd, const Dc& src, int xs, int ys, int ws, int hs,
                     const ColorRef* key) {
        if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0 || !to || !src) return false;
        const Rect dest{xd, yd, xd + wd, yd + hd};
        const Rect from{xs, ys, xs + ws, ys + hs};
        if (src.kind_ == Dc::Kind::Memory) {
            if (!src.bitmap_ || from.intersect(src.bitmap_->bounds()) != from) return false;
            to.withSurface([&](Surface& s, Point o, const Rect& clip) {
                copyPixels(s, dest.offset(o.x, o.y), clip, *src.bitmap_, from, key);
            });
            return true;
        }
        bool inside = false;
        Surface part(ws, hs);
        src.withSurface([&](Surface& s, Point o, const Rect& clip) {
            const Rect r = from.offset(o.x, o.y);
            if (r.intersect(clip) != r) return;
            inside = true;
            for (int y = 0; y < hs; ++y) {
                const ColorRef* in = s.row(r.top + y) + r.left;
                std::copy(in, in + ws, part.row(y));
            }
        });
        if (!inside) return false;
        to.withSurface([&](Surface& s, Point o, const Rect& clip) {
            copyPixels(s, dest.offset(o.x, o.y), clip, part, part.bounds(), key);
        });
        return true;
    }
};

bool Dc::transparentBlt(int xd, int yd, int wd, int hd, const Dc& src, int xs, int ys, int ws, int hs,
                        ColorRef key) {
    return WindowDcAccess::copy(*this, xd, yd, wd, hd, src, xs, ys, ws, hs, &key);
}

bool Dc::bitBlt(int xd, int yd, int w, int h, const Dc& src, int xs, int ys) {
    return WindowDcAccess::copy(*this, xd, yd, w, h, src, xs, ys, w, h, nullptr);
}

int Dc::logPixelsX() const { return screenDpi(); }

Dc createCompatibleDc(const Dc&) {
    Dc dc;
    dc.kind_ = Dc::Kind::Memory;
    return dc;
}

Bitmap createCompatibleBitmap(const Dc&, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return std::make_shared<Surface>(width, height, rgb(0, 0, 0));
}

}  // namespace pui
