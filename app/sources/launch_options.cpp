/*
 * Turns the command line into LaunchOptions and settles what the window is bound to.
 * parseCommandLine() reads all words and notes the first fault, which usageError() puts into
 * words. resolveLaunch() then fills in the saved choice for the primary window, and
 * forcedTransportOf() reduces the flags to one transport. It must come after resolveLaunch(),
 * which can still set a flag.
 */
#include "app/sources/launch_options.h"

#include "acquisition/family_ids.h"

namespace {

// The instance number of the command line: decimal digits alone, 0 to
// kMaxInstanceId.
std::optional<int> instanceNumberOf(const std::string& text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps a long number from overflowing the int. Leading zeros are
        // accepted, so "007" gives 7.
        if (value > gp::kMaxInstanceId) return std::nullopt;
    }
    return value;
}

}  // namespace

LaunchOptions parseCommandLine(const std::vector<std::string>& words) {
    LaunchOptions o;
    // Every place that notes a fault asks this first, so the earliest one stays and at most one of
    // the three is set.
    const auto noFault = [&o] { return !o.unknownWord && o.missingValue.empty() && !o.badInstance; };
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool hasValue = i + 1 < words.size();
        if (w == "--instance" || w == "--port" || w == "--bind-device") {
            // Without its port, number or id the window would search every port.
            if (!hasValue || words[i + 1].empty()) {
                if (noFault()) o.missingValue = w;
                // An empty value is consumed together with its option; after the last word there
                // is nothing to skip.
                i += hasValue ? 1 : 0;
                continue;
            }
            // The next word is taken even when it looks like an option: "--port --ble" sets the
            // port to "--ble" and leaves ble false. When an option is repeated, the later value
            // replaces the earlier.
            const std::string& v = words[++i];
            if (w == "--instance") {
                const std::optional<int> n = instanceNumberOf(v);
                // A refused number leaves the instance as it was, 0 by default, so the fault has
                // to be checked before the instance is used.
                if (n) o.instance = *n;
                else if (noFault()) o.badInstance = v;
            } else if (w == "--port") {
                o.port = v;
            } else {
                o.bindDeviceId = v;
            }
        } else if (w == "--ble") {
            o.ble = true;
        } else if (w == "--fnirsi") {
            o.fnirsi = true;
        } else if (w == "--q7") {
            o.q7 = true;
        } else if (w == "--unit") {
            o.unit = true;
        } else if (w == "--siglent") {
            o.siglent = true;
        } else if (w == "--help" || w == "-h") {
            o.help = true;
        } else if (w == "--version") {
            o.version = true;
        } else {
            // Reading goes on after a fault, so a --help further along is still seen.
            if (noFault()) o.unknownWord = w;
        }
    }
    return o;
}

// The transport order and the precedence rules are spelled out in this text, so a change to
// forcedTransportOf() or resolveLaunch() has to be carried over here by hand.
std::string usageText() {
    return "Usage: gaugepost [options]\n"
           "  --port PATH         use the serial port PATH; no other port is opened or probed\n"
           "  --bind-device ID    bind the window to the instrument whose identification is ID;\n"
           "                      it is probed for on the ports no other window holds or keeps;\n"
           "                      with --port, that port is tried first and ID confirms it\n"
           "  --ble, --fnirsi, --q7, --unit, --siglent\n"
           "                      use only that transport; of several, the first in this\n"
           "                      list wins, and a transport wins over --port and --bind-device;\n"
           "                      a transport opens and probes no serial port\n"
           "  --instance N        run as window N of a window set (0 is the primary window)\n"
           "  -h, --help          print this help and exit\n"
           "  --version           print the version and exit\n"
           "Started without options, the primary window reopens the saved window set.\n";
}

std::string usageError(const LaunchOptions& o) {
    // unknownWord is optional because the unknown word may itself be empty; missingValue holds an
    // option's name, so empty can stand for no fault.
    if (o.unknownWord) return "gaugepost: unknown option '" + *o.unknownWord + "'";
    if (!o.missingValue.empty()) return "gaugepost: option '" + o.missingValue + "' needs a value";
    if (o.badInstance)
        return "gaugepost: option '--instance' takes a number from 0 to " + std::to_string(gp::kMaxInstanceId) +
               ", not '" + *o.badInstance + "'";
    return {};
}

void resolveLaunch(LaunchOptions& o, const LaunchServices& services) {
    if (o.instance == 0) {
        // One port, id or transport on the command line is enough to leave the saved options
        // unread; they are not merged.
        if (!o.selectsSomething() && services.loadPrimary) {
            const gp::PrimaryLaunchFromSnapshot p = services.loadPrimary();
            // A saved port goes before the saved transports, and only one of them is copied. The
            // saved bind id below is added to whichever it was.
            if (p.hasPort) {
                o.port = p.port;
            } else if (p.ble) {
                o.ble = true;
            } else if (p.fnirsi) {
                o.fnirsi = true;
            } else if (p.q7) {
                o.q7 = true;
            } else if (p.unit) {
                o.unit = true;
            } else if (p.siglent) {
                o.siglent = true;
            }
            if (!p.bindDeviceId.empty()) o.bindDeviceId = p.bindDeviceId;
        }
        // This stands outside the selection test, so a primary window started with --port still
        // brings its siblings back.
        if (services.restoreSiblings) services.restoreSiblings();
    }
    // A bound window keeps its port: it is tried first, and the device id
    // confirms the instrument there or finds it on another port.
    if (o.bindDeviceId.starts_with(kQ7IdPrefix)) o.q7 = true;
}

ForcedTransport forcedTransportOf(const LaunchOptions& o) {
    // The order decides when several flags are set: --ble with a bind id that sets q7 still gives
    // Ble.
    if (o.ble) return ForcedTransport::Ble;
    if (o.fnirsi) return ForcedTransport::Fnirsi;
    if (o.q7) return ForcedTransport::Q7;
    if (o.unit) return ForcedTransport::Unit;
    if (o.siglent) return ForcedTransport::Siglent;
    return ForcedTransport::None;
}
