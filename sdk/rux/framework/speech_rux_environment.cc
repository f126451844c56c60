// Environment set-up of the SDK object at initialisation: logging, the
// directories and their configuration files, the settings, the shared CPU
// cores, the components and the version text.
#include <string>

#include "common/tarvel/base/cpu_binding.h"
#include "common/tarvel/base/dir_util.h"
#include "common/tarvel/base/file_util.h"
#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/mutex.h"
#include "common/tarvel/base/path_util.h"
#include "common/tarvel/base/small_file.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/debug_override_file.h"
#include "sdk/rux/framework/language.h"
#include "sdk/rux/framework/param_config.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/rux_param_buddy.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "sdk/rux/services/context_manager/context_manager.h"

namespace tarvel {
namespace rux {

namespace {

constexpr mode_t kDirectoryMode = 0775;

// Configuration files copied from the base directory into the read-write
// directory when they are missing there.
const char* const kRecoveredFiles[] = {"config/config.zh_cn", "config/config.zh_hk",
                                       "config/config.en_us"};

// Logging and the CPU-binding flags belong to the process: SDK objects
// initialising on several threads change them one at a time.
Mutex& ProcessStateMutex() {
  static Mutex* const mutex = new Mutex;
  return *mutex;
}

// The fallback stands in for a missing key only: a key that is present with empty text yields the
// empty text.
std::string StringOr(const Parameter& record, const std::string& key, const std::string& other) {
  return record.HasParam(key) ? record.GetParam(key).AsString() : other;
}

int IntOr(const Parameter& record, const std::string& key, int other) {
  return record.HasParam(key) ? record.GetParam(key).AsInt() : other;
}

}  // namespace

// Logging is set up first, so that the messages of the later steps already follow the record's log
// settings. Each failing step ends the initialisation, and Init() then gives up its claim on the
// object.
bool SpeechRuxImpl::InitEnvironment(const Parameter& record) {
  const std::string log_file = StringOr(record, TARVEL_RUX_LOG_FILE, "");
  if (!log_file.empty() && !ApplyLogFile(log_file)) return false;
  ApplyLogLevel(IntOr(record, TARVEL_RUX_LOG_LEVEL, 0));
  // An out-of-range verbose level fails the initialisation, whereas the log level above accepts
  // every integer.
  if (!ApplyVlogLevel(IntOr(record, TARVEL_RUX_VLOG_LEVEL, 0))) return false;
  LOG(INFO) << "RUX: Initializing environment ...";

  // Language and lazy loading are looked up in the same order: the record first, then the override
  // file if it is effective, then the built-in default.
  DebugOverrideFile override_file(DebugOverrideFile::DefaultPath());
  InitParam param;
  if (record.HasParam(TARVEL_RUX_LANGUAGE)) {
    param.language = record.GetParam(TARVEL_RUX_LANGUAGE).AsString();
  } else {
    param.language = override_file.IsEffective() ? override_file.Language() : "zh_cn";
  }
  // Read without a HasParam() test because DoInit() runs CheckInitParams() first, which refuses a
  // record lacking this key.
  param.base_dir = record.GetParam(TARVEL_RUX_BASE_DIR).AsString();
  LOG(INFO) << "Specified RUX language: " << param.language
            << "  base directory: " << param.base_dir;
  param.rw_dir = StringOr(record, TARVEL_RUX_BASE_DIR_RW, "");
  if (record.HasParam(TARVEL_RUX_BASE_DIR_RW)) {
    LOG(INFO) << "Specified RUX base directory (RW): " << param.rw_dir;
  }
  // The base directory must get its suffix before the next line copies it. With base "/data" and
  // no read-write directory both become "/data/tarvel"; with read-write "/sd" the second becomes
  // "/sd/tarvel_rw". An empty read-write directory counts as not given.
  param.base_dir += "/tarvel";
  param.rw_dir = param.rw_dir.empty() ? param.base_dir : param.rw_dir + "/tarvel_rw";
  if (record.HasParam(TARVEL_RUX_LAZY_LOADING)) {
    param.lazy_loading = record.GetParam(TARVEL_RUX_LAZY_LOADING).AsBool();
  } else {
    param.lazy_loading = override_file.IsEffective() ? override_file.LazyLoading() : true;
  }
  LOG(INFO) << "RUX lazy loading: " << (param.lazy_loading ? "true" : "false");

  if (!InitWithParam(param)) {
    LOG(ERROR) << "Failed with tarvel base directory settings";
    return false;
  }
  return true;
}

bool SpeechRuxImpl::InitWithParam(const InitParam& param) {
  if (!IsSupportedLanguage(param.language)) {
    LOG(ERROR) << "Error: Unsupported RUX language: " << param.language;
    return false;
  }
  if (!IsDirectory(param.base_dir)) return false;
  if (!RecoverRwDirectory(param.base_dir, param.rw_dir)) {
    LOG(ERROR) << "Error: Failed recovering RW directory";
    return false;
  }
  settings_.reset();
  settings_.reset(new InfoSet(param.language, param.base_dir, param.rw_dir));
  if (!settings_->Set(TARVEL_RUX_LANGUAGE, Value(TARVEL_RUX_LANGUAGE, param.language))) {
    LOG(ERROR) << "Error: Failed setting RUX language";
    return false;
  }
  settings_->Set(TARVEL_RUX_BASE_DIR, Value(TARVEL_RUX_BASE_DIR, param.base_dir));
  StoreDeploymentAppKey(param);
  ApplySharedCpuCores();
  components_.clear();
  CreateRegisteredComponents(&components_);
  if (ContextManager* context = GetComponent<ContextManager>()) {
    context->SetLanguage(param.language);
  }
  return true;
}

// The deployment's application key is the TARVEL_RUX_APP_KEY member of the
// language's configuration file; the store decides per language what it
// keeps. Without a usable key the store keeps its default. The key itself is
// never logged.
void SpeechRuxImpl::StoreDeploymentAppKey(const InitParam& param) {
  const std::string path = ParamConfig::FilePathFor(param.language, param.rw_dir);
  std::string app_key;
  switch (ReadConfiguredAppKey(path, &app_key)) {
    case ConfiguredAppKey::kFound:
      settings_->Set(TARVEL_RUX_APP_KEY, Value(TARVEL_RUX_APP_KEY, app_key));
      break;
    case ConfiguredAppKey::kMissing:
      LOG(WARNING) << "No app key is configured for language " << param.language
                   << "; the default is kept";
      break;
    case ConfiguredAppKey::kMalformed:
      LOG(ERROR) << "The " << TARVEL_RUX_APP_KEY << " of config file " << path
                 << " is not 32 upper-case hexadecimal digits; the default is kept";
      break;
  }
}

std::string SpeechRuxImpl::ParentDirectory(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SpeechRuxImpl::ApplyLogFile(const std::string& path) {
  MutexLock lock(&ProcessStateMutex());
  if (!FileExists(path)) {
    const std::string parent = ParentDirectory(path);
    if (!EnsureDirectory(parent, kDirectoryMode)) {
      LOG(ERROR) << "Failed creating the parent directories for log file " << path;
      return false;
    }
  }
  if (!SetLogFile(path, true, kDefaultMaxLogSize)) {
    // Records go to standard error now.
    LOG(ERROR) << "Failed opening log file " << path;
    return false;
  }
  return true;
}

bool SpeechRuxImpl::ApplyLogLevel(int level) {
  const char* severity = level >= 3   ? "FATAL"
                         : level == 2 ? "ERROR"
                         : level == 1 ? "WARNING"
                                      : "INFO";
  MutexLock lock(&ProcessStateMutex());
  min_log_level = SeverityToLevel(severity);
  return true;
}

bool SpeechRuxImpl::ApplyVlogLevel(int level) {
  if (level < 0 || level > 4) {
    LOG(ERROR) << "Invalid vlog level: " << level;
    return false;
  }
  MutexLock lock(&ProcessStateMutex());
  SetVerboseLevel(level);
  return true;
}

bool SpeechRuxImpl::RecoverRwDirectory(const std::string& base_dir, const std::string& rw_dir) {
  if (base_dir == rw_dir) return true;
  for (const char* file : kRecoveredFiles) {
    const std::string source = base_dir + "/" + file;
    const std::string target = rw_dir + "/" + file;
    if (!FileExists(source) || FileExists(target)) continue;
    LOG(WARNING) << "Recovering missing RW file: " << target << " ...";
    const std::string parent = ParentDirectory(target);
    if (!EnsureDirectory(parent, kDirectoryMode)) {
      LOG(ERROR) << "Failed creating " << parent;
      return false;
    }
    std::string content;
    const SmallFileRead read = ReadSmallFile(source, kMaxSmallFileSize, &content);
    if (read != SmallFileRead::kOk) {
      LogSmallFileRefusal(read, source, kMaxSmallFileSize);
      LOG(ERROR) << "Failed reading " << source;
      return false;
    }
    if (!WriteStringToFileAtomically(content, target)) {
      LOG(ERROR) << "Failed writing " << target;
      return false;
    }
  }
  return true;
}

void SpeechRuxImpl::ApplySharedCpuCores() {
  Value enabled(TARVEL_RUX_ENABLE_SHARE_CPU);
  Value cores(TARVEL_RUX_SHARE_CPU_CORES);
  if (!settings_->Get(TARVEL_RUX_ENABLE_SHARE_CPU, &enabled) || enabled.GetType() != Value::kBool ||
      !enabled.AsBool()) {
    return;
  }
  if (!settings_->Get(TARVEL_RUX_SHARE_CPU_CORES, &cores) || cores.GetType() != Value::kString) {
    return;
  }
  LOG(INFO) << "Set shared CPU cores: " << cores.AsString();
  MutexLock lock(&ProcessStateMutex());
  EnableCpuBinding(cores.AsString());
}

std::string SpeechRuxImpl::ReadVersion() const {
  Value base(TARVEL_RUX_BASE_DIR);
  if (settings_ == nullptr || !settings_->Get(TARVEL_RUX_BASE_DIR, &base)) return "";
  const std::string path = JoinPath(base.AsString(), "VERSION");
  if (!FileExists(path)) {
    LOG(ERROR) << "File " << path << " not exists ...";
    return "";
  }
  std::string version;
  const SmallFileRead read = ReadSmallFile(path, kMaxSmallFileSize, &version);
  if (read != SmallFileRead::kOk) {
    LogSmallFileRefusal(read, path, kMaxSmallFileSize);
    LOG(ERROR) << "Failed reading " << path;
    return "";
  }
  return version;
}

}  // namespace rux
}  // namespace tarvel
