#include "sdk/rux/framework/speech_rux_impl.h"

#include <json/json.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "common/tarvel/base/logging.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/host_boundary.h"
#include "sdk/rux/framework/value_ops.h"
#include "sdk/rux/services/context_manager/context_manager.h"
#include "sdk/rux/utils/coord_trans.h"
#include "sdk/rux/utils/coord_trans_util.h"
#include "sdk/rux/utils/json_text.h"

namespace tarvel {
namespace rux {

namespace {

// The lists hold the addresses of the key constants, so the texts are compared through the
// pointers; comparing the pointers themselves would miss an equal key held in another string.
template <size_t N>
bool IsOneOf(const std::string& key, const std::string* const (&keys)[N]) {
  return std::any_of(std::begin(keys), std::end(keys),
                     [&](const std::string* known) { return *known == key; });
}

bool IsInitRecordKey(const std::string& key) {
  static const std::string* const keys[] = {&TARVEL_RUX_BASE_DIR,     &TARVEL_RUX_BASE_DIR_RW,
                                            &TARVEL_RUX_LANGUAGE,     &TARVEL_RUX_LOG_FILE,
                                            &TARVEL_RUX_LOG_LEVEL,    &TARVEL_RUX_VLOG_LEVEL,
                                            &TARVEL_RUX_LAZY_LOADING, &TARVEL_RUX_USER_HANDLE};
  return IsOneOf(key, keys);
}

// Base directories, language, lazy loading and user handle are missing here on purpose of the
// check in DoSetParam(): they can be given at initialisation only. The three log keys are in both
// lists.
bool IsSettableKey(const std::string& key) {
  static const std::string* const keys[] = {&TARVEL_RUX_LOG_LEVEL,
                                            &TARVEL_RUX_VLOG_LEVEL,
                                            &TARVEL_RUX_LOG_FILE,
                                            &TARVEL_RUX_AUDIO_DUMP_DIR,
                                            &TARVEL_RUX_LOCATION,
                                            &TARVEL_RUX_IN_COORD_SYS,
                                            &TARVEL_RUX_OUT_COORD_SYS,
                                            &TARVEL_RUX_ENABLE_CB_PARTIAL,
                                            &TARVEL_RUX_ENABLE_CB_VOLUME,
                                            &TARVEL_RUX_CONNECT_TIMEOUT,
                                            &TARVEL_RUX_SERVER_READY_TIMEOUT,
                                            &TARVEL_RUX_SERVER_URL,
                                            &TARVEL_RUX_APP_DATA_PATH,
                                            &TARVEL_RUX_APP_DATA_VALUE,
                                            &TARVEL_RUX_RESET_DIALOGUE_TYPE,
                                            &TARVEL_RUX_ONLINE_TTS_HOST,
                                            &TARVEL_RUX_DEVICE_ID,
                                            &TARVEL_RUX_USER_ID};
  return IsOneOf(key, keys);
}

// Application data is a JSON document; a text that is not one is taken as a
// JSON string.
Json::Value AppDataDocument(const std::string& text) {
  // For example, {"a":1} becomes an object with one member, while the bare word hello becomes the
  // JSON string "hello".
  Json::Value document;
  return ParseJsonText(text, &document) ? document : Json::Value(text);
}

}  // namespace

// The object passes itself as both owner and settings source. The settings, recycler and
// components are declared after the registry and do not exist yet at this point, so the registry's
// constructor must not call back into them.
SpeechRuxImpl::SpeechRuxImpl() : registry_(this, this) {}

SpeechRuxImpl::~SpeechRuxImpl() = default;

bool SpeechRuxImpl::Init(const Parameter& record) {
  bool expected = false;
  // The exchange tests and claims in one step, so of two simultaneous calls one gets through and
  // the other fails at once.
  if (!initialized_.compare_exchange_strong(expected, true)) {
    LOG(ERROR) << "RUX already initialized";
    return false;
  }
  if (CallFromHost("RUX Init", false, [&] { return DoInit(record); })) return true;
  // A failed or broken-off attempt returns the claim, so the host can try again with another
  // record.
  initialized_ = false;
  return false;
}

bool SpeechRuxImpl::SetParam(const Parameter& record) {
  return CallFromHost("RUX SetParam", false, [&] { return DoSetParam(record); });
}

Service* SpeechRuxImpl::GetService(const std::string& type) {
  // The cast gives the failure value the same pointer type that the lambda returns; a bare nullptr
  // has a type of its own.
  return CallFromHost("RUX GetService", static_cast<Service*>(nullptr),
                      [&] { return DoGetService(type); });
}

bool SpeechRuxImpl::ReleaseService(Service* service) {
  return CallFromHost("RUX ReleaseService", false, [&] { return DoReleaseService(service); });
}

bool SpeechRuxImpl::Cleanup() {
  return CallFromHost("RUX Cleanup", false, [&] { return DoCleanup(); });
}

bool SpeechRuxImpl::DoInit(const Parameter& record) {
  if (!CheckInitParams(record) || !InitEnvironment(record)) return false;
  LOG(INFO) << "RUX version: " << ReadVersion();
  // Set last, so that SetParam() and GetService() are refused while the environment is still being
  // built.
  ready_ = true;
  return true;
}

// Has no side effects, so a record refused here has changed neither logging nor settings.
bool SpeechRuxImpl::CheckInitParams(const Parameter& record) {
  if (record.GetIntent() != TARVEL_RUX_INIT) {
    LOG(ERROR) << "Unexpected intent: " << record.GetIntent() << " (expecting " << TARVEL_RUX_INIT
               << ")";
    return false;
  }
  if (!record.HasParam(TARVEL_RUX_BASE_DIR)) {
    LOG(ERROR) << "Mandatory parameter " << TARVEL_RUX_BASE_DIR << " is not given";
    return false;
  }
  // A single unknown key refuses the whole record.
  for (const std::string& key : record.GetParamKeys()) {
    if (!IsInitRecordKey(key)) {
      LOG(ERROR) << "Parameter " << key << " is not supported";
      return false;
    }
  }
  return true;
}

// Keys take effect one by one in the order GetParamKeys() lists them. When one fails, the rest are
// not looked at, but those already handled stay applied.
bool SpeechRuxImpl::DoSetParam(const Parameter& record) {
  if (!ready_) {
    LOG(ERROR) << "RUX not ready to service";
    return false;
  }
  // Path and value arrive as two separate keys in either order, so both are collected here and
  // used after the loop.
  std::string app_data_path;
  std::string app_data_value;
  ContextManager* context = GetComponent<ContextManager>();
  for (const std::string& key : record.GetParamKeys()) {
    const Value& value = record.GetParam(key);
    if (!IsSettableKey(key)) {
      LOG(ERROR) << "Parameter " << key << " is not supported";
      return false;
    }
    if (key == TARVEL_RUX_APP_DATA_PATH) {
      app_data_path = value.AsString();
    } else if (key == TARVEL_RUX_APP_DATA_VALUE) {
      app_data_value = value.AsString();
    } else if (key == TARVEL_RUX_RESET_DIALOGUE_TYPE) {
      const std::string& type = value.AsString();
      // An unknown type maps to 0 and is ignored without failing the call.
      int which = type == "offline" ? 1 : type == "online" ? 2 : type == "all" ? 3 : 0;
      if (which != 0 && context != nullptr) context->ResetDialogue(which);
    } else if (key == TARVEL_RUX_LOCATION) {
      // Gets the whole record, because the coordinate system that the location is given in may be
      // another key of the same call.
      if (!SetLocation(record)) return false;
    } else {
      // Storing comes first because the store refuses mistyped values; the branches below then
      // read a value it has accepted.
      if (!settings_->Set(key, value)) {
        LOG(ERROR) << "Failed setting parameter: " << value;
        return false;
      }
      if (key == TARVEL_RUX_LOG_LEVEL) {
        ApplyLogLevel(value.AsInt());
      } else if (key == TARVEL_RUX_VLOG_LEVEL) {
        if (!ApplyVlogLevel(value.AsInt())) return false;
      } else if (key == TARVEL_RUX_LOG_FILE) {
        // An empty path is stored but leaves the current log output as it is.
        if (!value.AsString().empty() && !ApplyLogFile(value.AsString())) return false;
      }
    }
  }
  // Either half missing or empty means that no application data is sent, and the call still
  // succeeds.
  if (!app_data_path.empty() && !app_data_value.empty() && context != nullptr) {
    context->SetAppData(app_data_path, AppDataDocument(app_data_value));
  }
  return true;
}

// Settles the coordinate system, converts the location to BD-09 where needed and stores the
// result. On any failure the location stored before is kept.
bool SpeechRuxImpl::SetLocation(const Parameter& record) {
  const Value& given = record.GetParam(TARVEL_RUX_LOCATION);
  if (given.GetType() != Value::kString) {
    // Refused by the store with its type record, as any other mistyped key.
    if (!settings_->Set(TARVEL_RUX_LOCATION, given)) {
      LOG(ERROR) << "Failed setting parameter: " << given;
    }
    return false;
  }
  std::string location = given.AsString();
  std::string datum;
  // The system named in this record wins over the stored one, which may not have been updated yet,
  // depending on the key order.
  if (record.HasParam(TARVEL_RUX_IN_COORD_SYS)) {
    datum = record.GetParam(TARVEL_RUX_IN_COORD_SYS).AsString();
  } else {
    Value setting(TARVEL_RUX_IN_COORD_SYS);
    if (settings_->Get(TARVEL_RUX_IN_COORD_SYS, &setting)) datum = setting.AsString();
  }
  VLOG(2) << "In coordinates system: " << datum;
  int coord_sys = CoordSysFromName(datum);
  if (coord_sys == kCoordSysUnknown) {
    LOG(ERROR) << "Unsupported coordinates system: " << datum;
    return false;
  }
  // A location in "bd09" is stored untouched; any other known system is converted first.
  if (datum != "bd09") {
    std::string converted;
    if (!TransformAddressCoordinates(coord_sys, location, &converted)) {
      // Stored unconverted, it would reach the server labelled as BD-09.
      LOG(ERROR) << "Failed converting location from " << datum << ": " << location;
      return false;
    }
    location = converted;
  }
  if (!settings_->Set(TARVEL_RUX_LOCATION, Value(TARVEL_RUX_LOCATION, location))) {
    LOG(ERROR) << "Failed setting parameter: " << location;
    return false;
  }
  return true;
}

Service* SpeechRuxImpl::DoGetService(const std::string& type) {
  LOG(INFO) << "RUX: Getting " << type << " type of service ...";
  if (!ready_) {
    LOG(ERROR) << "RUX not ready to service";
    return nullptr;
  }
  if (type.empty()) {
    LOG(ERROR) << "Empty service type specified";
    return nullptr;
  }
  return registry_.GetService(type);
}

bool SpeechRuxImpl::DoReleaseService(Service* service) {
  if (!ready_) {
    LOG(ERROR) << "RUX not ready to service";
    return false;
  }
  if (service == nullptr) {
    LOG(ERROR) << "Parameter 'service' is NULL";
    return false;
  }
  return registry_.ReleaseService(service);
}

bool SpeechRuxImpl::DoCleanup() {
  LOG(INFO) << "RUX: Cleaning up environment ...";
  if (registry_.IsInServiceCallback()) {
    LOG(WARNING) << "Refuse cleanup from a callback of a service: it would wait for its own "
                    "thread; clean up from another thread";
    return false;
  }
  bool expected = true;
  if (!ready_.compare_exchange_strong(expected, false)) {
    LOG(ERROR) << "RUX not initialized yet";
    return false;
  }
  registry_.Cleanup();
  components_.clear();
  LOG(INFO) << "RUX: Cleaned up environment";
  initialized_ = false;
  return true;
}

}  // namespace rux
}  // namespace tarvel
