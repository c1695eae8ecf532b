#pragma once
// The port part of the device ids that serial families build from the port
// name ("PLD,USB-C Meter,ttyUSB0,0").
#include <string>

namespace gp {

struct PortIdRule {
    bool keepDash;                 // '-' stays
    bool blankAndDotToUnderscore;  // ' ' and '.' become '_' (else dropped)
    const char* fallback;          // the part when nothing is left
};

// The final component of the port name (after its last '/' or '\\'), keeping
// ASCII letters, digits and '_' and what the rule adds; every other character
// is dropped. "/dev/ttyUSB0" gives "ttyUSB0", "\\.\COM12" gives "COM12".
std::string portIdPart(const std::string& portName, const PortIdRule& rule);

}  // namespace gp
