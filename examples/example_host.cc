// A small host program: builds, copies and prints parameter records through
// the SDK's public header.
#include <quenlo6/quenlo6.h>

#include <iostream>

using namespace tarvel::rux;

int main() {
  Parameter request(TARVEL_RUX_SET_PARAM);
  request.SetParam(TARVEL_RUX_TEXT, "hello from the example host");
  request.SetParam(TARVEL_RUX_SPEAKER, "female");
  request.SetParam(TARVEL_RUX_ENABLE_CB_PARTIAL, true);
  request.SetParam(TARVEL_RUX_PARTIAL_MATCH_KEYWORDS, std::vector<std::string>{"weather", "music"});

  Parameter copy = request;
  copy.SetIntent(TARVEL_RUX_START);
  copy.SetParam(TARVEL_RUX_TEXT, "changed in the copy");

  std::cout << request << copy;
  if (request.GetParam(TARVEL_RUX_TEXT).AsString() != "hello from the example host") {
    std::cerr << "the copy changed the original record\n";
    return 1;
  }
  return 0;
}
