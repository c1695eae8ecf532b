#pragma once
// The shared measurement model: the live instrument state every worker writes
// and the UI reads, the reading queue between them, and the value sets.
//
// Every numeric and flag field of MeterState is its own atomic. The texts
// (deviceId, deviceModel, portName) are only touched under textMutex; use the
// helpers below, which copy under the lock. The device id and model are
// sanitised on the way in (gp::sanitizeDeviceText), so they never hold
// control bytes or invalid UTF-8.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <readerwriterqueue/readerwriterqueue.h>

#include "acquisition/device_kinds.h"

enum class MeterMode : int32_t {
    VoltsDC = 0,
    VoltsAC = 1,
    AmpsDC = 2,
    AmpsAC = 3,
    Ohms = 4,
    Cap = 5,
    Freq = 6,
    Period = 7,
    Diode = 8,
    Cont = 9,
    Temp = 10,
    Duty = 11,
    TempF = 12,
    HFE = 13,
    NCV = 14,
    Live = 15,
    Unknown = 16,
};

enum class WorkerStatus : int32_t {
    Idle = 0,
    Scanning = 1,
    Connected = 2,
    Busy = 3,
};

class MeterState {
public:
    MeterState() = default;
    MeterState(const MeterState&) = delete;
    MeterState& operator=(const MeterState&) = delete;

    std::atomic<bool> connected{false};
    std::atomic<MeterMode> mode{MeterMode::VoltsDC};
    std::atomic<DeviceType> deviceType{DeviceType::Unknown};
    std::string deviceId;  // under textMutex
    // The model's full name where a worker gives one beside the id (a Riden
    // supply: an RD6006P's id names an RD6006); else empty. Set and cleared
    // with the id. Under textMutex.
    std::string deviceModel;
    std::string portName;  // under textMutex

    std::atomic<double> voltage{0.0};
    std::atomic<double> current{0.0};
    std::atomic<double> power{0.0};
    std::atomic<double> setVoltage{0.0};
    std::atomic<double> setCurrent{0.0};
    std::atomic<bool> setpointsValid{false};
    std::atomic<int32_t> psuState{-1};
    std::atomic<bool> ovpTripped{false};
    std::atomic<bool> ocpTripped{false};
    std::atomic<bool> otpTripped{false};
    std::atomic<bool> outputOn{false};
    std::atomic<double> dmmValue{0.0};
    std::atomic<bool> dmmValid{false};

    std::atomic<double> dataPlusVolts{0.0};
    std::atomic<double> dataMinusVolts{0.0};
    std::atomic<double> temperatureC{0.0};

    std::atomic<double> lineDataPlus{0.0};
    std::atomic<double> lineDataMinus{0.0};
    std::atomic<double> lineCc1{0.0};
    std::atomic<double> lineCc2{0.0};
    std::atomic<bool> lineDataPlusValid{false};
    std::atomic<bool> lineDataMinusValid{false};
    std::atomic<bool> lineCc1Valid{false};
    std::atomic<bool> lineCc2Valid{false};
    std::atomic<bool> busVoltageSeen{false};

    std::atomic<uint8_t> q7ScreenPage{0};
    std::atomic<uint8_t> q7StatusByte7{0};
    std::atomic<uint8_t> q7StatusByte13{0};
    std::atomic<uint8_t> q7StatusByte60{0};
    std::atomic<double> q7Temperature{0.0};
    std::atomic<double> q7DataPlus{0.0};
    std::atomic<double> q7DataMinus{0.0};
    std::atomic<double> q7Reserved[2]{};
    std::atomic<double> q7PortVoltage[4]{};
    std::atomic<double> q7PortCurrent[4]{};
    std::atomic<double> q7PortPower[4]{};
    std::atomic<bool> q7TemperatureValid{false};
    std::atomic<bool> q7DataPlusValid{false};
    std::atomic<bool> q7DataMinusValid{false};
    std::atomic<bool> q7ReservedFlags[2]{};
    std::atomic<bool> q7ElectricalValid{false};
    std::atomic<bool> q7PortsValid{false};
    std::atomic<bool> q7Busy{false};

    std::atomic<double> peakVoltage{0.0};
    std::atomic<double> peakCurrent{0.0};
    std::atomic<double> peakPower{0.0};
    std::atomic<bool> peaksValid{false};
    std::atomic<uint64_t> sampleCount{0};
    // Supply readings (voltage, current and power) stored so far: the UI
    // plots a supply only once one of its own readings has arrived.
    std::atomic<uint64_t> supplySamples{0};
    // A supply reading stored since the connection began: before it the
    // supply's values are none the instrument gave (a new connection starts
    // from the last one's zeros).
    std::atomic<bool> supplyReadingSeen{false};
    std::atomic<uint64_t> errorCount{0};
    std::atomic<double> lastValue{0.0};

    mutable std::mutex textMutex;

    // The peak rule: the first sample after peaksValid was cleared seeds all
    // three peaks; later samples only raise them. Counts the supply sample
    // and marks it seen; called once its values are stored.
    void updatePeaks(double v, double i, double p);
    // Stores voltage, current and power, then updates the peaks.
    void storePower(double v, double i, double p);

    std::string deviceIdCopy() const;
    std::string deviceModelCopy() const;
    std::string portNameCopy() const;
    // Sets the id and the model beside it (empty: none).
    void setDeviceId(const std::string& id, const std::string& model = {});
    void setPortName(const std::string& port);
    // The id (no model beside it) and the port in one critical section.
    void setTexts(const std::string& id, const std::string& port);
    // Clears the texts in one critical section.
    void clearTexts();
};

struct MeasurementData {
    double value = 0.0;
    int64_t timestamp = 0;  // system clock, ns since the epoch
    MeterMode mode = MeterMode::VoltsDC;
    bool valid = false;
};

// Any reading whose magnitude is above this is an overload.
constexpr double kOverloadThreshold = 1e30;
// The value the SCPI parser writes for an overload.
constexpr double kScpiOverloadValue = 9.99e37;

// Single producer, single consumer, block size 512. Built with exactly 10
// blocks up front; producers only try-enqueue, so it never allocates after
// construction.
class MeasurementQueue {
public:
    MeasurementQueue();
    MeasurementQueue(const MeasurementQueue&) = delete;
    MeasurementQueue& operator=(const MeasurementQueue&) = delete;

    bool try_enqueue(const MeasurementData& d) {
        if (!q_.try_enqueue(d)) return false;
        if (onEnqueue_) onEnqueue_(d);
        return true;
    }
    bool try_dequeue(MeasurementData& d) { return q_.try_dequeue(d); }
    size_t size_approx() const { return q_.size_approx(); }

    // Runs on the producer's thread after every accepted reading, with it,
    // to wake the consumer. Set before the first producer starts, never while
    // one runs.
    void setOnEnqueue(std::function<void(const MeasurementData&)> wake) { onEnqueue_ = std::move(wake); }

    // Constructor argument that makes the library allocate 10 blocks of 512.
    static constexpr size_t kInitialSize = 4599;

private:
    moodycamel::ReaderWriterQueue<MeasurementData, 512> q_;
    std::function<void(const MeasurementData&)> onEnqueue_;
};

// Builds a valid reading stamped with the wall clock now.
MeasurementData makeReading(double value, MeterMode mode);
