// The configuration file's rows and what is done with them: the key table,
// numbers read in the C locale, a value applied to its setting by its rule,
// and the load, save and reset that walk the table.
// Sections: the key table, numbers, a value applied by its rule, lines and
// texts, defaults and number text, load, save, reset and key defaults,
// reading the file.
#include "app/settings/config_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <variant>
#include <vector>

#include <locale.h>

#include "app/sources/device_ids.h"
#include "common/log.h"
#include "common/user_file.h"

namespace {

// ---- the key table ----

using S = Settings;
using Member = std::variant<std::monostate, Rgba S::*, float S::*, double S::*, int S::*, bool S::*,
                            std::string S::*>;

// A rule acts only where the apply function of the member's type looks for it: Clamp on int, float
// and double rows, OutsideDefault, OutsideIgnored and FontIndex on int rows, OneLine and RidenId
// on texts, ObsVisible on flags. Given to a row of another type it has no effect and the value is
// stored as read.
enum class Load {
    Plain,
    Clamp,           // below lo gives lo, above hi gives hi
    OutsideDefault,  // outside lo..hi gives the default
    OutsideIgnored,  // outside lo..hi: the setting keeps its value
    FontIndex,       // outside 0..fontCount-1 gives 0
    OneLine,         // sanitizeConfigOneLineValue
    RidenId,         // an RD60xx id is taken, empty clears, anything else is ignored
    ObsHidden,       // obsMode = value
    ObsVisible,      // obsMode = !value
    MenuVisible,     // not a setting: read for the geometry on load
};

// Which text configText writes for a row. The four Geom values also tell applyConfigText which
// geometry rows the file had, so a row that loses its Geom value is no longer noted as seen.
enum class Save { Plain, NonEmpty, ObsHidden, ObsVisible, MenuVisible, GeomX, GeomY, GeomW, GeomH };

constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest window width and height a load takes; a smaller one gives
// the default.
constexpr int kMinStoredWindowSide = 100;

// One row of the file. The functions below each return a changed copy, so calls can be chained and
// the whole table stays a constant expression.
struct ConfigKey {
    const char* key;
    Member member;
    const char* defaultText;  // as the file writes it; nullptr for a row that is no setting
    Load load = Load::Plain;
    double lo = -kInf, hi = kInf;
    Save save = Save::Plain;
    bool reset = false;  // restored by "Reset Defaults"
    bool alpha = false;  // a colour with its alpha written

    // A limit left out is an infinity, so `rule(Load::Clamp, 0)` bounds a value from below only.
    constexpr ConfigKey rule(Load l, double low = -kInf, double high = kInf) const {
        ConfigKey k = *this;
        k.load = l;
        k.lo = low;
        k.hi = high;
        return k;
    }
    constexpr ConfigKey written(Save s) const {
        ConfigKey k = *this;
        k.save = s;
        return k;
    }
    constexpr ConfigKey resets() const {
        ConfigKey k = *this;
        k.reset = true;
        return k;
    }
    constexpr ConfigKey withAlpha() const {
        ConfigKey k = *this;
        k.alpha = true;
        return k;
    }
};

constexpr ConfigKey key(const char* name, Member m, const char* def) { return ConfigKey{name, m, def}; }

// Every key in the order saveConfig writes it.
constexpr ConfigKey kConfigKeys[] = {
    key("measurement_color", &S::measurement_color, "1,0.6,0").resets(),
    key("graph_line_color", &S::graph_line_color, "0.46332,0.423249,0.363143").resets(),
    key("continuity_color", &S::continuity_color, "1,0,0").resets(),
    key("open_color", &S::open_color, "1,0.6,0").resets(),
    key("mode_text_color", &S::mode_text_color, "1,1,1").resets(),
    key("background_color", &S::background_color, "0.114,0.114,0.125").resets(),
    key("measurement_border_color", &S::measurement_border_color, "1,0.6,0").resets(),
    key("graph_border_color", &S::graph_border_color, "1,0.6,0").resets(),
    key("measurement_font_scale", &S::measurement_font_scale, "13.3").resets(),
    key("mode_font_scale", &S::mode_font_scale, "5").resets(),
    key("split_ratio", &S::split_ratio, "0.614673").rule(Load::Clamp, 0.2, 0.8).resets(),
    key("show_graph", &S::show_graph, "1"),
    key("graph_resizes", &S::graph_resizes, "0").resets(),
    key("menu_column_hidden", &S::obsMode, "0").rule(Load::ObsHidden).written(Save::ObsHidden),
    key("start_in_obs_mode", &S::startInObsMode, "0"),
    key("controls_column_visible", &S::obsMode, "1").rule(Load::ObsVisible).written(Save::ObsVisible),
    key("readout_offset_x", &S::readout_offset_x, "0").resets(),
    key("readout_offset_y", &S::readout_offset_y, "0").resets(),
    key("measurement_border_thickness", &S::measurement_border_thickness, "8").resets(),
    key("graph_border_thickness", &S::graph_border_thickness, "8").resets(),
    key("decimal_places", &S::decimal_places, "2").rule(Load::Clamp, 2, 4).resets(),
    key("ohms_threshold_enabled", &S::ohms_threshold_enabled, "0").resets(),
    key("ohms_threshold", &S::ohms_threshold, "50").resets(),
    key("ohms_threshold_color", &S::ohms_threshold_color, "1,0.6,0").resets(),
    key("graph_scale_right", &S::graph_scale_right, "1").resets(),
    key("graph_line_thickness", &S::graph_line_thickness, "3").rule(Load::Clamp, 0.5, 12).resets(),
    key("graph_bg_opacity", &S::graph_bg_opacity, "0.5").rule(Load::Clamp, 0, 1).resets(),
    key("mode_text_offset_x", &S::mode_text_offset_x, "0").resets(),
    key("mode_text_offset_y", &S::mode_text_offset_y, "0").resets(),
    key("selected_font_idx", &S::selected_font_idx, "0").rule(Load::FontIndex).resets(),
    key("selected_font_path", &S::selected_font_path, "").resets(),
    key("readout_fixed_width", &S::readout_fixed_width, "0").resets(),
    key("bg_transparent", &S::bg_transparent, "0").resets(),
    key("bg_opacity", &S::bg_opacity, "1").rule(Load::Clamp, 0, 1).resets(),
    key("csv_save_path", &S::csvSavePath, ""),
    key("csv_sample_interval_value", &S::csvIntervalValue, "0").rule(Load::Clamp, 0),
    key("csv_sample_interval_unit", &S::csvIntervalUnit, "2").rule(Load::OutsideDefault, 0, 4),
    key("window_pos_x", &S::windowX, "-1").written(Save::GeomX),
    key("window_pos_y", &S::windowY, "-1").written(Save::GeomY),
    key("last_serial_port", &S::lastSerialPort, "").rule(Load::OneLine).written(Save::NonEmpty),
    key("window_width", &S::windowWidth, "1536")
        .rule(Load::OutsideDefault, kMinStoredWindowSide, INT_MAX)
        .written(Save::GeomW),
    key("window_height", &S::windowHeight, "864")
        .rule(Load::OutsideDefault, kMinStoredWindowSide, INT_MAX)
        .written(Save::GeomH),
    key("window_saved_with_menu_visible", std::monostate{}, nullptr)
        .rule(Load::MenuVisible)
        .written(Save::MenuVisible),
    key("graph_source", &S::graph_source, "0").rule(Load::OutsideIgnored, 0, 3).resets(),
    key("psu_show_voltage", &S::psu_show_voltage, "1").resets(),
    key("psu_show_current", &S::psu_show_current, "1").resets(),
    key("psu_show_power", &S::psu_show_power, "1").resets(),
    key("psu_section_visible", &S::psu_section_visible, "1").resets(),
    key("dmm_section_visible", &S::dmm_section_visible, "1").resets(),
    key("psu_on_top", &S::psu_on_top, "1").resets(),
    key("psu_border_color", &S::psu_border_color, "1,0.6,0").resets(),
    key("psu_voltage_color", &S::psu_voltage_color, "0,1,0").resets(),
    key("psu_current_color", &S::psu_current_color, "0.3,0.6,1").resets(),
    key("psu_power_color", &S::psu_power_color, "1,0.4,0.4").resets(),
    key("psu_font_scale", &S::psu_font_scale, "10").resets(),
    key("psu_readout_offset_x", &S::psu_readout_offset_x, "0").resets(),
    key("psu_readout_offset_y", &S::psu_readout_offset_y, "0").resets(),
    key("psu_show_labels", &S::psu_show_labels, "1").resets(),
    key("psu_show_psu_label", &S::psu_show_psu_label, "0"),
    key("psu_show_max", &S::psu_show_max, "0"),
    key("psu_max_color", &S::psu_max_color, "1,0.85,0,0.85").withAlpha(),
    key("psu_max_font_scale", &S::psu_max_font_scale, "2.5"),
    key("psu_dmm_split", &S::psu_dmm_split, "0.5").rule(Load::Clamp, 0.15, 0.85).resets(),
    key("last_riden_rd60xx_reconnect_id", &S::lastRidenReconnectId, "")
        .rule(Load::RidenId)
        .written(Save::NonEmpty),
};

// The name has to match exactly, blanks and case included: for the line "bg_opacity =1" the name
// looked up ends in a blank and finds no row.
const ConfigKey* findKey(std::string_view name) {
    for (const ConfigKey& k : kConfigKeys) {
        if (name == k.key) return &k;
    }
    return nullptr;
}

// ---- numbers ----

locale_t cLocale() {
    // Made on first use and kept for the program's life. Under a locale with a decimal comma,
    // plain strtod would stop at the point and read "0.5" as 0.
    static const locale_t g_c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return g_c;
}

// std::stoi's reading: blanks skipped, optional sign, decimal digits,
// trailing text ignored. False for no number or one out of int's range.
bool readInt(const std::string& text, int& out) {
    const char* p = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would reject a good number.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // `long` can be wider than int, so a value that strtol accepts may still not fit and is tested
    // against int's limits before the cast.
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// strtof / strtod in the C locale; false for no number, one out of range
// or one that is not finite.
float strtoC(const char* p, char** end, float) { return strtof_l(p, end, cLocale()); }
// The unnamed last parameter only selects the overload, which lets readReal call one name for both
// types.
double strtoC(const char* p, char** end, double) { return strtod_l(p, end, cLocale()); }

template <typename T>
bool readReal(const std::string& text, T& out) {
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    const T v = strtoC(p, &end, T{});
    // The text "inf" or "nan" parses without a range error, so finiteness needs its own test.
    // `out` is left untouched on failure.
    if (end == p || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// sscanf's "%f,%f,%f[,%f]" in the C locale: how many numbers were read.
int scanComponents(const std::string& text, int max, float out[4], bool& nonFinite) {
    const char* p = text.c_str();
    int n = 0;
    while (n < max) {
        if (n > 0) {
            // The comma has to follow the number directly, while blanks after it are skipped by
            // strtof: "1, 0.5,0" gives three numbers, "1 ,0.5,0" only one.
            if (*p != ',') break;
            ++p;
        }
        char* end = nullptr;
        const float v = strtoC(p, &end, 0.0f);
        if (end == p) break;
        // Noted without stopping, since the caller looks at the count first and at this flag
        // second.
        if (!std::isfinite(v)) nonFinite = true;
        out[n++] = v;
        p = end;
    }
    return n;
}

// ---- a value applied by its rule ----

enum class Outcome { Applied, Ignored, Bad };

template <typename T>
T clampRule(const ConfigKey& k, T v) {
    if (k.load != Load::Clamp) return v;
    // The casts are reached only past a finite limit: no finite value lies beyond an infinity, so
    // an open side is never cast to an int. For `decimal_places`, limited to 2..4, "7" gives 4 and
    // "0" gives 2.
    if (v < k.lo) return static_cast<T>(k.lo);
    if (v > k.hi) return static_cast<T>(k.hi);
    return v;
}

template <typename T>
Outcome applyReal(const ConfigKey& k, T S::*m, const std::string& value, Settings& s) {
    T v = 0;
    // The number goes to a local first, so a text that cannot be read leaves the setting as it
    // was.
    if (!readReal(value, v)) return Outcome::Bad;
    s.*m = clampRule(k, v);
    return Outcome::Applied;
}

Outcome applyInt(const ConfigKey& k, int S::*m, const std::string& value, Settings& s,
                 const ConfigLoadContext& ctx) {
    int v = 0;
    if (!readInt(value, v)) return Outcome::Bad;
    const bool outside = v < k.lo || v > k.hi;
    switch (k.load) {
    case Load::OutsideDefault:
        // The default goes through the same parser: `window_width` "50" is below 100 and becomes
        // 1536. This still counts as Applied.
        if (outside && !readInt(k.defaultText, v)) return Outcome::Bad;
        break;
    case Load::OutsideIgnored:
        // "7" for `graph_source`, limited to 0..3, leaves the setting alone, and applyConfigText
        // logs nothing for it.
        if (outside) return Outcome::Ignored;
        break;
    case Load::FontIndex:
        // With a font count of 0 every index ends as 0.
        if (v < 0 || static_cast<size_t>(v) >= ctx.fontCount) v = 0;
        break;
    default: v = clampRule(k, v); break;
    }
    s.*m = v;
    return Outcome::Applied;
}

Outcome applyFlag(const ConfigKey& k, bool S::*m, const std::string& value, Settings& s) {
    int v = 0;
    if (!readInt(value, v)) return Outcome::Bad;
    // Two keys share `obsMode` with opposite sense: "menu_column_hidden=1" and
    // "controls_column_visible=0" both turn it on. Where a file has both, the later line decides.
    s.*m = k.load == Load::ObsVisible ? v == 0 : v != 0;
    return Outcome::Applied;
}

Outcome applyText(const ConfigKey& k, std::string S::*m, const std::string& value, Settings& s) {
    if (k.load == Load::OneLine) {
        s.*m = sanitizeConfigOneLineValue(value);
    } else if (k.load == Load::RidenId) {
        // Empty text has to pass, as it is how a file line or the row's own default clears the id.
        if (!value.empty() && !ridenDeviceIdIsRd60xxFamily(value)) return Outcome::Ignored;
        s.*m = value;
    } else {
        s.*m = value;
    }
    return Outcome::Applied;
}

Outcome applyColour(const ConfigKey& k, Rgba S::*m, const std::string& value, Settings& s) {
    float c[4] = {};
    bool nonFinite = false;
    const int n = scanComponents(value, k.alpha ? 4 : 3, c, nonFinite);
    // Tested before the finiteness: "nan,1" has too few numbers and is dropped without a log line,
    // while "nan,1,1" is reported as bad.
    if (n < 3) return Outcome::Ignored;
    if (nonFinite) return Outcome::Bad;
    // A colour with alpha that comes with three numbers gets 0.85, the alpha in its row's default.
    // Other colours get 1, and a fourth number in their text is not read. The components are not
    // limited to 0..1.
    s.*m = Rgba{c[0], c[1], c[2], k.alpha ? (n == 4 ? c[3] : 0.85f) : 1.0f};
    return Outcome::Applied;
}

// The member pointer's type selects the apply function. A type added to `Member` needs an overload
// in `Visit`, or std::visit does not compile.
Outcome applyRow(const ConfigKey& k, const std::string& value, Settings& s, const ConfigLoadContext& ctx,
                 ConfigLoadResult* seen) {
    struct Visit {
        const ConfigKey& k;
        const std::string& value;
        Settings& s;
        const ConfigLoadContext& ctx;
        ConfigLoadResult* seen;
        Outcome operator()(std::monostate) const {
            int v = 0;
            if (!readInt(value, v)) return Outcome::Bad;
            // `seen` is null when the text comes from setFromText and not from a file; there is
            // then no load result to note the flag in.
            if (seen) seen->savedWithMenuVisible = v != 0;
            return Outcome::Applied;
        }
        Outcome operator()(Rgba S::*m) const { return applyColour(k, m, value, s); }
        Outcome operator()(float S::*m) const { return applyReal(k, m, value, s); }
        Outcome operator()(double S::*m) const { return applyReal(k, m, value, s); }
        Outcome operator()(int S::*m) const { return applyInt(k, m, value, s, ctx); }
        Outcome operator()(bool S::*m) const { return applyFlag(k, m, value, s); }
        Outcome operator()(std::string S::*m) const { return applyText(k, m, value, s); }
    };
    return std::visit(Visit{k, value, s, ctx, seen}, k.member);
}

// The outcome is dropped, so a text that breaks its row's rule leaves the setting unchanged
// without a message. `text` must not be null, since a std::string is made from it.
void setFromText(Settings& s, const ConfigKey& k, const char* text) {
    // The largest possible font count lets any index from 0 up through the FontIndex rule, as the
    // real number of fonts is not known here.
    const ConfigLoadContext any{"", std::numeric_limits<size_t>::max()};
    applyRow(k, text, s, any, nullptr);
}

// ---- lines and texts ----

// Lines of a file: LF ends a line, a CR before it belongs to the line end.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        // A last line without LF still counts. A final LF adds no empty line, because `pos` then
        // equals the size and the loop ends.
        if (lf == std::string_view::npos) lf = text.size();
        // The view points into `text`, so a callback that keeps a line has to copy it, as
        // configText does.
        std::string_view line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(line);
        pos = lf + 1;
    }
}

std::string_view keyOf(std::string_view line) {
    const size_t eq = line.find('=');
    // A line without '=' has the empty key, which matches none of the names its callers compare
    // with.
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

std::string colourText(const Rgba& c, bool alpha) {
    std::string t = configNumberText(c.r) + "," + configNumberText(c.g) + "," + configNumberText(c.b);
    if (alpha) {
        t += ',';
        t += configNumberText(c.a);
    }
    return t;
}

std::string memberText(const Member& member, const Settings& s, bool alpha) {
    struct Visit {
        const Settings& s;
        bool alpha;
        // No text for the row without a member: configText writes that row by its
        // Save::MenuVisible value and does not come here for it.
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(Rgba S::*m) const { return colourText(s.*m, alpha); }
        std::string operator()(float S::*m) const { return configNumberText(s.*m); }
        std::string operator()(double S::*m) const { return configNumberText(s.*m); }
        std::string operator()(int S::*m) const { return std::to_string(s.*m); }
        std::string operator()(bool S::*m) const { return s.*m ? "1" : "0"; }
        std::string operator()(std::string S::*m) const { return s.*m; }
    };
    return std::visit(Visit{s, alpha}, member);
}

// The pair -1,-1 is the default and stands for no position. A single -1 is a real coordinate, so
// (-1, 0) counts as stored.
bool positionStored(int x, int y) { return x >= -29999 && y >= -29999 && !(x == -1 && y == -1); }

}  // namespace

// ---- defaults and number text ----

Settings::Settings() {
    // Defaults take the same way as file values, so a default outside its own rule would be
    // changed here too. Both `obsMode` rows are applied in turn, and their defaults "0" and "1"
    // agree on false.
    for (const ConfigKey& k : kConfigKeys) {
        if (k.defaultText) setFromText(*this, k, k.defaultText);
    }
}

std::string configNumberText(double v) {
    char buf[64];
    // Six significant digits with the point as separator in any locale. A float 13.3 is about
    // 13.30000019 as a double and comes out as "13.3"; one third comes out as "0.333333", so a
    // save and load can change a value slightly.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// ---- load ----

ConfigLoadResult applyConfigText(std::string_view text, Settings& s, const ConfigLoadContext& ctx) {
    ConfigLoadResult seen;
    forEachLine(text, [&](std::string_view line) {
        // Split at the first '=', so a text value such as a folder path may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        const ConfigKey* k = findKey(line.substr(0, eq));
        // Keys outside the table are passed over silently; "bind_device_id", which configText
        // writes itself, is one of them.
        if (!k) return;
        const Outcome o = applyRow(*k, std::string(line.substr(eq + 1)), s, ctx, &seen);
        // The setting keeps the value it had before this line, be it the default or one from an
        // earlier line with the same key.
        if (o == Outcome::Bad) {
            gp::log::status("Config " + ctx.path + ": ignoring " + k->key + " (not a usable number)");
            return;
        }
        // A geometry row is marked as seen only when its value was taken, so an unreadable
        // `window_pos_x` leaves the position incomplete and windowGeometryOnLoad does not use it.
        if (o != Outcome::Applied) return;
        switch (k->save) {
        case Save::GeomX: seen.posXSeen = true; break;
        case Save::GeomY: seen.posYSeen = true; break;
        case Save::GeomW: seen.widthSeen = true; break;
        case Save::GeomH: seen.heightSeen = true; break;
        default: break;
        }
    });
    return seen;
}

// Stands in for a file without the "window_saved_with_menu_visible" row: the answer is yes when
// the saved rectangle fits its work area as it is but no longer does after col1ToObs.
bool savedWithMenuVisibleWhenMissing(const WindowRect& saved, bool positioned, const ObsFrame& frame,
                                     const MonitorLayout& monitors) {
    auto onWorkArea = [&](const WindowRect& r) {
        // Looked up for each rectangle by itself, so the saved and the converted one may be
        // measured against different monitors. Without a position no rectangle is passed.
        const WindowRect work = workAreaOf(monitors, positioned ? &r : nullptr);
        // With no usable work area the saved rectangle does not fit either, and the whole answer
        // is false.
        if (work.w <= 0 || work.h <= 0) return false;
        // Without a position the size alone decides. With one, all four edges count: on a work
        // area from 0 to 1920, a width of 1536 fits at x = 100 (1636) but not at x = 500 (2036).
        if (r.w > work.w || r.h > work.h) return false;
        return !positioned ||
               (r.x >= work.x && r.y >= work.y && r.x + r.w <= work.x + work.w && r.y + r.h <= work.y + work.h);
    };
    return onWorkArea(saved) && !onWorkArea(col1ToObs(frame, saved));
}

// Runs after applyConfigText on the same settings, whose `seen` it needs. It rewrites the window
// fields of `s` to the rectangle the window should open with and returns what is to be requested;
// the rectangle as the file had it goes out in `req.normal` when the window starts in OBS mode
// from a normal one.
GeometryRequests windowGeometryOnLoad(Settings& s, const ConfigLoadResult& seen, const ObsFrame& frame,
                                      const MonitorLayout& monitors) {
    // Both coordinates must come from the file; one alone would be paired with the other's
    // default.
    const bool positionValid = seen.posXSeen && seen.posYSeen && positionStored(s.windowX, s.windowY);
    const bool sizeSeen = seen.widthSeen && seen.heightSeen;
    GeometryRequests req;
    // "Start in OBS mode" alone is enough; the geometry beside it is then the
    // normal window's.
    const bool startsInObs = s.startInObsMode && !s.obsMode;
    // Set before `menuVisible` and the branches below, which read `obsMode`; `startsInObs`
    // remembers that it was off until now.
    if (startsInObs) s.obsMode = true;
    // Copied before the window fields are overwritten below.
    const WindowRect saved{s.windowX, s.windowY, s.windowWidth, s.windowHeight};
    // The file's own flag wins. The guess is made only in OBS mode and only when both sides of the
    // size were read.
    const bool menuVisible = seen.savedWithMenuVisible
                                 ? *seen.savedWithMenuVisible
                                 : s.obsMode && sizeSeen &&
                                       savedWithMenuVisibleWhenMissing(saved, positionValid, frame, monitors);
    if (s.obsMode && (menuVisible || startsInObs)) {
        WindowRect obs;
        // If no OBS rectangle can be made, the saved size and position stay in place.
        if (obsToggleRect(true, frame, saved, obs)) {
            s.windowWidth = obs.w;
            s.windowHeight = obs.h;
            if (positionValid) {
                s.windowX = obs.x;
                s.windowY = obs.y;
            }
        }
        req.obsFromNormal = positionValid;
        req.normal = saved;
    } else if (s.obsMode) {
        // The file holds the size as a normal window's although it was saved in OBS mode, so it is
        // converted back here. Default sizes, which no save converted, are left alone.
        if (sizeSeen) {
            const WindowRect r = col1ToObs(frame, saved);
            s.windowWidth = r.w;
            s.windowHeight = r.h;
            if (positionValid) {
                s.windowX = r.x;
                s.windowY = r.y;
            }
        }
    }
    // Tested again although the load has its own minimum, because the conversions above may have
    // produced a smaller size. Both sides must be at least 100, or no resize is requested.
    if (s.windowWidth > 99 && s.windowHeight > 99) {
        req.resize = true;
        req.width = s.windowWidth;
        req.height = s.windowHeight;
    }
    if (positionValid) {
        req.move = true;
        req.x = s.windowX;
        req.y = s.windowY;
    }
    return req;
}

// ---- save ----

std::string configText(const Settings& s, const ConfigSaveInputs& in, std::string_view oldText) {
    // The new text is built from the settings, not by editing the old one. Unknown lines and
    // comments of the old file are therefore lost, except for the four keys collected here;
    // another key kept outside the table has to be added to them.
    std::string keptBind, keptTelemetry, keptCheckUpdates, keptRestoreLimit;
    bool haveTelemetry = false, haveCheckUpdates = false, haveRestoreLimit = false;
    forEachLine(oldText, [&](std::string_view line) {
        // 15 is the length of "bind_device_id=". Of several such lines the last one counts.
        if (line.size() >= 15 && line.substr(0, 15) == "bind_device_id=") {
            keptBind = sanitizeConfigOneLineValue(std::string(line.substr(15)));
        }
        if (keyOf(line) == "telemetry_disabled") {
            // The whole line is kept, not just its value, so it goes back as it was found.
            keptTelemetry = std::string(line);
            haveTelemetry = true;
        }
        if (keyOf(line) == "check_updates_disabled") {
            keptCheckUpdates = std::string(line);
            haveCheckUpdates = true;
        }
        if (keyOf(line) == "restore_window_limit") {
            keptRestoreLimit = std::string(line);
            haveRestoreLimit = true;
        }
    });

    WindowRect geom{s.windowX, s.windowY, s.windowWidth, s.windowHeight};
    if (s.obsMode) {
        // Saves the rectangle as a normal window's, the form windowGeometryOnLoad expects.
        const WindowRect c = obsToCol1(in.frame, geom);
        // An OBS window narrower than its frame (one kept at the size of a
        // normal window too small to switch from) is saved at the smallest
        // size a load takes, not at one the next start would replace by the
        // default.
        geom.w = std::max(c.w, kMinStoredWindowSide);
        geom.h = std::max(c.h, kMinStoredWindowSide);
        // An unset -1,-1 is written as it stands. Shifted to, say, -301,-1, it would pass for a
        // real position at the next load.
        if (positionStored(s.windowX, s.windowY)) {
            geom.x = c.x;
            geom.y = c.y;
        }
    }
    // Either flag makes the next start an OBS one, and both `obsMode` rows are written from this
    // one value so that they cannot contradict each other.
    const bool obsAtStart = s.obsMode || s.startInObsMode;

    std::string out;
    for (const ConfigKey& k : kConfigKeys) {
        std::string value;
        switch (k.save) {
        case Save::Plain: value = memberText(k.member, s, k.alpha); break;
        case Save::NonEmpty:
            value = memberText(k.member, s, k.alpha);
            // Leaves out the whole line, so the next load keeps the default for this key.
            if (value.empty()) continue;
            break;
        case Save::ObsHidden: value = obsAtStart ? '1' : '0'; break;
        case Save::ObsVisible: value = obsAtStart ? '0' : '1'; break;
        // Follows `obsMode` alone, unlike the two rows above. With `startInObsMode` on and
        // `obsMode` off, "menu_column_hidden" is 1 and this is 1 too, which tells the load that
        // the geometry is a normal window's and has to be converted.
        case Save::MenuVisible: value = s.obsMode ? '0' : '1'; break;
        case Save::GeomX: value = std::to_string(geom.x); break;
        case Save::GeomY: value = std::to_string(geom.y); break;
        case Save::GeomW: value = std::to_string(geom.w); break;
        case Save::GeomH: value = std::to_string(geom.h); break;
        }
        out += k.key;
        out += '=';
        out += value;
        out += '\n';
    }

    std::string bind;
    // The connected device comes first, then the forced id, then the old file's line, so saving
    // with no device connected does not lose the binding.
    if (!in.liveDeviceId.empty()) bind = sanitizeConfigOneLineValue(in.liveDeviceId);
    else if (!in.forcedBindDeviceId.empty()) bind = in.forcedBindDeviceId;
    else bind = keptBind;
    if (!bind.empty()) out += "bind_device_id=" + bind + "\n";
    // Only the primary window owns the update choice; any other window (a
    // negative id shares the main file) writes back the line it found.
    if (in.instanceId == 0) out += std::string("check_updates_disabled=") + (s.checkUpdatesDisabled ? "1" : "0") + "\n";
    else if (haveCheckUpdates) out += keptCheckUpdates + "\n";
    // Not in the key table, so without this the line would vanish at the first save.
    if (haveTelemetry) out += keptTelemetry + "\n";
    // Read by the window-set restore, straight from the file.
    if (haveRestoreLimit) out += keptRestoreLimit + "\n";
    return out;
}

// Changes one line and passes the others through in their order, unknown ones included, which
// configText would drop. Every line written ends in LF, so CR LF endings are not kept.
std::string withCheckUpdatesLine(std::string_view text, bool disabled) {
    const std::string line = std::string("check_updates_disabled=") + (disabled ? "1" : "0");
    std::string out;
    bool written = false;
    forEachLine(text, [&](std::string_view l) {
        if (keyOf(l) == "check_updates_disabled") {
            // Further lines with this key are dropped, leaving one in the place of the first.
            if (written) return;
            out += line + "\n";
            written = true;
            return;
        }
        out += std::string(l) + "\n";
    });
    // Reached with the key absent, also for an empty text, which then becomes this single line.
    if (!written) out += line + "\n";
    return out;
}

// ---- reset and key defaults ----

void resetSettingsToDefaults(Settings& s) {
    for (const ConfigKey& k : kConfigKeys) {
        // A row marked with `resets()` needs a default text, since setFromText cannot take null.
        if (k.reset) setFromText(s, k, k.defaultText);
    }
    // The rows of these two are not marked for reset, so they are cleared by hand. Other unmarked
    // rows keep their values, among them the window geometry, the CSV settings and `obsMode`.
    s.startInObsMode = false;
    s.lastRidenReconnectId.clear();
}

void applyKeyValues(Settings& s, std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, text] : values) {
        // A misspelt name is skipped without a message. The values pass their rows' rules like
        // those of a file, so one outside a Clamp range is limited.
        if (const ConfigKey* k = findKey(name)) setFromText(s, *k, text);
    }
}

void applyKeyDefaults(Settings& s, std::initializer_list<const char*> keys) {
    for (const char* name : keys) {
        // The row without a member has no default text and is skipped.
        if (const ConfigKey* k = findKey(name); k && k->defaultText) setFromText(s, *k, k->defaultText);
    }
}

// ---- reading the file ----

std::optional<std::string> readConfigFile(const std::string& path) {
    gp::UserFileRead r = gp::readSettingsFileChecked(path);
    // A missing file and one that could not be read both give nullopt here; a caller that has to
    // tell them apart needs the state from readConfigFileChecked.
    if (r.state != gp::UserFileState::Read) return std::nullopt;
    return std::move(r.text);
}

gp::UserFileRead readConfigFileChecked(const std::string& path) { return gp::readSettingsFileChecked(path); }
