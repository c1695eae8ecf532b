#pragma once
// The tests' HTTPS server: tests/instances/https_test_server.py as a child
// process on 127.0.0.1, with a self-signed certificate made for it.
#include <string>
#include <sys/types.h>
#include <vector>

namespace gp::test {

// A child process started from an argv vector; its standard output and
// standard error are read through pipes when asked.
struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of its stdout, or -1
    int err = -1;  // read end of its stderr, or -1
};
Child spawnChild(const std::vector<std::string>& argv, bool pipeOut, bool pipeErr);
// Reads `fd` to its end while the child `pid` works, and closes it.
std::string readAll(pid_t pid, int fd);
// Waits for the child while it works; its wait status, or -1 when it
// stalled (it is then killed).
int waitChild(pid_t pid);

// Makes a self-signed certificate for 127.0.0.1; false when openssl fails.
bool makeCertificate(const std::string& certFile, const std::string& keyFile);

struct Route {
    std::string path;
    int status = 200;
    std::string mode = "normal";  // normal, stall, trickle, nolength
    long arg = 0;
    std::string body;
};

struct Request {
    std::string method;
    std::string path;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    std::string header(const std::string& name) const;  // value, or ""
};

class HttpsTestServer {
public:
    // Creates the certificates in `folder` and starts the server; check ok().
    explicit HttpsTestServer(const std::string& folder);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string baseUrl() const;
    const std::string& certFile() const { return cert_; }
    // A certificate the server does not use.
    const std::string& otherCertFile() const { return otherCert_; }
    const std::string& recordFile() const { return record_; }

    void setRoutes(const std::vector<Route>& routes);
    void clearRequests();
    std::vector<Request> requests() const;
    bool waitForRequests(size_t n, int timeoutMs = 10000) const;

private:
    std::string cert_, key_, otherCert_, routes_, record_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort();

}  // namespace gp::test
