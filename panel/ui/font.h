#pragma once
// Fonts of the window layer: one built-in bitmap font (font_data.h) in two
// pixel sizes, 12 and 20. A font request picks the nearer size; weight 700
// and above draws every glyph twice, one pixel apart (simulated bold, as
// GDI does for a face without a bold style). The face name is kept for the
// caller but does not change the glyphs: Latin comes from DejaVu Sans,
// Chinese from WenQuanYi Micro Hei. Text is UTF-8; a character the font
// lacks is drawn as an empty box.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "panel/ui/api.h"

PUI_API_BEGIN
namespace pui {

namespace detail {
struct FontData;
}

class Font {
public:
    // height < 0: character (em) height in pixels; > 0: cell height; 0: 12.
    Font(int height, int weight, std::string face);
    int cellHeight() const;
    int ascent() const;
    int averageWidth() const;
    int weight() const { return weight_; }
    const std::string& face() const { return face_; }
    // Width of one line of text in pixels.
    int textWidth(std::string_view utf8) const;
    // Calls plot(x, y) for every set pixel of the text with its cell's
    // top-left at (x, y).
    void draw(std::string_view utf8, int x, int y, const std::function<void(int, int)>& plot) const;

private:
    const detail::FontData* data_;
    int weight_;
    std::string face_;
};

using FontRef = std::shared_ptr<const Font>;

FontRef createFont(int height, int weight, const std::string& face);
// The character height of a point size on the screen: -(points * dpi / 72).
int fontHeightForPoints(int points);

}  // namespace pui
PUI_API_END
