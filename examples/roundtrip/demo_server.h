#ifndef EXAMPLES_ROUNDTRIP_DEMO_SERVER_H_
#define EXAMPLES_ROUNDTRIP_DEMO_SERVER_H_

#include <sys/types.h>

#include <string>

// One of the local demo servers of tools/demo, run with /usr/bin/python3 on
// a free loopback port, and stopped again when this object goes.
class DemoServer {
 public:
  DemoServer() = default;
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  // Starts the script and waits up to `timeout_ms` for it to announce its
  // port. False, with the reason in error(), when it does not.
  bool Start(const std::string& script, int timeout_ms = 20000);
  void Stop();

  int port() const { return port_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

#endif  // EXAMPLES_ROUNDTRIP_DEMO_SERVER_H_
