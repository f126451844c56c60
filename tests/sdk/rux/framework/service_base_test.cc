#include "sdk/rux/framework/service_base.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/param_utils.h"
#include "sdk/rux/framework/settings_source.h"
#include "tests/sdk/rux/framework/fake_service.h"
#include "tests/sdk/rux/framework/settings_test_dirs.h"
#include "tests/support/log_capture.h"
#include "tests/support/returns_within.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::FakeService;
using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;

// Writes "<name> match" for every request it is shown and, when the request's
// intent is one it accepts, "<name> handle <intent of the result it got>".
class RecordingHook : public HookBase {
 public:
  // The event list is borrowed, so it has to outlive the hook.
  RecordingHook(std::string name, std::set<std::string> intents, std::vector<std::string>* events)
      : name_(std::move(name)), intents_(std::move(intents)), events_(events) {}

  // The event is written before the intent is looked up, so a hook that declines still leaves a
  // trace.
  bool Match(const Parameter& request, const Parameter&) override {
    events_->push_back(name_ + " match");
    return intents_.count(request.GetIntent()) > 0;
  }
  void Handle(const Parameter&, Parameter* result) override {
    // An empty result intent leaves the text ending in a space, as in "first handle ".
    events_->push_back(name_ + " handle " + result->GetIntent());
    if (error_code_ >= 0) result->SetParam(TARVEL_RUX_ERROR_CODE, error_code_);
  }

  // A post-hook with a code set rewrites the result's error code.
  void set_error_code(int code) { error_code_ = code; }

 private:
  std::string name_;
  std::set<std::string> intents_;
  std::vector<std::string>* events_;
  // A negative code means that Handle leaves the result's error code alone; 0 and above are
  // written into it.
  int error_code_ = -1;
};

// Without a handle the key is left out altogether, which differs from a request carrying a null
// handle.
Parameter Request(const std::string& intent, void* handle = nullptr) {
  Parameter request(intent);
  if (handle != nullptr) request.SetParam(TARVEL_RUX_USER_HANDLE, handle);
  return request;
}

class ServiceBaseTest : public ::testing::Test {
 protected:
  ServiceBaseTest() {
    // The type is set before the rules are registered; the refusal records below name rules by the
    // pair of type and intent.
    service_.SetType(TARVEL_RUX_ONLINE_TTS);
    service_.RegisterParams();
    // The default handler answers success and echoes the request's user handle. Tests that need
    // another answer replace it.
    service_.set_handler([](const Parameter& request) {
      Parameter result;
      ParamUtils::Instance().MakeResult(request, &result);
      return result;
    });
  }

  std::string Handled(const std::string& intent) { return service_.Event("handle " + intent); }

  // The handle is an opaque pointer, so the address of any object will do as a recognisable
  // non-null value.
  int handle_target_ = 0;
  void* const handle_ = &handle_target_;
  std::vector<std::string> events_;
  // Declared after events_ so that it is destroyed first, because the fake still writes a delete
  // event as it goes.
  FakeService service_{&events_};
};

TEST_F(ServiceBaseTest, AcceptedRequestRunsHandlerAndKeepsItsResult) {
  StderrCapture capture;
  Parameter result = service_.Invoke(Request(TARVEL_RUX_START, handle_));
  // An accepted request logs nothing at the normal verbosity.
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(events_, std::vector<std::string>{Handled(TARVEL_RUX_START)});
  EXPECT_EQ(result.GetIntent(), TARVEL_RUX_RESULT);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), TARVEL_RUX_SUCCESS);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_USER_HANDLE).AsHandle(), handle_);
  void* stored = nullptr;
  ASSERT_TRUE(service_.GetUserHandle(&stored));
  EXPECT_EQ(stored, handle_);
}

TEST_F(ServiceBaseTest, HandlerResultIsNotAmendedByTheBase) {
  service_.set_handler([](const Parameter&) { return Parameter("HANDLER_OWN"); });
  Parameter result = service_.Invoke(Request(TARVEL_RUX_STOP, handle_));
  EXPECT_EQ(result.GetIntent(), "HANDLER_OWN");
  // The request carried a handle and the handler's result has no keys, so an empty key list shows
  // that neither the handle nor an error code was added.
  EXPECT_TRUE(result.GetParamKeys().empty());
}

TEST_F(ServiceBaseTest, VerboseLevelTwoNamesTheIntent) {
  const int32_t saved = flag_v;
  flag_v = 2;
  StderrCapture capture;
  service_.Invoke(Request(TARVEL_RUX_STOP));
  std::vector<std::string> records = RecordTexts(capture.Lines());
  // The global level is restored before the first assertion, since a failing ASSERT leaves the
  // function and would pass level 2 on to later tests.
  flag_v = saved;
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front(), "Invoking service. The intent: " + TARVEL_RUX_STOP);
}

// One refused request with the single log record it must produce; the name also becomes the suffix
// of the generated test's name.
struct RefusedCase {
  const char* name;
  Parameter request;
  std::string record;
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter;
// without it a failure would print the struct as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ServiceBaseRefusalTest : public ServiceBaseTest,
                               public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ServiceBaseRefusalTest, FailedKeyCheckAnswersInvalidParamAndRunsNothing) {
  // Both hooks accept the refused intent, so they would leave match and handle events if the check
  // let the request through.
  RecordingHook pre("pre", {GetParam().request.GetIntent()}, &events_);
  RecordingHook post("post", {GetParam().request.GetIntent()}, &events_);
  service_.AddPreHook(&pre);
  service_.AddPostHook(&post);

  for (bool with_handle : {false, true}) {
    SCOPED_TRACE(with_handle ? "with handle" : "without handle");
    // A copy is changed because the parameter is const and shared by both rounds.
    Parameter request = GetParam().request;
    if (with_handle) request.SetParam(TARVEL_RUX_USER_HANDLE, handle_);
    StderrCapture capture;
    Parameter result = service_.Invoke(request);
    // The record is the same in both rounds, so the user handle itself is not reported as an
    // unsupported key.
    EXPECT_EQ(RecordTexts(capture.Lines()), std::vector<std::string>{GetParam().record});
    EXPECT_EQ(result.GetIntent(), TARVEL_RUX_RESULT);
    EXPECT_EQ(result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), TARVEL_RUX_ERR_INVALID_PARAM);
    EXPECT_EQ(result.HasParam(TARVEL_RUX_USER_HANDLE), with_handle);
    if (with_handle) {
      EXPECT_EQ(result.GetParam(TARVEL_RUX_USER_HANDLE).AsHandle(), handle_);
    }
  }
  EXPECT_TRUE(events_.empty());
  void* stored = nullptr;
  // The refusal echoes the request's handle in its result but does not store it in the service.
  EXPECT_FALSE(service_.GetUserHandle(&stored));
}

Parameter WithText(const std::string& intent) {
  Parameter request(intent);
  request.SetParam(TARVEL_RUX_TEXT, "hello");
  return request;
}

// Each row fails a different part of the check: no rules for the pair of type and intent, a
// mandatory key left out, and a key that the rules for that intent do not list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceBaseRefusalTest,
    ::testing::Values(
        RefusedCase{"IntentWithoutRules", Parameter(TARVEL_RUX_GET_PARAM),
                    "(TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_GET_PARAM) is unknown"},
        RefusedCase{"MandatoryKeyMissing", Parameter(TARVEL_RUX_FEED_TEXT),
                    "Mandatory parameter TARVEL_RUX_TEXT is not given"},
        RefusedCase{"KeyOutsideTheRules", WithText(TARVEL_RUX_STOP),
                    "Parameter TARVEL_RUX_TEXT in (TARVEL_RUX_ONLINE_TTS, TARVEL_RUX_STOP) is "
                    "not supported"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(ServiceBaseTest, HooksRunInOrderAroundTheHandler) {
  RecordingHook first("first", {TARVEL_RUX_START}, &events_);
  // This hook is asked but declines, so it must show a match event without a handle event, and it
  // must not stop the handler.
  RecordingHook ignoring("ignoring", {TARVEL_RUX_STOP}, &events_);
  RecordingHook post("post", {TARVEL_RUX_START}, &events_);
  // The handler answers success, so finding the server error in the final result proves that the
  // post-hook changed the result the caller receives.
  post.set_error_code(TARVEL_RUX_ERR_SERVER_ERROR);
  service_.AddPreHook(&first);
  service_.AddPreHook(&ignoring);
  service_.AddPostHook(&post);

  Parameter result = service_.Invoke(Request(TARVEL_RUX_START));
  // Pre-hooks get a fresh empty result; the post-hook sees the handler's one.
  EXPECT_EQ(events_, (std::vector<std::string>{"first match", "first handle ", "ignoring match",
                                               Handled(TARVEL_RUX_START), "post match",
                                               "post handle " + TARVEL_RUX_RESULT}));
  EXPECT_EQ(result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), TARVEL_RUX_ERR_SERVER_ERROR);
}

TEST_F(ServiceBaseTest, RemovingAHookDropsEveryOccurrence) {
  // With no accepted intents the hooks write match events alone, one for each place they hold in a
  // list.
  RecordingHook twice("twice", {}, &events_);
  RecordingHook other("other", {}, &events_);
  service_.AddPreHook(&twice);
  service_.AddPreHook(&other);
  // Adding a hook again gives it a second place, so it is asked twice for one request.
  service_.AddPreHook(&twice);
  service_.AddPostHook(&twice);
  service_.Invoke(Request(TARVEL_RUX_STOP));
  EXPECT_EQ(events_, (std::vector<std::string>{"twice match", "other match", "twice match",
                                               Handled(TARVEL_RUX_STOP), "twice match"}));

  events_.clear();
  // One call removes both places in the pre-hook list, while the same hook's place among the
  // post-hooks stays.
  EXPECT_TRUE(service_.RemovePreHook(&twice));
  service_.Invoke(Request(TARVEL_RUX_STOP));
  EXPECT_EQ(events_,
            (std::vector<std::string>{"other match", Handled(TARVEL_RUX_STOP), "twice match"}));

  events_.clear();
  service_.ClearPreHooks();
  service_.ClearPostHooks();
  service_.Invoke(Request(TARVEL_RUX_STOP));
  EXPECT_EQ(events_, std::vector<std::string>{Handled(TARVEL_RUX_STOP)});
}

TEST_F(ServiceBaseTest, HookListsAreFreeWhileTheHandlerRuns) {
  RecordingHook late("late", {}, &events_);
  std::future<bool> added;
  bool added_during_handler = false;
  service_.set_handler([&](const Parameter&) {
    added = std::async(std::launch::async, [&] { return service_.AddPostHook(&late); });
    added_during_handler =
        added.wait_for(std::chrono::milliseconds(tarvel::testing::kReturnDeadlineMs)) ==
        std::future_status::ready;
    return Parameter(TARVEL_RUX_RESULT);
  });
  service_.Invoke(Request(TARVEL_RUX_STOP));
  EXPECT_TRUE(added.get());
  EXPECT_TRUE(added_during_handler);
}

TEST_F(ServiceBaseTest, RequestWithoutHandleKeepsTheEarlierOne) {
  int other_target = 0;
  void* other = &other_target;
  void* stored = nullptr;
  EXPECT_FALSE(service_.GetUserHandle(&stored));
  // A failed lookup leaves the caller's variable as it was.
  EXPECT_EQ(stored, nullptr);

  service_.Invoke(Request(TARVEL_RUX_START, handle_));
  // A request without a handle must not reset the stored one to null.
  service_.Invoke(Request(TARVEL_RUX_STOP));
  ASSERT_TRUE(service_.GetUserHandle(&stored));
  EXPECT_EQ(stored, handle_);

  service_.Invoke(Request(TARVEL_RUX_STOP, other));
  ASSERT_TRUE(service_.GetUserHandle(&stored));
  EXPECT_EQ(stored, other);
}

TEST_F(ServiceBaseTest, ThrowingHandlerAnswersInternalError) {
  // The return type is written out because a lambda that just throws would otherwise be deduced to
  // return void.
  service_.set_handler([](const Parameter&) -> Parameter { throw std::runtime_error("boom"); });
  StderrCapture capture;
  Parameter result = service_.Invoke(Request(TARVEL_RUX_START, handle_));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Service invocation failed: boom"});
  EXPECT_EQ(result.GetIntent(), TARVEL_RUX_RESULT);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), TARVEL_RUX_ERR_INTERNAL_ERROR);
  // The handle comes back even though the handler produced no result of its own.
  EXPECT_EQ(result.GetParam(TARVEL_RUX_USER_HANDLE).AsHandle(), handle_);
}

TEST_F(ServiceBaseTest, RecordsBuiltFromTheServiceCarryItsStoredHandle) {
  Parameter untouched("KEEP");
  // The cast picks the overload that takes a service. With a null service MakeResult leaves the
  // output as it is, whereas MakeCallback below still sets the intent.
  ParamUtils::MakeResult(static_cast<ServiceBase*>(nullptr), &untouched);
  EXPECT_EQ(untouched.GetIntent(), "KEEP");
  EXPECT_TRUE(untouched.GetParamKeys().empty());

  Parameter callback;
  ParamUtils::MakeCallback(static_cast<ServiceBase*>(nullptr), &callback);
  EXPECT_EQ(callback.GetIntent(), TARVEL_RUX_CB_INTENT);
  EXPECT_TRUE(callback.GetParamKeys().empty());

  Parameter before_any_handle;
  ParamUtils::MakeResult(&service_, &before_any_handle);
  EXPECT_EQ(before_any_handle.GetIntent(), TARVEL_RUX_RESULT);
  // With no handle stored, the key is absent and not present with a null value.
  EXPECT_EQ(before_any_handle.GetParamKeys(), std::vector<std::string>{TARVEL_RUX_ERROR_CODE});

  service_.SetUserHandle(handle_);
  Parameter result;
  // The output starts with an error code to show that MakeResult overwrites it with success.
  result.SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_NETWORK_ERROR);
  ParamUtils::MakeResult(&service_, &result);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), TARVEL_RUX_SUCCESS);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_USER_HANDLE).AsHandle(), handle_);
  Parameter handled_callback;
  ParamUtils::MakeCallback(&service_, &handled_callback);
  EXPECT_EQ(handled_callback.GetIntent(), TARVEL_RUX_CB_INTENT);
  EXPECT_EQ(handled_callback.GetParam(TARVEL_RUX_USER_HANDLE).AsHandle(), handle_);
}

TEST(ServiceBaseUseCountTest, ReleaseStopsAtZero) {
  FakeService service;
  EXPECT_EQ(service.UseCount(), 0u);
  // Releasing at zero returns 0 and leaves the count there, so the next AddRef gives 1.
  EXPECT_EQ(service.Release(), 0u);
  EXPECT_EQ(service.AddRef(), 1u);
  EXPECT_EQ(service.AddRef(), 2u);
  EXPECT_EQ(service.Release(), 1u);
  EXPECT_EQ(service.Release(), 0u);
  EXPECT_EQ(service.Release(), 0u);
  EXPECT_EQ(service.UseCount(), 0u);
}

TEST(ServiceBaseUseCountTest, ConcurrentReleasesNeverWrapBelowZero) {
  constexpr int kThreads = 8;
  constexpr int kReleasesPerThread = 2000;
  // 8 threads times 2000 releases make 16000 calls against 8000 references, so about half of them
  // meet a count that is already zero.
  constexpr int kRefs = kThreads * kReleasesPerThread / 2;
  FakeService service;
  for (int i = 0; i < kRefs; ++i) service.AddRef();

  // Twice as many releases as references: a decrement that went below zero
  // would wrap round to a huge count.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&service] {
      for (int i = 0; i < kReleasesPerThread; ++i) {
        // No reference is added once the threads run, so the highest valid return is 7999.
        // Wrapping below zero in 32 unsigned bits would give 4294967295 and fail the comparison.
        EXPECT_LT(service.Release(), static_cast<uint32_t>(kRefs));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(service.UseCount(), 0u);
}

TEST(ServiceBaseInstanceIdTest, ConsecutiveConstructionsGetConsecutiveIds) {
  FakeService first;
  FakeService second;
  FakeService third;
  // The first id is only bounded from below, since services built by earlier tests may already
  // have used up ids.
  EXPECT_GE(first.InstanceId(), 1u);
  EXPECT_EQ(second.InstanceId(), first.InstanceId() + 1);
  EXPECT_EQ(third.InstanceId(), second.InstanceId() + 1);
}

TEST(ServiceBaseSettingsTest, ShareCpuFollowsTheOwnersSetting) {
  testing::SettingsDirs dirs;
  StderrCapture quiet;
  // The settings objects keep to the lifetime of what they point to: info is declared before the
  // source that refers to it.
  InfoSet info("zh_cn", dirs.base(), dirs.rw());
  testing::FixedSettings settings(&info);
  testing::FixedSettings no_settings_yet(nullptr);
  int owner_target = 0;
  // The owner is just an address with no SpeechRuxImpl behind it, so nothing reached from here may
  // dereference it.
  SpeechRuxImpl* owner = reinterpret_cast<SpeechRuxImpl*>(&owner_target);

  FakeService service;
  service.SetSettingsSource(&settings);
  EXPECT_FALSE(service.IsShareCpuEnabled());  // no owner

  service.SetOwner(owner);
  EXPECT_TRUE(service.IsShareCpuEnabled());  // on by default
  ASSERT_TRUE(info.Set(TARVEL_RUX_ENABLE_SHARE_CPU, Value(TARVEL_RUX_ENABLE_SHARE_CPU, false)));
  // The same service object answers differently after each change, so the setting is read at the
  // time of the call and not remembered.
  EXPECT_FALSE(service.IsShareCpuEnabled());
  ASSERT_TRUE(info.Set(TARVEL_RUX_ENABLE_SHARE_CPU, Value(TARVEL_RUX_ENABLE_SHARE_CPU, true)));
  EXPECT_TRUE(service.IsShareCpuEnabled());

  service.SetSettingsSource(&no_settings_yet);
  // The owner is set and the last stored value was true, yet a source without settings gives
  // false, and so does having no source.
  EXPECT_FALSE(service.IsShareCpuEnabled());
  service.SetSettingsSource(nullptr);
  EXPECT_FALSE(service.IsShareCpuEnabled());
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
