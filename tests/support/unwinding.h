#ifndef TESTS_SUPPORT_UNWINDING_H_
#define TESTS_SUPPORT_UNWINDING_H_

#include <functional>
#include <stdexcept>

namespace tarvel {
namespace testing {

// Runs `work` from a destructor while an exception unwinds, as clean-up code
// runs, so that a report that throws when it ends cannot throw there.
inline void WhileUnwinding(const std::function<void()>& work) {
  struct RunsOnUnwind {
    const std::function<void()>& work;
    ~RunsOnUnwind() { work(); }
  };
  try {
    RunsOnUnwind runs{work};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_UNWINDING_H_
