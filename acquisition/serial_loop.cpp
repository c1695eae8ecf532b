// The worker body.
#include "acquisition/serial_thread.h"

void SerialThread::threadLoop() {
    while (running.load()) {
        long n = readData(rxBuffer, sizeof rxBuffer, 500);
        if (n < 0) break;
    }
    const bool stopped = !running.load();
    running.store(false);
    state.connected.store(false);
    // After a stop, stop() closes the port once it has joined this thread.
    if (!stopped) delete portHandle.exchange(nullptr);
}
