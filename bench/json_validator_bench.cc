// Validating a document whose reference and checked value are equal objects
// nested `depth` levels deep; the time grows with the depth, not with two to
// its power.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include "sdk/rux/utils/json_validator.h"

namespace {

Json::Value NestedValue(int depth) {
  Json::Value value = 1;
  for (int i = 0; i < depth; ++i) {
    Json::Value outer(Json::objectValue);
    outer["k"] = value;
    value = outer;
  }
  return value;
}

void BM_ValidateDeepReference(benchmark::State& state) {
  const Json::Value deep = NestedValue(static_cast<int>(state.range(0)));
  Json::Value rules(Json::objectValue);
  rules[".r"]["reference"]["referer_path"] = ".ids[*]";
  Json::Value document(Json::objectValue);
  document["ids"].append(deep);
  document["r"] = deep;
  tarvel::rux::JsonValidator validator(rules);
  for (auto _ : state) {
    if (validator.Validate(document) != 0) state.SkipWithError("the document did not validate");
  }
}

BENCHMARK(BM_ValidateDeepReference)->Arg(20)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace
