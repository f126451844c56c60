/*
 * Keeps the process-wide settings that a host changes through plain functions, with the text
 * setters run inside CallFromHost.
 */
#include "host/host_settings.h"

#include "host/code_page.h"
#include "sdk/rux/framework/host_boundary.h"

namespace tarvel {
namespace rux {

std::string g_config_path;
std::atomic<bool> g_log_on{true};
LockedText g_last_answer;

void SetSdkLogOn(bool on) { g_log_on = on; }

void SetSdkConfigPath(const char* path) {
  // A null or empty path leaves the earlier one in place.
  if (path == nullptr || path[0] == '\0') return;
  CallFromHost("SetSdkConfigPath", false, [path] {
    g_config_path = path;
    return true;
  });
}

bool SetSdkHostCharset(const char* charset) {
  // SetHostCharset takes a std::string, which must not be built from null.
  if (charset == nullptr) return false;
  return CallFromHost("SetSdkHostCharset", false, [charset] { return SetHostCharset(charset); });
}

}  // namespace rux
}  // namespace tarvel
