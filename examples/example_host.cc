// A small host program: makes the SDK object, initialises it on the sample
// resource directory with a read-write folder under the user's cache
// directory, prints the version the SDK logs, changes a setting, and cleans
// up. Usage: quenlo6_example [resource-directory]
#include <quenlo6/quenlo6.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace tarvel::rux;

namespace {

std::string CacheDirectory() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != '\0') {
    return std::string(cache) + "/quenlo6";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.cache/quenlo6";
  }
  return "/tmp/quenlo6-example";
}

// The last line of the log that carries `marker`, without its record prefix.
std::string FindLogLine(const std::string& log_file, const std::string& marker) {
  std::ifstream in(log_file);
  std::string line, found;
  while (std::getline(in, line)) {
    size_t at = line.find(marker);
    if (at != std::string::npos) found = line.substr(at);
  }
  return found;
}

int Fail(SpeechRux* rux, const std::string& what) {
  std::cerr << "example host: " << what << " failed\n";
  SpeechRux::DestroyInstance(rux);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string resources = argc > 1 ? argv[1] : QUENLO6_EXAMPLE_RESOURCES;
  const std::string cache = CacheDirectory();
  const std::string log_file = cache + "/log/example.log";

  SpeechRux* rux = SpeechRux::MakeInstance();
  Parameter init(TARVEL_RUX_INIT);
  init.SetParam(TARVEL_RUX_BASE_DIR, resources);
  init.SetParam(TARVEL_RUX_BASE_DIR_RW, cache);
  init.SetParam(TARVEL_RUX_LANGUAGE, "zh_cn");
  init.SetParam(TARVEL_RUX_LOG_FILE, log_file);
  if (!rux->Init(init)) return Fail(rux, "Init");

  Parameter settings(TARVEL_RUX_SET_PARAM);
  settings.SetParam(TARVEL_RUX_DEVICE_ID, "example-device");
  settings.SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, true);
  if (!rux->SetParam(settings)) return Fail(rux, "SetParam");

  // Switching the log back to standard error closes (and flushes) the file.
  Parameter to_stderr(TARVEL_RUX_SET_PARAM);
  to_stderr.SetParam(TARVEL_RUX_LOG_FILE, "/dev/tty");
  if (!rux->SetParam(to_stderr)) return Fail(rux, "SetParam");

  const std::string version = FindLogLine(log_file, "RUX version: ");
  if (version.empty()) return Fail(rux, "reading the version from " + log_file);
  std::cout << version << "\n";
  std::cout << "read-write folder: " << cache << "/tarvel_rw\n";

  if (!rux->Cleanup()) return Fail(rux, "Cleanup");
  SpeechRux::DestroyInstance(rux);
  std::cout << "example host finished\n";
  return 0;
}
