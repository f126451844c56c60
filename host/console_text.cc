#include "host/console_text.h"

#include "common/tarvel/base/logging.h"
#include "host/code_page.h"

namespace tarvel {
namespace rux {

void PrintConsoleText(std::FILE* stream, const std::string& utf8_text) {
  std::string text = Utf8ToAnsi(EscapedControlBytes(utf8_text));
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace rux
}  // namespace tarvel
