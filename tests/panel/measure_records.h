#pragma once
// Meter records for the measurement screen tests: the fields the screen
// reads, written at the meter's offsets.
#include <array>
#include <cstdint>

#include "tests/panel/panel_records.h"

namespace gp::panel::test {

struct MeterReading {
    uint8_t screen = 0;
    uint8_t statusA = 0, statusFlag = 0, meterMode = 0;
    uint8_t byte7 = 0;  // runState (mode 3) or outputState
    uint8_t rangeCode = 0;
    float reading = 0.0f;
    uint8_t subMode = 0;
    uint16_t value1Milli = 0, value2Milli = 0;  // mode 3
    uint8_t value1Negative = 0, open = 0;       // mode 3
    uint16_t busMilliVolts = 5000;
    uint32_t busCurrent = 0;  // 0.1 uA
    uint8_t microRange = 0;
    uint8_t settings1 = 20, settings2 = 20, settings3 = 0;
    uint32_t peakCurrent = 0;
    uint16_t vm = 0, vn = 0;
    uint8_t subPage = 0;
    std::array<uint8_t, 9> display{};  // display[1..8]
    uint8_t hold0 = 0, scroll0 = 0, hold1 = 0, scroll1 = 0, hold2 = 0, scroll2 = 0;
    uint8_t stateC = 2, stateD = 2;
    bool portStrip = false, chinese = false, flag2 = false, inverted = false, merged12 = false, merged34 = false;
    uint8_t settings5 = 0, settings6 = 0;
    // The port screens'.
    uint8_t settings4 = 0, hold4 = 0, scroll4 = 0;
    uint16_t inputMilliVolts = 0, inputMilliAmps = 0;
    bool flag5 = false;

    Record electrical() const {
        Record r = electricalRecord(screen, meterMode);
        r[4] = statusA;
        r[5] = statusFlag;
        r[7] = byte7;
        if (meterMode == 3) {
            putU16(r, 8, value1Milli);
            r[10] = value1Negative;
            r[11] = open;
            putU16(r, 12, value2Milli);
        } else {
            r[8] = rangeCode;
            putF32(r, 9, reading);
            r[13] = subMode;
        }
        putU16(r, 15, busMilliVolts);
        putU32(r, 17, busCurrent);
        r[22] = microRange;
        r[23] = settings1;
        r[24] = settings2;
        r[25] = settings3;
        putU32(r, 27, peakCurrent);
        putU16(r, 31, vm);
        putU16(r, 33, vn);
        r[35] = subPage;
        for (int k = 1; k <= 8; ++k) r[35 + k] = display[k];
        r[48] = hold0;
        r[49] = scroll0;
        r[50] = hold1;
        r[51] = scroll1;
        r[52] = hold2;
        r[53] = scroll2;
        r[26] = settings4;
        putU16(r, 44, inputMilliVolts);
        putU16(r, 46, inputMilliAmps);
        r[56] = hold4;
        r[57] = scroll4;
        r[58] = stateC;
        r[59] = stateD;
        r[60] = static_cast<uint8_t>((portStrip ? 1 : 0) | (chinese ? 2 : 0) | (flag2 ? 4 : 0) | (inverted ? 16 : 0) | (flag5 ? 32 : 0) |
                                     (merged12 ? 64 : 0) | (merged34 ? 128 : 0));
        r[61] = settings5;
        r[62] = settings6;
        return r;
    }
};

// The waveform layout of the AuxFrame (screens 3 and 10 in meter mode 3):
// the meter's count of recorded values and its 20 values, as raw 16-bit
// words (diode page: unsigned 1/10000 V, other pages: signed mV).
struct RecordedValues {
    uint8_t count = 0;
    std::array<uint16_t, 20> words{};

    Record aux() const {
        Record r = auxRecord();
        r[3] = count;
        for (size_t i = 0; i < words.size(); ++i) putU16(r, 4 + 2 * i, words[i]);
        return r;
    }
};

// The power layout: a 14-byte block per port from byte 7.
struct PortReading {
    std::array<uint8_t, 4> status{};
    std::array<uint16_t, 4> milliVolts{}, milliAmps{};
    std::array<uint32_t, 4> elapsedSeconds{}, energy{};  // energy in mW x s
    std::array<uint8_t, 4> protocol{}, temperature{};

    Record aux() const {
        Record r = auxRecord();
        for (int k = 0; k < 4; ++k) {
            r[3 + k] = status[k];
            putU32(r, 7 + 14 * k, elapsedSeconds[k]);
            putU32(r, 11 + 14 * k, energy[k]);
            putU16(r, 15 + 14 * k, milliVolts[k]);
            putU16(r, 17 + 14 * k, milliAmps[k]);
            r[19 + 14 * k] = protocol[k];
            r[20 + 14 * k] = temperature[k];
        }
        return r;
    }
};

}  // namespace gp::panel::test
