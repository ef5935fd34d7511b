/*
 * Starts the cupcake-services program as a child process and talks HTTP to it over loopback.
 * ServerProcess forks and executes it, reads its port from the first line of its output, and on
 * destruction stops it and removes its temporary directory. request() opens one connection per
 * call and parses the raw bytes into an Answer. The record file the server is told to write is
 * read back through records().
 */
#pragma once
// The real reference services on a free loopback port, for integration tests. The raw client is a
// few lines of sockets so a dropped connection is seen exactly as it happens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Emulation.h"

namespace testsupport {

using nlohmann::json;
namespace fs = std::filesystem;

struct Answer {
  bool complete = false;  // a whole answer arrived (status line, headers, full body)
  size_t bytes = 0;       // bytes received in all
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// A failed connect or an unrecognised status line returns early with status 0 and complete false;
// bytes tells a silent drop from a partial answer.
inline Answer request(int port, const std::string& method, const std::string& target, const std::string& body = "",
                      const std::string& extraHeaders = "") {
  Answer a;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return a;
  timeval tv{static_cast<time_t>(10 * timeScale()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return a;
  }
  // Connection: close asks the server to end the connection after its answer, which lets the
  // receive loop below finish without waiting for the timeout.
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders;
  if (method == "POST")
    req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[8192];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  a.bytes = raw.size();
  size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return a;
  // "HTTP/1.1 " is 9 characters long, so "HTTP/1.1 404 Not Found" is read from the 404.
  a.status = std::atoi(raw.c_str() + 9);
  size_t pos = raw.find("\r\n") + 2;
  // end is where the last header line stops, so that line's break is found there and pos moves to
  // end + 2, which ends the loop.
  while (pos < end) {
    size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      a.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    pos = eol + 2;
  }
  a.body = raw.substr(end + 4);
  auto len = a.headers.find("content-length");
  // With Content-Length 10 and 7 body bytes this is false; with no such header there is nothing to
  // compare and the answer counts as whole.
  a.complete = len == a.headers.end() || std::stoul(len->second) == a.body.size();
  return a;
}

// One server process for the life of the object; stopped with SIGTERM at the end.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> extra = {}) {
    const char* bin = std::getenv("CUPCAKE_BIN_DIR");
    std::string exe = std::string(bin ? bin : ".") + "/cupcake-services";
    char tmpl[] = "/tmp/cupcake-services-test-XXXXXX";
    dir = mkdtemp(tmpl);
    recordPath = dir + "/record.jsonl";
    std::vector<std::string> args = emulatorWords();
    // Port 0 lets the system choose a free port, so the real one has to be read from the server's
    // output.
    args.insert(args.end(), {exe, "--port", "0", "--record", recordPath});
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (pipe(out) != 0) return;
    _pid = fork();
    if (_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& s : args) argv.push_back(s.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      // Reached if execvp fails; _exit ends the child without running the parent's exit handlers
      // or flushing its copied buffers.
      _exit(127);
    }
    // The parent must drop its write end, or read() would not see end of file when the server dies
    // before printing.
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, scaledMs(30000)) > 0) {
      char c[256];
      ssize_t n = read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<size_t>(n));
    }
    close(out[0]);
    const std::string prefix = "[services] listening on 127.0.0.1:";
    // port stays 0 when the expected line did not come, so a test can check it to see whether the
    // server started.
    if (line.rfind(prefix, 0) == 0) port = std::atoi(line.c_str() + prefix.size());
  }

  ~ServerProcess() {
    if (_pid > 0 && exitStatus() != 0) ADD_FAILURE() << "server did not stop cleanly on SIGTERM";
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Sends SIGTERM once and returns the exit code (-1 when it had to be killed).
  int exitStatus() {
    // Later calls return the stored status, so a test may stop the server itself and the
    // destructor will not signal again.
    if (_pid <= 0) return _status;
    kill(_pid, SIGTERM);
    int st = 0;
    // Waits 10 ms per turn: if scaledMs(1000) is 1000, the server gets about 10 seconds before
    // SIGKILL.
    for (int i = 0; i < scaledMs(1000); ++i) {
      if (waitpid(_pid, &st, WNOHANG) == _pid) {
        _pid = 0;
        _status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return _status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(_pid, SIGKILL);
    waitpid(_pid, &st, 0);
    _pid = 0;
    return _status = -1;
  }

  std::vector<json> records() const {
    std::vector<json> out;
    std::ifstream in(recordPath);
    std::string line;
    while (std::getline(in, line)) out.push_back(json::parse(line));
    return out;
  }

  Answer get(const std::string& target) const { return request(port, "GET", target); }

  int port = 0;
  std::string dir, recordPath;

 private:
  pid_t _pid = -1;
  int _status = -1;
};

// "http://127.0.0.1:PORT/" for the server, as the settings want it.
inline std::string baseUrl(const ServerProcess& s) { return "http://127.0.0.1:" + std::to_string(s.port) + "/"; }

}  // namespace testsupport
