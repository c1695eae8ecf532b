/*
 * Runs a Python HTTPS server as a child process and talks to it through two text files: one holds
 * the routes it answers with, the other the requests it recorded. The constructor makes two
 * certificates with openssl, creates both files, starts the server and reads its port from the
 * child's stdout; a failure on the way leaves the port at 0. Bodies and headers cross the files as
 * hex, so tabs and newlines inside them cannot break the tab-separated lines. openssl and the
 * server both start through spawnChild, and a child must be waited for after its pipes are read.
 */
#include "tests/instances/https_test_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

extern char** environ;

namespace gp::test {
namespace {

std::string hexEncode(const std::string& s) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    // Unsigned, since a plain char above 0x7F may be negative and would index outside the digits.
    // "A\n" becomes "410a".
    for (unsigned char c : s) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string hexDecode(const std::string& s) {
    std::string out;
    // Takes two digits at a time and ignores an odd last one. A pair that does not start like a
    // hex number makes std::stoi throw.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Keeps empty pieces: "a\t\tb" gives three, "x\n" gives "x" and "", and empty text gives one empty
// piece.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t e = s.find(sep, pos);
        out.push_back(s.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
        if (e == std::string::npos) return out;
        pos = e + 1;
    }
}

// Collects the child, killed after `timeoutMs`: its wait status, or -1.
int reapWithin(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        // Checked only after a waitpid, so even a timeout of 0 still collects a child that has
        // already ended.
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

Child spawnChild(const std::vector<std::string>& argv, bool pipeOut, bool pipeErr) {
    Child child;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    // Both ends close on exec; only the copies that dup2 puts on 1 and 2 stay open in the child.
    if (pipeOut && ::pipe2(outPipe, O_CLOEXEC) != 0) return child;
    if (pipeErr && ::pipe2(errPipe, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipeOut) posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    if (pipeErr) posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    // Points into the strings of argv, which outlive the spawn. argv needs at least the program's
    // full path, since posix_spawn does not search PATH.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write ends have to go, or a read would never see the end of the stream.
    if (pipeOut) ::close(outPipe[1]);
    if (pipeErr) ::close(errPipe[1]);
    if (rc != 0) {
        if (pipeOut) ::close(outPipe[0]);
        if (pipeErr) ::close(errPipe[0]);
        return child;
    }
    child.pid = pid;
    child.out = pipeOut ? outPipe[0] : -1;
    child.err = pipeErr ? errPipe[0] : -1;
    return child;
}

std::string readAll(pid_t pid, int fd) {
    const std::string out = readWhileWorking(static_cast<int>(pid), fd, false);
    ::close(fd);
    return out;
}

int waitChild(pid_t pid) {
    int status = 0;
    if (collectChild(static_cast<int>(pid), &status)) return status;
    // One last look: a child that has ended meanwhile still gives its status, any other is killed.
    return reapWithin(pid, 0);
}

bool makeCertificate(const std::string& certFile, const std::string& keyFile) {
    // The address is also given as subjectAltName because clients match an IP against that entry.
    // -nodes leaves the key unencrypted, so no passphrase is asked for.
    const Child c = spawnChild({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                "-keyout", keyFile, "-out", certFile},
                               true, true);
    if (c.pid < 0) return false;
    readAll(c.pid, c.out);
    readAll(c.pid, c.err);
    const int status = waitChild(c.pid);
    // The -1 of a stalled child is ruled out before the status macros read it.
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Request::header(const std::string& name) const {
    for (const auto& h : headers) {
        // The name must match in case, and the first match wins. For "Host: x" the value starts at
        // 4 + 2 = 6, past the colon and the space.
        if (h.size() > name.size() + 1 && h.compare(0, name.size(), name) == 0 &&
            h[name.size()] == ':') {
            return h.substr(name.size() + 2);
        }
    }
    return {};
}

HttpsTestServer::HttpsTestServer(const std::string& folder)
    : cert_(folder + "/server.crt"),
      key_(folder + "/server.key"),
      otherCert_(folder + "/other.crt"),
      routes_(folder + "/routes.txt"),
      record_(folder + "/requests.txt") {
    if (!makeCertificate(cert_, key_) || !makeCertificate(otherCert_, folder + "/other.key")) return;
    // Both files exist before the server starts, and requests() can read an empty record at once.
    writeText(routes_, "");
    writeText(record_, "");
    const Child c = spawnChild({"/usr/bin/python3", GP_TEST_SOURCE_DIR "/https_test_server.py",
                                cert_, key_, routes_, record_},
                               true, false);
    if (c.pid < 0) return;
    pid_ = c.pid;
    const std::string line = readWhileWorking(c.pid, c.out, true);
    ::close(c.out);
    try {
        // Throws on an empty or non-numeric line, as from a server that failed to start; ok() is
        // then false, but pid_ stays set so the destructor still ends the child.
        port_ = std::stoi(line);
    } catch (...) {
        port_ = 0;
    }
}

HttpsTestServer::~HttpsTestServer() {
    // A pid of -1 must not reach kill, which would signal every process it may.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        reapWithin(pid_, 5000);
    }
}

std::string HttpsTestServer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HttpsTestServer::setRoutes(const std::vector<Route>& routes) {
    std::string text;
    for (const auto& r : routes) {
        // Route "/a" with body "hi" and defaults becomes "/a\t200\tnormal\t0\t6869". Path and mode
        // are written as they are, so they must hold no tab or newline.
        text += r.path + "\t" + std::to_string(r.status) + "\t" + r.mode + "\t" +
                std::to_string(r.arg) + "\t" + hexEncode(r.body) + "\n";
    }
    // Replaced whole, so the server never reads half a file.
    writeText(routes_ + ".new", text);
    ::rename((routes_ + ".new").c_str(), routes_.c_str());
}

void HttpsTestServer::clearRequests() { writeText(record_, ""); }

std::vector<Request> HttpsTestServer::requests() const {
    std::vector<Request> out;
    for (const auto& line : split(readText(record_), '\n')) {
        const auto f = split(line, '\t');
        // Drops the empty piece after the last newline and lines with too few fields. The four are
        // method, path, hex body and hex headers, the headers joined by newlines.
        if (f.size() != 4) continue;
        Request r{f[0], f[1], hexDecode(f[2]), {}};
        for (const auto& h : split(hexDecode(f[3]), '\n')) {
            if (!h.empty()) r.headers.push_back(h);
        }
        out.push_back(std::move(r));
    }
    return out;
}

bool HttpsTestServer::waitForRequests(size_t n, int timeoutMs) const {
    // Reads and parses the whole record again on each poll. More than n requests also count.
    return waitUntil([&] { return requests().size() >= n; }, std::chrono::milliseconds(timeoutMs));
}

int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the kernel pick a free one; getsockname then tells which. The
    // socket never listens.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace gp::test
