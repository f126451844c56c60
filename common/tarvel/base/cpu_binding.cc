/*
 * Keeps the binding settings in two flags: EnableCpuBinding writes them, and GetSharedCores parses
 * the core list anew on each call, so it reflects the flag's current text.
 */
#include "common/tarvel/base/cpu_binding.h"

#include <cstdlib>

#include "common/tarvel/base/string_split.h"

namespace tarvel {

DEFINE_bool(bind_cpu, false, "if true, call setaffinity");
DEFINE_string(shared_cores, "", "the shared cpus, split by ,");

void EnableCpuBinding(const std::string& cores) {
  flag_bind_cpu = true;
  flag_shared_cores = cores;
}

std::vector<int> GetSharedCores() {
  std::vector<std::string> pieces;
  SplitStringByChar(flag_shared_cores, ',', &pieces);
  std::vector<int> cores;
  // atoi gives 0 for a piece that does not start with a number, so "2,x" yields cores 2 and 0.
  for (const std::string& piece : pieces) cores.push_back(std::atoi(piece.c_str()));
  return cores;
}

bool SetCpuAffinity(pthread_t thread, const std::vector<int>& cores) {
  (void)thread;
  (void)cores;
  return true;
}

int GetCoreCount() { return 4; }

}  // namespace tarvel
