#ifndef TESTS_SUPPORT_PYTHON_PEER_H_
#define TESTS_SUPPORT_PYTHON_PEER_H_

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvel {
namespace testing {

// The path of a peer script under tests/support/peers/.
std::string PeerScript(const std::string& name);

// A test peer: a Python script run with Debian's /usr/bin/python3 in its own
// process group. The script binds a port on 127.0.0.1 and announces it with
// one line "PORT <n>" on standard output; a script whose Python module is not
// installed prints "MISSING <module>" and exits. Every later line the script
// prints is collected, so a test can read what the peer saw. The whole process
// group is killed on destruction.
class PythonPeer {
 public:
  PythonPeer(const std::string& script_path, const std::vector<std::string>& args,
             int start_timeout_ms = 20000);
  ~PythonPeer();
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  // True once the peer has announced its port.
  bool ok() const { return port_ > 0; }
  // Why the peer did not start, for the test's failure message.
  const std::string& error() const { return error_; }
  int port() const { return port_; }

  // Waits until a line starting with `prefix` has been printed after the
  // PORT line (lines already printed count) and returns it in *line. Each
  // line is handed out once, so repeated waits walk through repeated lines.
  bool WaitForLine(const std::string& prefix, std::string* line, int timeout_ms = 10000);
  // Every line printed after the PORT line so far.
  std::vector<std::string> Lines();
  // Writes one line to the script's standard input.
  bool WriteLine(const std::string& text);

 private:
  void ReadOutput();

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
  std::string error_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<bool> taken_;
  bool ended_ = false;
  bool started_ = false;
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_PYTHON_PEER_H_
