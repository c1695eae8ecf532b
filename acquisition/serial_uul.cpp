// JSON power meter stream on the serial worker: identification and poll steps.
//
// The family's protocol is not built yet: its identification clears its state
// and reports "not this family", so the chain moves on to the next one.
#include "acquisition/serial_thread.h"

bool SerialThread::uulTryIdentify() {
    uulMode = false;
    uulLength = 0;
    return false;
}

bool SerialThread::uulPollOnce() { return false; }

