// A scripted stand-in for q7-gui-host32, started by the bridge like the real
// host (same command line). GP_FAKE_HOST picks what it does:
//   exit          ends at once, before connecting
//   term-early    dies of SIGTERM at once, before connecting
//   exit-connected  connects, then exits with status 5 before its ready
//   kill-connected  connects, then dies of SIGKILL before its ready
//   never         never connects (sleeps until ended)
//   silent        connects and never writes
//   event-first   a panel event frame, then the ready message followed by a
//                 switch frame in the same message
//   split         the ready message in two messages ('R' + 2 bytes, then 2),
//                 then exits with status 0
//   no-fb         the ready message without a framebuffer
//   small-fb      a framebuffer of 4096 bytes
//   bad-magic     a full framebuffer without its magic
//   unsealed      a framebuffer whose size is not sealed, truncated to 0
//                 right after the ready message
//   shrink        ready with one 16 x 8 frame, then tries to truncate the
//                 framebuffer to 0, to grow it and publishes a 24 x 8 frame;
//                 ends on the close frame
//   ignore-close  ready, then ignores the close frame and SIGTERM; starts a
//                 child of its own whose pid it writes to GP_FAKE_HOST_CHILD
//   ready         ready with one published 16 x 8 frame; ends on the close
//                 frame
//   stamped       ready, then a 536 x 382 frame every GP_FAKE_HOST_PERIOD_MS
//                 (default 10) ms, its first 8 pixel bytes the steady clock
//                 (ns) at publishing; ends on the close frame
//   exit-7        ready with one frame, then exits with status 7
//   crash         ready with one frame, then dies of SIGSEGV
//   flood         ready with one frame, then a switch request (4, 0) every
//                 millisecond until the close frame
//   chatty        ready, then 5000 numbered lines on standard error, then a
//                 switch request (7, 7); ends on the close frame
//   script        ready with one frame, then each message of
//                 GP_FAKE_HOST_MESSAGES (hex bytes, messages separated by
//                 spaces) as one message; ends on the close frame
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/clock.h"
#include "platform/local_socket.h"
#include "platform/shared_memory.h"
#include "q7/q7_panel_framebuffer.h"

namespace {

constexpr uint32_t kPanelWindow = 0x01020304;

gp::local::MessageSocket g_ch;

void send(const std::vector<uint8_t>& m) {
    int err = 0;
    g_ch.sendNow(m.data(), m.size(), err);
}

std::vector<uint8_t> ready() { return {'R', 0x04, 0x03, 0x02, 0x01}; }

// The framebuffer goes with the message that carries the ready message.
int g_fb_fd = -1;

void sendReadyPart(const std::vector<uint8_t>& m) {
    int err = 0;
    if (g_fb_fd >= 0) g_ch.sendNowWithFd(m.data(), m.size(), g_fb_fd, err);
    else g_ch.sendNow(m.data(), m.size(), err);
}

gp::shm::Mapping makeFramebuffer(size_t size, bool magic) {
    gp::shm::Mapping fb = gp::shm::Mapping::createSealed(size);
    if (fb.valid() && magic) gp::q7::PanelFramebufferWriter(fb.writableData()).init();
    g_fb_fd = fb.fd();
    return fb;
}

// An object of the full size whose size is not sealed, mapped for writing.
uint8_t* makeUnsealedFramebuffer() {
    g_fb_fd = ::memfd_create("fake-fb", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (g_fb_fd < 0 || ::ftruncate(g_fb_fd, static_cast<off_t>(gp::q7::kFramebufferSize)) != 0) return nullptr;
    void* p = ::mmap(nullptr, gp::q7::kFramebufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, g_fb_fd, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* base = static_cast<uint8_t*>(p);
    gp::q7::PanelFramebufferWriter(base).init();
    return base;
}

// Waits up to `timeoutMs` (-1: for ever) for the channel to break or a close
// frame (type 5) to come; true when one did.
bool closedWithin(int timeoutMs) {
    std::vector<uint8_t> buf(70000);
    for (;;) {
        const ssize_t n = g_ch.receive(buf.data(), buf.size(), timeoutMs);
        if (n < 0) return true;
        if (n == 0 && timeoutMs >= 0) return false;
        if (n >= 3 && buf[0] == 5) return true;
    }
}

void serveUntilClose() { closedWithin(-1); }

void publishStamped(gp::shm::Mapping& fb) {
    const char* periodEnv = std::getenv("GP_FAKE_HOST_PERIOD_MS");
    const int period = periodEnv ? std::atoi(periodEnv) : 10;
    gp::q7::PanelFramebufferWriter w(fb.writableData());
    std::vector<uint8_t> px(536 * 382 * 4, 0x80);
    do {
        const int64_t now = gp::steadyNs();
        std::memcpy(px.data(), &now, sizeof now);
        w.publish(536, 382, px.data());
    } while (!closedWithin(period));
}

void sleepForever() {
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    std::string pipe;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--pipe") pipe = argv[i + 1];
    const char* modeEnv = std::getenv("GP_FAKE_HOST");
    const std::string mode = modeEnv ? modeEnv : "";
    if (mode == "exit") return 3;
    if (mode == "term-early") ::raise(SIGTERM);
    if (mode == "never") sleepForever();

    g_ch = gp::local::MessageSocket::connectTo(gp::local::socketPath(pipe));
    if (!g_ch.valid()) return 4;
    // Ends at once, as a host that dies does: the channel closes with the
    // process, not before exit handlers (a sanitizer's leak check) have run.
    if (mode == "exit-connected") std::_Exit(5);
    if (mode == "kill-connected") ::raise(SIGKILL);
    if (mode == "silent") {
        serveUntilClose();
        return 0;
    }

    gp::shm::Mapping fb;
    if (mode == "small-fb") fb = makeFramebuffer(4096, true);
    else if (mode == "bad-magic") fb = makeFramebuffer(gp::q7::kFramebufferSize, false);
    else if (mode == "unsealed") makeUnsealedFramebuffer();
    else if (mode != "no-fb") fb = makeFramebuffer(gp::q7::kFramebufferSize, true);

    if (mode == "event-first") {
        send({'E', 1, 0, 7});
        std::vector<uint8_t> m = ready();
        m.insert(m.end(), {'S', 2, 0, 9, 8});
        sendReadyPart(m);
    } else if (mode == "split") {
        sendReadyPart({'R', 0x04, 0x03});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send({0x02, 0x01});
        return 0;
    } else {
        sendReadyPart(ready());
    }

    if (mode == "unsealed") {
        if (::ftruncate(g_fb_fd, 0) != 0) return 5;
        serveUntilClose();
        return 0;
    }
    if (mode == "shrink") {
        gp::q7::PanelFramebufferWriter w(fb.writableData());
        std::vector<uint8_t> px(24 * 8 * 4, 0x80);
        w.publish(16, 8, px.data());
        // Both fail on a sealed object; a host that tried them still runs.
        const bool shrank = ::ftruncate(fb.fd(), 0) == 0;
        const bool grew = ::ftruncate(fb.fd(), static_cast<off_t>(gp::q7::kFramebufferSize * 2)) == 0;
        if (shrank || grew) return 6;
        w.publish(24, 8, px.data());
        serveUntilClose();
        return 0;
    }

    if (mode == "stamped") {
        publishStamped(fb);
        return 0;
    }
    if (mode == "ready" || mode == "exit-7" || mode == "crash" || mode == "flood" || mode == "script") {
        gp::q7::PanelFramebufferWriter w(fb.writableData());
        std::vector<uint8_t> px(16 * 8 * 4, 0x80);
        w.publish(16, 8, px.data());
    }
    if (mode == "exit-7") {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::_Exit(7);
    }
    if (mode == "crash") {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    }
    if (mode == "chatty") {
        for (int i = 0; i < 5000; ++i) std::fprintf(stderr, "line %d of the chatty host\n", i);
        send({'S', 2, 0, 7, 7});
        serveUntilClose();
        return 0;
    }
    if (mode == "script") {
        const char* env = std::getenv("GP_FAKE_HOST_MESSAGES");
        std::vector<uint8_t> m;
        for (const char* p = env ? env : "";; ++p) {
            if (*p == ' ' || *p == '\0') {
                if (!m.empty()) send(m);
                m.clear();
                if (*p == '\0') break;
                continue;
            }
            if (p[1] == '\0') break;
            m.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
            ++p;
        }
        serveUntilClose();
        return 0;
    }
    if (mode == "flood") {
        do send({'S', 2, 0, 4, 0});
        while (!closedWithin(1));
        return 0;
    }
    if (mode == "ignore-close") {
        const pid_t child = ::fork();
        if (child == 0) sleepForever();
        if (const char* file = std::getenv("GP_FAKE_HOST_CHILD")) {
            if (FILE* f = std::fopen(file, "w")) {
                std::fprintf(f, "%d\n", static_cast<int>(child));
                std::fclose(f);
            }
        }
        ::signal(SIGTERM, SIG_IGN);
        sleepForever();
    }
    serveUntilClose();
    return 0;
}
