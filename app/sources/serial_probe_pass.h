#pragma once
// The background serial probe without the renderer: what one port answers,
// checked family by family in a fixed order, and how one pass's findings are
// merged into the three maps the renderer publishes.
#include <atomic>
#include <map>
#include <string>
#include <vector>

// What one port answered; an empty name means no check answered.
struct SerialProbeFinding {
    std::string name;      // short device name ("OWON", "RD6006", "MBM Meter", ...)
    std::string idnLine;   // OWON-family instrument: first line of its "*IDN?" reply
    std::string deviceId;  // Riden supply: its device id
    // The port opened, so the checks were asked (false: busy or gone).
    bool opened = false;
};

// The finding of an OWON-family "*IDN?" reply: its name and its first line
// (up to the first CR or LF, trailing blanks and TABs removed; may be empty).
SerialProbeFinding owonProbeFinding(const std::string& idnReply);

// Runs the checks on `port` in order (OWON-family SCPI, PLD, JSON power meter,
// MBM, Qianli iBridge A3, AVHzY, Riden); the first that answers decides. Each
// check opens the port exclusively, so a port held by anyone else answers
// nothing: a port that does not open is left at once, for the next pass.
// With `lookFor`, a device id whose brand tells its family, only that
// family's check runs. When `keepGoing` turns false the remaining checks are
// skipped.
SerialProbeFinding identifySerialPort(const std::string& port, const std::atomic<bool>& keepGoing,
                                      const std::string& lookFor = {});

using ProbeMap = std::map<std::string, std::string>;

// The three published maps, keyed by port.
struct ProbeMaps {
    ProbeMap& names;
    ProbeMap& idnLines;
    ProbeMap& deviceIds;
};

// Publishes one pass over `ports` that left out `skipPort`: its findings
// overwrite by port; over a non-empty list, ports neither listed nor skipped
// lose their entries, and a port named in this pass loses an id or IDN line
// this pass did not give it. Listed ports that answered nothing keep theirs.
void publishProbeFindings(const std::map<std::string, SerialProbeFinding>& found,
                          const std::vector<std::string>& ports, const std::string& skipPort, ProbeMaps maps);

// Drops every entry of a port not in `ports`: the port list changed, and a
// port that left it may be another device when its name is listed again.
void forgetUnlistedPorts(ProbeMaps maps, const std::vector<std::string>& ports);
