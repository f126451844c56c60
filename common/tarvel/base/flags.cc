#include "common/tarvel/base/flags.h"

namespace tarvel {

int32_t flag_default_thread_stacksize = 2097152;

}  // namespace tarvel
