// A stand-in main program for the parent-death test: starts the real panel
// host through the bridge, prints the host's pid and waits to be killed.
#include <cstdio>
#include <unistd.h>

#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"

int main() {
    if (!q7GuiHostStart(1)) return 1;
    int pid;
    {
        std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
        pid = gp::q7gui::g_proc;
    }
    std::printf("%d\n", pid);
    std::fflush(stdout);
    for (;;) ::pause();
}
