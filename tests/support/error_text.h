#ifndef TESTS_SUPPORT_ERROR_TEXT_H_
#define TESTS_SUPPORT_ERROR_TEXT_H_

#include <stdexcept>
#include <string>

namespace tarvel {
namespace testing {

// The text of the std::runtime_error that `call` throws, or "" when it
// returns normally.
template <typename Call>
std::string ErrorOf(Call call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_ERROR_TEXT_H_
