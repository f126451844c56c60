#ifndef HOST_CONSOLE_TEXT_H_
#define HOST_CONSOLE_TEXT_H_

#include <cstdio>
#include <string>

namespace tarvel {
namespace rux {

// Writes a UTF-8 text to a console stream in the host's character set.
void PrintConsoleText(std::FILE* stream, const std::string& utf8_text);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_CONSOLE_TEXT_H_
