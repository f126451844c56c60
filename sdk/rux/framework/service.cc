#include "quenlo6/service.h"

namespace tarvel {
namespace rux {

Service::~Service() = default;

}  // namespace rux
}  // namespace tarvel
