#pragma once
// Device contexts over 32-bit pixel surfaces: the drawing half of the panel
// window layer.
//
// What it implements
// - `ColorRef`: a colour as 0x00BBGGRR (red in the low byte), built by rgb().
// - `Surface`: a width x height array of ColorRef, rows top to bottom. A
//   `Bitmap` is a shared surface; a memory device context draws on the bitmap
//   selected into it and keeps it alive while it is selected.
// - `Dc`: a device context. Memory contexts come from createCompatibleDc();
//   window contexts come from getDc()/getWindowDc()/beginPaint() in
//   window.h and draw straight into the window's pixels (there is no screen:
//   every window is a surface that hostCapture() in host_view.h reads).
//   Every operation clips to the context's surface (and for window contexts
//   to the window), so no call writes outside a pixel array.
// - Drawing: setPixel/getPixel, fillRect with a solid colour, transparentBlt
//   (copies a rectangle, stretching by nearest pixel, and skips every source
//   pixel that equals the key colour), bitBlt, and single-line text through
//   the layer's own bitmap font (text.h).
//
// What it does not implement
// - Pens, brushes as objects, palettes, raster operations other than copy and
//   transparent copy, world transforms, clipping regions set by the caller.
//   Bitmaps are always 32 bits per pixel, so "compatible" is always true.
//
// Threads: a memory context belongs to one thread at a time (the caller keeps
// it that way; the panel's canvas is written by its worker only). Window
// contexts may be used from any thread; each call locks the window system
// for its duration.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panel/ui/font.h"
#include "panel/ui/geometry.h"

#include "panel/ui/api.h"

PUI_API_BEGIN
namespace pui {

using ColorRef = uint32_t;

constexpr ColorRef rgb(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
}
constexpr unsigned redOf(ColorRef c) { return c & 0xFF; }
constexpr unsigned greenOf(ColorRef c) { return c >> 8 & 0xFF; }
constexpr unsigned blueOf(ColorRef c) { return c >> 16 & 0xFF; }

// getPixel's answer for a point outside the surface (CLR_INVALID).
constexpr ColorRef kInvalidColour = 0xFFFFFFFF;

// Each surface carries a generation, new whenever its pixels may have
// changed (every writable row handed out), unique across all surfaces: a
// reader that saw a generation knows the pixels it saw are still there, and
// rowChangedSince() tells it which rows may have changed since.
class Surface {
public:
    Surface(int width, int height, ColorRef fill = 0);
    int width() const { return width_; }
    int height() const { return height_; }
    ColorRef* row(int y) {
        written_ = true;
        rowStamps_[static_cast<size_t>(y)] = generation_;
        return &pixels_[static_cast<size_t>(y) * width_];
    }
    const ColorRef* row(int y) const { return &pixels_[static_cast<size_t>(y) * width_]; }
    // kInvalidColour outside.
    ColorRef pixel(int x, int y) const;
    Rect bounds() const { return {0, 0, width_, height_}; }
    uint64_t generation() const;
    // Whether row y was handed out writable since a reader was handed
    // `seen`, a generation of this surface.
    bool rowChangedSince(int y, uint64_t seen) const { return rowStamps_[static_cast<size_t>(y)] >= seen; }

    // The last copy onto this surface (transparentBlt, bitBlt): a copy of
    // the same pixels to the same place over what that copy left is skipped,
    // also when the source was drawn again with the same pixels.
    struct LastCopy {
        uint64_t fromGeneration = 0;
        uint64_t generationAfter = 0;
        Rect dest, clip, src;
        bool keyed = false;
        ColorRef key = 0;
        std::vector<ColorRef> fromPixels;  // the source rows read, one after another
    };
    LastCopy lastCopy;

private:
    static uint64_t nextGeneration();
    int width_;
    int height_;
    std::vector<ColorRef> pixels_;
    mutable uint64_t generation_;
    mutable bool written_ = false;  // since generation_ was handed out
    // Per row: generation_ when the row was last handed out writable. A row
    // written after a reader got generation G carries G or a later one; one
    // written before carries an earlier one.
    std::vector<uint64_t> rowStamps_;
};

using Bitmap = std::shared_ptr<Surface>;

// A window shape: a mask over its bounds (window pixels).
class Region {
public:
    Region(const Rect& bounds, std::vector<uint8_t> mask) : bounds_(bounds), mask_(std::move(mask)) {}
    bool contains(int x, int y) const;
    // The mask of row y (1 inside, one byte per column of bounds()); null
    // for a row outside.
    const uint8_t* maskRow(int y) const;
    const Rect& bounds() const { return bounds_; }

private:
    Rect bounds_;
    std::vector<uint8_t> mask_;  // one byte per pixel of bounds_, 1 inside
};
using RegionRef = std::shared_ptr<const Region>;

// The rectangle (left, top)-(right, bottom) with corners rounded by
// ellipses of width x height (a pixel is inside when its centre is).
RegionRef createRoundRectRegion(int left, int top, int right, int bottom, int width, int height);

enum class BkMode { Transparent, Opaque };

class Dc {
public:
    Dc() = default;  // no context: every drawing call does nothing
    Dc(Dc&& other) noexcept;
    Dc& operator=(Dc&& other) noexcept;
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;
    ~Dc();  // releases a window context, deletes a memory context

    explicit operator bool() const { return kind_ != Kind::None; }

    // Memory contexts: draw on `bitmap` from now on; returns the bitmap that
    // was selected before (null at first). A memory context without a bitmap
    // draws nothing.
    Bitmap selectBitmap(Bitmap bitmap);
    const Bitmap& bitmap() const { return bitmap_; }

    void setPixel(int x, int y, ColorRef colour);
    ColorRef getPixel(int x, int y) const;
    void fillRect(const Rect& rect, ColorRef colour);
    // Copies src's (xs, ys, ws, hs) onto (xd, yd, wd, hd) of this context,
    // stretching by nearest pixel, skipping source pixels equal to `key`.
    // False (nothing drawn) when a size is not positive, a context is empty
    // or the source rectangle is not inside the source surface.
    bool transparentBlt(int xd, int yd, int wd, int hd, const Dc& src, int xs, int ys, int ws, int hs,
                        ColorRef key);
    // Plain copy of src's (xs, ys) w x h onto (xd, yd); false as above.
    bool bitBlt(int xd, int yd, int w, int h, const Dc& src, int xs, int ys);

    // Single-line text: the font (null: the 12-pixel default), colours and
    // background mode; textOut draws with the text cell's top-left at
    // (x, y), filling the cell with the background colour when opaque.
    FontRef selectFont(FontRef font);
    const FontRef& font() const;
    void setTextColour(ColorRef c) { textColour_ = c; }
    void setBkColour(ColorRef c) { bkColour_ = c; }
    void setBkMode(BkMode m) { bkMode_ = m; }
    void textOut(int x, int y, const std::string& utf8);
    // Width and cell height of one line of text in the selected font.
    Point textExtent(const std::string& utf8) const;

private:
    friend Dc createCompatibleDc(const Dc&);
    friend class WindowDcAccess;
    enum class Kind { None, Memory, Window };
    // Runs fn(surface, origin, clip) with this context's surface locked;
    // origin is where the context's (0, 0) lies on the surface, clip what it
    // may touch (in surface pixels). Not run when there is nothing to draw on.
    // `draws` is false for a read.
    template <class Fn>
    void withSurface(Fn&& fn, bool draws = true) const;
    void release();

    Kind kind_ = Kind::None;
    Bitmap bitmap_;
    uint32_t window_ = 0;
    bool clientArea_ = true;
    ColorRef textColour_ = 0;
    ColorRef bkColour_ = rgb(255, 255, 255);
    BkMode bkMode_ = BkMode::Opaque;
    FontRef font_;
};

// The screen's logical pixels per inch: 96 until set. There is no screen,
// so the host or a test chooses it.
int screenDpi();
void setScreenDpi(int dpi);

// A memory context (like = any context or none; all surfaces are 32-bit).
Dc createCompatibleDc(const Dc& like);
// A width x height bitmap, black, for selecting into a memory context.
Bitmap createCompatibleBitmap(const Dc& like, int width, int height);

}  // namespace pui
PUI_API_END
