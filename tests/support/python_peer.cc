/*
 * Runs a Python script as a child process with pipes on its standard input and output, so that
 * tests can send it lines and wait for lines it prints. A reader thread splits the output: until
 * start-up is settled, lines are only checked for the port or a missing module, and later ones are
 * stored for WaitForLine. The constructor blocks until start-up is settled, the output ends or
 * time runs out. mutex_ guards the state the reader shares with callers, and changed_ wakes those
 * waiting.
 */
#include "tests/support/python_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace tarvel {
namespace testing {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

void CloseFd(int* fd) {
  if (*fd >= 0) {
    close(*fd);
    *fd = -1;
  }
}

// Polls every 10 ms and reaps the child when it has exited. A waitpid error other than an
// interruption counts as ended, since there is no child left to wait for. Even a wait of 0 checks
// once.
bool ProcessEnded(pid_t pid, int wait_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    pid_t got = waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(10000);
  }
}

}  // namespace

std::string PeerScript(const std::string& name) {
  return std::string(QUENLO6_SOURCE_DIR) + "/tests/support/peers/" + name;
}

PythonPeer::PythonPeer(const std::string& script_path, const std::vector<std::string>& args,
                       int start_timeout_ms) {
  // A write to the standard input of a peer that has died must fail, not end
  // the test program.
  signal(SIGPIPE, SIG_IGN);
  if (access(kPython, X_OK) != 0) {
    error_ = std::string(kPython) + " is not installed";
    return;
  }
  int out_pipe[2];
  int in_pipe[2];
  // Close-on-exec keeps these ends out of other programs the test starts, where a stray write end
  // would hold back the end of output. The child's dup2 copies do not carry the flag and survive
  // execv.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    error_ = "pipe failed";
    return;
  }
  // With -u Python does not buffer its output, so a line reaches the pipe when it is printed.
  std::vector<std::string> argv_text = {kPython, "-u", script_path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_text, which must stay unchanged until execv. Building the list
  // before the fork spares the child from allocating memory.
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Parent and child both set the group, so it exists whichever runs first, and the destructor
    // can signal the whole group.
    setpgid(0, 0);
    // A test program that ends without its destructors (a crash, a hang cut
    // short) takes the peer along instead of leaving it serving.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so the child checks
    // for a changed parent and leaves.
    if (getppid() != parent) _exit(127);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(in_pipe[0], STDIN_FILENO);
    execv(kPython, argv.data());
    _exit(127);
  }
  // The parent drops the child's ends. If it kept the write end, the reader would never see the
  // end of output.
  close(out_pipe[1]);
  close(in_pipe[0]);
  stdout_fd_ = out_pipe[0];
  stdin_fd_ = in_pipe[1];
  if (pid_ < 0) {
    error_ = "fork failed";
    CloseFd(&stdout_fd_);
    CloseFd(&stdin_fd_);
    return;
  }
  setpgid(pid_, pid_);
  reader_ = std::thread(&PythonPeer::ReadOutput, this);

  std::unique_lock<std::mutex> lock(mutex_);
  bool announced = changed_.wait_for(lock, std::chrono::milliseconds(start_timeout_ms),
                                     [this] { return started_ || ended_; });
  if (port_ > 0) return;
  // A message the reader stored about a missing module is more exact and is kept.
  if (error_.empty()) {
    error_ = announced ? "peer " + script_path + " exited before announcing its port"
                       : "peer " + script_path + " did not announce its port in time";
  }
}

PythonPeer::~PythonPeer() {
  CloseFd(&stdin_fd_);
  if (pid_ > 0) {
    // A negative pid signals the whole process group, including processes the script started in
    // it.
    kill(-pid_, SIGTERM);
    if (!ProcessEnded(pid_, 5000)) {
      kill(-pid_, SIGKILL);
      ProcessEnded(pid_, 5000);
    }
    // Children of the script that outlived it.
    kill(-pid_, SIGKILL);
  }
  // The reader stops at the end of output, so the join follows the kills. The descriptor is closed
  // last because the reader uses it until then.
  if (reader_.joinable()) reader_.join();
  CloseFd(&stdout_fd_);
}

void PythonPeer::ReadOutput() {
  std::string pending;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(stdout_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // A read can end in the middle of a line. "PO" followed by "RT 8080\n" is joined here into one
    // line, while a last line without a line feed is dropped.
    pending.append(chunk, static_cast<size_t>(got));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::lock_guard<std::mutex> lock(mutex_);
      if (!started_) {
        if (line.rfind("PORT ", 0) == 0) {
          port_ = std::atoi(line.c_str() + 5);
          started_ = true;
        } else if (line.rfind("MISSING ", 0) == 0) {
          error_ = "the Debian package for Python module " + line.substr(8) +
                   " is not installed (see scripts/debian-packages.txt)";
          started_ = true;
        }
      } else {
        // lines_ and taken_ grow together under the lock, so that one index fits both.
        lines_.push_back(line);
        taken_.push_back(false);
      }
      changed_.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool PythonPeer::WaitForLine(const std::string& prefix, std::string* line, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Takes the oldest unclaimed line with the prefix and marks it, so no later call gets it again.
  // Lines with other prefixes stay available.
  auto find = [&]() -> bool {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (!taken_[i] && lines_[i].rfind(prefix, 0) == 0) {
        taken_[i] = true;
        if (line) *line = lines_[i];
        return true;
      }
    }
    return false;
  };
  bool found = false;
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    // The search comes before the check of ended_, so lines printed before the peer exited are
    // still found. Once it has ended, a search without a match returns at once instead of using up
    // the timeout.
    found = find();
    return found || ended_;
  });
  return found;
}

std::vector<std::string> PythonPeer::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy of all stored lines, including those already taken by WaitForLine.
  return lines_;
}

bool PythonPeer::WriteLine(const std::string& text) {
  if (stdin_fd_ < 0) return false;
  std::string data = text + "\n";
  size_t sent = 0;
  while (sent < data.size()) {
    // A pipe may accept only part of the data, so the loop goes on from what was sent. With
    // SIGPIPE ignored, a peer that has gone shows up as a failed write and gives false.
    ssize_t put = write(stdin_fd_, data.data() + sent, data.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    sent += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace testing
}  // namespace tarvel
