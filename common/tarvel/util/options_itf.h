#ifndef COMMON_TARVEL_UTIL_OPTIONS_ITF_H_
#define COMMON_TARVEL_UTIL_OPTIONS_ITF_H_

#include <cstdint>
#include <string>

namespace kaldi {

// Where a component registers its typed option variables. The variables stay
// owned by the caller and must outlive the registration.
class OptionsItf {
 public:
  virtual void Register(const std::string& name, std::string* ptr, const std::string& doc) = 0;
  virtual void Register(const std::string& name, double* ptr, const std::string& doc) = 0;
  virtual void Register(const std::string& name, float* ptr, const std::string& doc) = 0;
  virtual void Register(const std::string& name, uint32_t* ptr, const std::string& doc) = 0;
  virtual void Register(const std::string& name, int32_t* ptr, const std::string& doc) = 0;
  virtual void Register(const std::string& name, bool* ptr, const std::string& doc) = 0;
  virtual ~OptionsItf() = default;
};

}  // namespace kaldi

#endif  // COMMON_TARVEL_UTIL_OPTIONS_ITF_H_
