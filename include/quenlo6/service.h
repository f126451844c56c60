#ifndef QUENLO6_SERVICE_H_
#define QUENLO6_SERVICE_H_

#include "quenlo6/export.h"
#include "quenlo6/parameter.h"

namespace tarvel {
namespace rux {

// A service instance as the host sees it: every command is one request record
// in, one result record out.
class QUENLO6_EXPORT Service {
 public:
  Service() = default;
  Service(const Service&) = default;
  Service& operator=(const Service&) = default;
  virtual ~Service();
  virtual Parameter Invoke(const Parameter& request) = 0;
};

}  // namespace rux
}  // namespace tarvel

#endif  // QUENLO6_SERVICE_H_
