#ifndef COMMON_TARVEL_BASE_CPU_BINDING_H_
#define COMMON_TARVEL_BASE_CPU_BINDING_H_

#include <pthread.h>

#include <string>
#include <vector>

#include "common/tarvel/base/flags.h"

namespace tarvel {

DECLARE_bool(bind_cpu);
DECLARE_string(shared_cores);

// Records that threads should be bound to the cores of `cores`, a list of
// core numbers separated by ",".
void EnableCpuBinding(const std::string& cores);

// The core numbers of the flag shared_cores, in order; empty pieces dropped.
std::vector<int> GetSharedCores();

// Binding is not done on this platform: always true.
bool SetCpuAffinity(pthread_t thread, const std::vector<int>& cores);

int GetCoreCount();

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_CPU_BINDING_H_
