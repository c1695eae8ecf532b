#pragma once
// The exit save for an X connection that breaks (its server ended under the
// window, as Ctrl+C on xvfb-run ends Xvfb): Xlib ends the program once its
// handler returns, so the handler saves first, without a call to the window.
#include <functional>

// Installs the handler; until a save is set it only logs.
void watchForLostDisplay();
// What the handler saves with (true when saved); null for nothing.
void setSaveOnLostDisplay(std::function<bool()> save);
