/*
 * Runs a Python script as a child process and learns its port from the first line it prints. Start
 * reads the child's standard output through a pipe until a newline, end of file, an error or the
 * timeout, and calls Stop itself when no usable port came. Stop signals the child's process group,
 * first with SIGTERM and after 3 s with SIGKILL, then clears pid_ so that a repeated call does
 * nothing.
 */
#include "demo_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr char kPython[] = "/usr/bin/python3";

bool Reaped(pid_t pid, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t got = waitpid(pid, nullptr, WNOHANG);
    // An error other than EINTR, such as no such child, also counts as gone, since waiting longer
    // would not help.
    if (got == pid || (got < 0 && errno != EINTR)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

DemoServer::~DemoServer() { Stop(); }

bool DemoServer::Start(const std::string& script, int timeout_ms) {
  int out[2];
  if (pipe(out) != 0) {
    error_ = "cannot make a pipe";
    return false;
  }
  std::string python = kPython, unbuffered = "-u", path = script;
  char* argv[] = {python.data(), unbuffered.data(), path.data(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv(kPython, argv);
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(127);
  }
  // While the parent held this end open, a child that died would not show as end of file.
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    error_ = "cannot start " + script;
    return false;
  }
  // Parent and child both set the group, so it exists whichever of them runs first.
  setpgid(pid_, pid_);

  // The script prints "PORT <n>" once it listens, or "MISSING <module>".
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{out[0], POLLIN, 0};
    int got = poll(&ready, 1, static_cast<int>(left.count()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    char chunk[256];
    ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(out[0]);
  if (text.rfind("PORT ", 0) == 0) {
    port_ = std::atoi(text.c_str() + 5);
    if (port_ > 0) return true;
  }
  if (text.rfind("MISSING ", 0) == 0) {
    error_ = script + " needs the Python module " + text.substr(8, text.find('\n') - 8) +
             " (run scripts/setup.sh)";
  } else {
    error_ = script + " did not start (see its messages above)";
  }
  Stop();
  return false;
}

void DemoServer::Stop() {
  if (pid_ <= 0) return;
  // The negative pid addresses the whole group, so processes the script started in it are
  // signalled too.
  kill(-pid_, SIGTERM);
  if (!Reaped(pid_, std::chrono::seconds(3))) {
    kill(-pid_, SIGKILL);
    Reaped(pid_, std::chrono::seconds(3));
  }
  pid_ = -1;
  port_ = 0;
}
