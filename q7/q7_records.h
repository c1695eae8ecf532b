#pragma once
// The Q7 meter's two 63-byte records, as read at fixed offsets.
//
// A record is the 63 bytes after the HID report id: the reply to ReadElectrical
// (0xA1) is an ElectricalFrame, the reply to ReadAux (0xA2) an AuxFrame. They
// travel unchanged from the meter through the worker and the panel pipe to
// the panel library, so every reader sees the same offsets.
//
// The views below only read: every value is assembled little-endian byte by
// byte from the buffer, never through a struct cast. Where the main program
// and the panel library read the same bytes differently, both readings are
// offered under their own names.
//
// The header is self-contained (no library behind the views and readers), so
// the panel library reads the same offsets without linking the main
// program's Q7 code.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace gp::q7 {

constexpr size_t kRecordSize = 63;
using Record = std::array<uint8_t, kRecordSize>;

constexpr uint8_t kRecordMarker = 0xAA;
// Byte 1 of a reply that is valid for any command.
constexpr uint8_t kAnyCommand = 0xFF;

// Little-endian reads from a byte buffer.
inline uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t readI16(const uint8_t* p) { return std::bit_cast<int16_t>(readU16(p)); }
inline uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline float readF32(const uint8_t* p) { return std::bit_cast<float>(readU32(p)); }

// Reply to ReadElectrical. Bytes 7 to 13 have two layouts: the mode-3 layout
// when meterMode() is 3, else the standard layout.
class ElectricalFrame {
public:
    explicit ElectricalFrame(const uint8_t* record) : r_(record) {}

    uint8_t marker() const { return r_[0]; }
    uint8_t command() const { return r_[1]; }
    uint8_t reserved() const { return r_[2]; }
    uint8_t screenIndex() const { return r_[3]; }
    uint8_t statusA() const { return r_[4]; }
    uint8_t statusFlag() const { return r_[5]; }
    uint8_t meterMode() const { return r_[6]; }
    bool modeThreeLayout() const { return meterMode() == 3; }

    // Byte 7: runState in the mode-3 layout, outputState in the standard one.
    uint8_t runState() const { return r_[7]; }
    uint8_t outputState() const { return r_[7]; }
    // Mode-3 layout.
    uint16_t value1Milli() const { return readU16(r_ + 8); }
    uint8_t value1Negative() const { return r_[10]; }
    uint8_t openFlag() const { return r_[11]; }
    uint16_t value2Milli() const { return readU16(r_ + 12); }
    // Standard layout.
    uint8_t rangeCode() const { return r_[8]; }
    float reading() const { return readF32(r_ + 9); }
    uint8_t subMode() const { return r_[13]; }

    uint8_t statusB() const { return r_[14]; }
    uint16_t busMilliVolts() const { return readU16(r_ + 15); }
    // Bytes 17-20: the main program reads a float32 current in A, the panel
    // library a uint32 current in 0.1 uA units.
    float busCurrentAmps() const { return readF32(r_ + 17); }
    uint32_t busCurrentTenthMicroAmps() const { return readU32(r_ + 17); }
    // Byte 21 is read by neither reader.
    uint8_t microRange() const { return r_[22]; }
    // settings(1..4) are bytes 23 to 26.
    uint8_t settings(int n) const { return r_[22 + n]; }
    uint32_t peakCurrent() const { return readU32(r_ + 27); }
    uint16_t vmMilliVolts() const { return readU16(r_ + 31); }
    uint16_t vnMilliVolts() const { return readU16(r_ + 33); }
    uint8_t subPage() const { return r_[35]; }
    // display(1..8) are bytes 36 to 43.
    uint8_t display(int n) const { return r_[35 + n]; }
    // Bytes 44-45 and 46-47: the main program reads the USB D+ and D- lines
    // in mV, the panel library the input voltage in mV and current in mA.
    uint16_t dataPlusMilliVolts() const { return readU16(r_ + 44); }
    uint16_t dataMinusMilliVolts() const { return readU16(r_ + 46); }
    uint16_t inputMilliVolts() const { return readU16(r_ + 44); }
    uint16_t inputMilliAmps() const { return readU16(r_ + 46); }
    // pairA(k) / pairB(k), k = 0..4: bytes 48 + 2k and 49 + 2k.
    uint8_t pairA(int k) const { return r_[48 + 2 * k]; }
    uint8_t pairB(int k) const { return r_[49 + 2 * k]; }
    uint8_t stateC() const { return r_[58]; }
    uint8_t stateD() const { return r_[59]; }
    uint8_t flags() const { return r_[60]; }
    uint8_t settings5() const { return r_[61]; }
    uint8_t settings6() const { return r_[62]; }

private:
    const uint8_t* r_;
};

// One 14-byte channel block of the power layout. The fourth block (at 57)
// ends after stateB at byte 62 and has no counters.
class AuxChannel {
public:
    static constexpr size_t kSize = 14;
    static constexpr int kCount = 4;
    static constexpr size_t kFirstOffset = 15;

    AuxChannel(const uint8_t* record, int index)
        : b_(record + kFirstOffset + kSize * static_cast<size_t>(index)), index_(index) {}

    uint16_t milliVolts() const { return readU16(b_); }
    uint16_t milliAmps() const { return readU16(b_ + 2); }
    uint8_t stateA() const { return b_[4]; }
    uint8_t stateB() const { return b_[5]; }
    bool hasCounters() const { return index_ < kCount - 1; }
    // Counters of the following port; 0 for the fourth block.
    uint32_t counterA() const { return hasCounters() ? readU32(b_ + 6) : 0; }
    uint32_t counterB() const { return hasCounters() ? readU32(b_ + 10) : 0; }

private:
    const uint8_t* b_;
    int index_;
};

// Reply to ReadAux. It carries no layout of its own: the reader picks one
// from the screen index of the last ElectricalFrame it took in.
class AuxFrame {
public:
    enum class Layout { Series, Soldering, Power };  // Series covers the waveform form too

    explicit AuxFrame(const uint8_t* record) : r_(record) {}

    // The main program's choice; the panel library also splits Series by
    // meterMode 3 into the waveform layout.
    static constexpr Layout layoutFor(uint8_t screenIndex) {
        switch (screenIndex) {
            case 3:
            case 10:
                return Layout::Series;
            case 6:
            case 8:
                return Layout::Soldering;
            default:
                return Layout::Power;
        }
    }

    uint8_t marker() const { return r_[0]; }
    uint8_t command() const { return r_[1]; }
    uint8_t reserved() const { return r_[2]; }

    // Waveform layout: 20 samples of 16 bits at 4.
    uint8_t waveState() const { return r_[3]; }
    uint16_t sampleUnsigned(int k) const { return readU16(r_ + 4 + 2 * k); }
    int16_t sampleSigned(int k) const { return readI16(r_ + 4 + 2 * k); }

    // Series layout.
    uint8_t seriesKind() const { return r_[3]; }
    float reading() const { return readF32(r_ + 4); }
    uint16_t readingFallbackMilli() const { return readU16(r_ + 4); }
    // seriesSetting(0..6) are bytes 8 to 14.
    uint8_t seriesSetting(int k) const { return r_[8 + k]; }
    // series(k): kinds 0 and 1 carry 10 values (k < 10), kind 2 carries 5.
    uint32_t series(int k) const { return readU32(r_ + 15 + 4 * k); }

    // Soldering layout. Bytes 4-5: the main program reads tenths of a degree,
    // the panel library shows the value unscaled.
    uint8_t solderState() const { return r_[3]; }
    uint16_t solderValue1() const { return readU16(r_ + 4); }
    // solderValue(2..5) are the words at 6, 8, 10 and 12.
    uint16_t solderValue(int n) const { return readU16(r_ + 2 * n + 2); }
    // solderByte(14..19) and solderByte(22), solderByte(29).
    uint8_t solderByte(int offset) const { return r_[offset]; }
    uint16_t solderWord20() const { return readU16(r_ + 20); }
    // solderWords23(0..2): the words at 23, 25 and 27.
    uint16_t solderWords23(int k) const { return readU16(r_ + 23 + 2 * k); }

    // Power layout. Bytes 7-10: the main program reads a float32 temperature
    // in degrees C, the panel library port 1's elapsed seconds.
    uint8_t portStatus(int k) const { return r_[3 + k]; }
    float temperatureC() const { return readF32(r_ + 7); }
    uint32_t elapsedSeconds() const { return readU32(r_ + 7); }
    uint32_t energyMilliWattSeconds() const { return readU32(r_ + 11); }
    AuxChannel channel(int k) const { return AuxChannel(r_, k); }

private:
    const uint8_t* r_;
};

}  // namespace gp::q7
