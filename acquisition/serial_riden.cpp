// Riden Modbus power supplies on the serial worker: identification and poll steps.
//
// The family's protocol is not built yet: its identification clears its state
// and reports "not this family", so the chain moves on to the next one.
#include "acquisition/serial_thread.h"

bool SerialThread::ridenTryIdentify() {
    ridenMode = false;
    ridenCurrentScale = 100;
    return false;
}

bool SerialThread::ridenPollOnce() { return false; }

// Without the Riden protocol no command can be translated; drop them.
void SerialThread::ridenDrainCommands() { discardQueuedCommands(); }

bool SerialThread::ridenWriteRegister(uint16_t, uint16_t) { return false; }
