/*
 * Forwards to SerialThread's port operations so that tests can call them directly, without a
 * worker, and reads the command ring through its indices and slots. It takes no lock, so ring
 * contents are steady only while no worker is consuming commands.
 */
#pragma once
// Test access to SerialThread's worker-side members.
#include <string>

#include "acquisition/serial_thread.h"

struct SerialThreadProbe {
    static bool openPort(SerialThread& t, const std::string& port, int baud) {
        return t.openPort(port, baud);
    }
    static void closePort(SerialThread& t) { t.closePort(); }
    static long readData(SerialThread& t, uint8_t* buf, size_t n, int timeoutMs) {
        return t.readData(buf, n, timeoutMs);
    }
    static bool writeCommand(SerialThread& t, const char* c) { return t.writeCommand(c); }
    static bool setPortBaudRate(SerialThread& t, int baud) { return t.setPortBaudRate(baud); }
    static bool portOpen(const SerialThread& t) { return t.portOpen(); }
    static std::string ringSlot(const SerialThread& t, size_t i) { return t.commandRing[i]; }
    static size_t queuedCommands(const SerialThread& t) {
        // Adding the slot count first keeps the unsigned difference from going below zero once the
        // write index has wrapped: with 16 slots, write 2 and read 14 give 4.
        return (t.commandWriteIndex.load() + SerialThread::kRingSlots - t.commandReadIndex.load()) %
               SerialThread::kRingSlots;
    }
    static size_t writeIndex(const SerialThread& t) { return t.commandWriteIndex.load(); }
};
