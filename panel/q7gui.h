/* The panel library's exports, as its host program calls them (C calling
 * convention, undecorated names). Calling order: InitQ7GUIEvent and
 * InitQ7Switch, then ShowQ7GUI(parent, 1) from a thread that pumps the
 * panel window layer's messages, then GetQ7CWnd for the panel's window
 * handle. Records (63 readable bytes each) may be passed from any thread at
 * any time; they are taken from the panel's first show on. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Code 1 on every show or hide of the panel window, 0 when it is closed. */
typedef int (*Q7GUIEventCallback)(int code);
/* The panel's switch button: the pair (a, b) to send to the meter. */
typedef int (*Q7SwitchCallback)(int a, int b);

/* A window of the panel window layer as a host names it: its handle. */
typedef struct Q7ParentWindow {
    uint32_t handle;
} Q7ParentWindow;

/* Mode 1 shows the panel (created on the first call, re-parented to `parent`
 * then, or to no parent when it is null); mode 2 hides it. */
void ShowQ7GUI(const Q7ParentWindow* parent, int mode);
/* Runs the panel's close button on the calling thread. */
void CloseQ7GUI(void);
/* The panel's window handle, 0 before the panel exists. */
int GetQ7CWnd(void);
Q7GUIEventCallback InitQ7GUIEvent(Q7GUIEventCallback callback);
Q7SwitchCallback InitQ7Switch(Q7SwitchCallback callback);
/* An ElectricalFrame / AuxFrame of the Q7 meter; the result carries nothing. */
int Q7TransferElectrical(const uint8_t* record);
int Q7TransferTemperature(const uint8_t* record);

#ifdef __cplusplus
}
#endif
