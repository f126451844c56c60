#ifndef EXAMPLES_ROUNDTRIP_DIALOGUE_RESULT_H_
#define EXAMPLES_ROUNDTRIP_DIALOGUE_RESULT_H_

#include <string>

// The members of the dialogue result that a host shows.
struct DialogueAnswer {
  bool parsed = false;  // false: the text is not a JSON object
  std::string status, domain, display_text;
};

// Reads the RESULT callback's JSON text; members that are missing or not
// strings stay empty.
DialogueAnswer ParseDialogueResult(const std::string& json);

// Server text made safe for a terminal: control characters (C0, DEL and the
// UTF-8 encoded C1 range) and bytes that are not UTF-8 become \xNN or
// \u00NN escapes, and a backslash becomes two, so escape sequences from a
// server never reach the terminal.
std::string EscapeControls(const std::string& text);

#endif  // EXAMPLES_ROUNDTRIP_DIALOGUE_RESULT_H_
