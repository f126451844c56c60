/*
 * Turns a fixed table of service types, intents and keys into the rules that requests are checked
 * against. Register collects the intents of one type, sorts the keys of each into mandatory and
 * optional, and passes them to ParamUtils, the shared object that ServiceBase later asks through
 * CheckParams. The repo itself keeps no state; a newly accepted key is a new row in the table.
 */
#include "sdk/rux/framework/service_param_repo.h"

#include <set>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/param_utils.h"

namespace tarvel {
namespace rux {

namespace {

// One key accepted for one intent of one service type. The strings are references to the key
// constants, not copies, so a row is usable only as long as those exist.
struct ServiceParamRow {
  const std::string& service_type;
  const std::string& intent;
  const std::string& key;
  bool mandatory;
};

// Built on first use, when every key constant exists.
const std::vector<ServiceParamRow>& ServiceParamTable() {
  // Never deleted, so a reference to it stays valid while the process ends. Rows of one intent
  // need not be adjacent: the online onebox's TARVEL_RUX_SET_PARAM rows stand in two groups.
  static const std::vector<ServiceParamRow>* table = new std::vector<ServiceParamRow>{
      {TARVEL_RUX_NETWORK_MANAGER, TARVEL_RUX_NETWORK_BIND, TARVEL_RUX_HOST_NAME, false},
      {TARVEL_RUX_NETWORK_MANAGER, TARVEL_RUX_NETWORK_BIND, TARVEL_RUX_NETWORK_BIND_INTERFACE,
       false},
      {TARVEL_RUX_NETWORK_MANAGER, TARVEL_RUX_NETWORK_BIND, TARVEL_RUX_NETWORK_BIND_IP, false},
      {TARVEL_RUX_NETWORK_MANAGER, TARVEL_RUX_SET_GET_HOST_IP_MAP, TARVEL_RUX_HOST_IP_MAP, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_CANCEL, TARVEL_RUX_USER_HANDLE, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_FEED_SPEECH, TARVEL_RUX_AUDIO_BUF, true},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_ASR_HOTWORD, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_CALLBACK, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_ENABLE_CB_PARTIAL, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_ENABLE_CB_VOLUME, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_REMOTE_END_SILENCE, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_REMOTE_START_SILENCE, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_RETURN_RAW_FINAL, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_RETURN_RAW_PARTIAL, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_START, TARVEL_RUX_AUDIO_BUF, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_START, TARVEL_RUX_USE_OLD_CONTEXT, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_STOP, TARVEL_RUX_USER_HANDLE, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_ONLINE_ASR_MODE, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_PARTIAL_MATCH_KEYWORDS, false},
      {TARVEL_RUX_ONLINE_ONEBOX, TARVEL_RUX_SET_PARAM, TARVEL_RUX_PERFECT_MATCH_KEYWORDS, false},
      {TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_FEED_TEXT, TARVEL_RUX_TEXT, true},
      {TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_GET_SPEAKER, TARVEL_RUX_USER_HANDLE, false},
      {TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_READ, TARVEL_RUX_AUDIO_BUF, true},
      {TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_SET_PARAM, TARVEL_RUX_LANGUAGE, false},
      {TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_SET_PARAM, TARVEL_RUX_SPEAKER, false},
      {TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_SET_PARAM, TARVEL_RUX_SPEED, false},
      {TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_START, TARVEL_RUX_USER_HANDLE, false},
      {TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_STOP, TARVEL_RUX_USER_HANDLE, false},
  };
  return *table;
}

}  // namespace

ServiceParamRepo& ServiceParamRepo::Instance() {
  static ServiceParamRepo* instance = new ServiceParamRepo;
  return *instance;
}

void ServiceParamRepo::Register(const std::string& service_type) {
  const std::vector<ServiceParamRow>& table = ServiceParamTable();
  // A set, because an intent has a row for each of its keys but must be registered once with all
  // of them. The three TARVEL_RUX_NETWORK_BIND rows give one entry.
  std::set<std::string> intents;
  for (const ServiceParamRow& row : table) {
    if (row.service_type == service_type) intents.insert(row.intent);
  }
  // A type without rows, such as one known only to a test creator, gets a warning and no rules.
  if (intents.empty()) {
    LOG(WARNING) << "No intents available for service '" << service_type << "'";
    return;
  }
  for (const std::string& intent : intents) {
    std::vector<std::string> mandatory;
    std::vector<std::string> optional;
    // A second walk over the table gathers the keys of this intent in row order.
    // TARVEL_RUX_FEED_TEXT ends with one mandatory key and no optional one.
    for (const ServiceParamRow& row : table) {
      if (row.service_type != service_type || row.intent != intent) continue;
      (row.mandatory ? mandatory : optional).push_back(row.key);
    }
    // A lone user handle only makes the intent known: the general keys
    // already accept it.
    if (mandatory.empty() && optional.size() == 1 && optional[0] == TARVEL_RUX_USER_HANDLE) {
      // TARVEL_RUX_STOP of the online TTS has only the handle row and so is registered with two
      // empty lists. An intent that lists a further key would keep the handle among its optional
      // ones.
      optional.clear();
    }
    // Reached again each time the registry initialises a service of the type, a pooled one
    // included, so registering the same rules twice must do no harm.
    ParamUtils::Instance().RegisterSpec(service_type, intent, mandatory, optional);
  }
}

}  // namespace rux
}  // namespace tarvel
