#ifndef SDK_RUX_SERVICES_CONTEXT_MANAGER_CONTEXT_MANAGER_H_
#define SDK_RUX_SERVICES_CONTEXT_MANAGER_CONTEXT_MANAGER_H_

#include <json/json.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "sdk/rux/framework/component.h"
#include "sdk/rux/services/context_manager/context_info.h"

namespace tarvel {
namespace rux {

// The dialogue-context store of one SDK object: a numbered history of turns,
// the application data that every new turn starts from, and the dialogue
// resets requested for the next turn. Safe to call from any thread.
class ContextManager : public ComponentImpl<ContextManager> {
 public:
  // Bits of ResetDialogue.
  static constexpr int kResetOfflineDialogue = 1;
  static constexpr int kResetOnlineDialogue = 2;

  ContextManager();
  ~ContextManager() override;

  static ComponentTypeId TypeId();

  // Opens the next turn with a copy of the application data. Returns 0.
  int StartTurn() EXCLUDES(mutex_);
  // Stores `value` at the dotted `path` (members separated by ".", array
  // indices in brackets) of the application data; turns started later see
  // it. Returns -1, changing nothing, for an empty path, one that runs
  // through a value of the wrong kind, or one with an array index above 65535.
  int SetAppData(const std::string& path, const Json::Value& value) EXCLUDES(mutex_);
  // Copies the newest turn's context into `context`; -1 before the first turn.
  int GetContext(Json::Value* context) EXCLUDES(mutex_);
  // Sets the newest turn's service data [service][key]; -1 before the first
  // turn or for an empty service or key.
  int UpdateContext(const std::string& service, const std::string& key, const Json::Value& value)
      EXCLUDES(mutex_);
  // Requests resets (kReset* bits) that the next StartTurn applies.
  void ResetDialogue(int bits) EXCLUDES(mutex_);
  // Sets the locale of new turns from the SDK language name.
  void SetLanguage(const std::string& language) EXCLUDES(mutex_);
  // Logs every turn of the history, oldest first.
  void DumpAll() EXCLUDES(mutex_);

 private:
  ContextInfo* CurrentTurn() REQUIRES(mutex_);

  Mutex mutex_;
  int32_t turn_counter_ GUARDED_BY(mutex_) = 0;
  // Turn 0; its context holds the application data, the template of new turns.
  ContextInfo base_ GUARDED_BY(mutex_);
  std::deque<std::unique_ptr<ContextInfo>> history_ GUARDED_BY(mutex_);
  int pending_resets_ GUARDED_BY(mutex_) = 0;
  std::string locale_ GUARDED_BY(mutex_);
};

// The creator registered for ContextManager, and the class's one registrar.
Component* CreateContextManager();
extern ComponentRegisterer context_manager_registerer;

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_CONTEXT_MANAGER_CONTEXT_MANAGER_H_
