/*
 * Reads an optional JSON file that may supply a language and a lazy-loading flag. Load checks each
 * setting before assigning it, and a setting that is absent keeps its default. It stops at the
 * first error, so language_ may already have changed when a bad lazy-loading value makes it return
 * false; callers must consult IsEffective before they use either setting.
 */
#include "sdk/rux/framework/debug_override_file.h"

#include <json/json.h>

#include <exception>
#include <memory>

#include "common/tarvel/base/file_util.h"
#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/small_file.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/debug_config.h"
#include "sdk/rux/framework/language.h"
#include "sdk/rux/utils/json_text.h"

namespace tarvel {
namespace rux {

namespace {

std::string StyledText(const Json::Value& value) { return Json::StyledWriter().write(value); }

}  // namespace

DebugOverrideFile::DebugOverrideFile(const std::string& path) {
  // Only the constructor stores the outcome. A direct call of Load can change the settings but
  // leaves effective_ as it was.
  effective_ = Load(path);
  if (effective_) LOG(INFO) << "RUX backdoor file effective";
}

std::string DebugOverrideFile::DefaultPath() { return flag_debug_config_dir + "/rux_backdoor"; }

bool DebugOverrideFile::Load(const std::string& path) {
  // A missing file is normal and leaves no record; one that exists but cannot be read does.
  if (!FileExists(path)) return false;
  std::string text;
  const SmallFileRead read = ReadSmallFile(path, kMaxSmallFileSize, &text);
  if (read != SmallFileRead::kOk) {
    LogSmallFileRefusal(read, path, kMaxSmallFileSize);
    LOG(ERROR) << "Failed opening file: " << path;
    return false;
  }
  Json::Value root;
  // The object test has to come before the lookups below, since find works on objects.
  if (!ParseJsonText(text, &root) || !root.isObject()) {
    LOG(ERROR) << "Failed parsing file: " << path;
    return false;
  }
  if (const Json::Value* language = root.find(
          TARVEL_RUX_LANGUAGE.data(), TARVEL_RUX_LANGUAGE.data() + TARVEL_RUX_LANGUAGE.size())) {
    // The type is tested first because asString throws for an array or an object. The record below
    // makes the same distinction.
    if (language->type() != Json::stringValue || !IsSupportedLanguage(language->asString())) {
      LOG(ERROR) << "File: " << path << ": Invalid TARVEL_RUX_LANGUAGE value: "
                 << (language->type() == Json::stringValue ? language->asString()
                                                           : StyledText(*language));
      return false;
    }
    language_ = language->asString();
  }
  if (const Json::Value* lazy =
          root.find(TARVEL_RUX_LAZY_LOADING.data(),
                    TARVEL_RUX_LAZY_LOADING.data() + TARVEL_RUX_LAZY_LOADING.size())) {
    // Only a JSON bool will do: 1 or "true" makes the whole file ineffective.
    if (lazy->type() != Json::booleanValue) {
      LOG(ERROR) << "File: " << path
                 << ": Invalid TARVEL_RUX_LAZY_LOADING value: " << StyledText(*lazy);
      return false;
    }
    lazy_loading_ = lazy->asBool();
  }
  return true;
}

}  // namespace rux
}  // namespace tarvel
