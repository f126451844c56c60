/*
 * Runs the HTTPS peer with its own folder as the script's argument, builds URLs from the announced
 * port and reads request paths from the lines it prints.
 */
#include "tests/support/https_peer.h"

namespace tarvel {
namespace testing {

HttpsPeer::HttpsPeer() : peer_(PeerScript("https_peer.py"), {folder_.path()}) {}

std::string HttpsPeer::Url(const std::string& host, const std::string& path) const {
  return "https://" + host + ":" + std::to_string(peer_.port()) + path;
}

bool HttpsPeer::NextRequest(std::string* path, int timeout_ms) {
  std::string line;
  if (!peer_.WaitForLine("REQUEST ", &line, timeout_ms)) return false;
  *path = line.substr(8);
  return true;
}

}  // namespace testing
}  // namespace tarvel
