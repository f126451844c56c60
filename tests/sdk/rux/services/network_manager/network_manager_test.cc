/*
 * Tests the network manager as a host uses it: the service comes from a real SDK object, gets its
 * requests through Invoke and answers with a reply record. Beside the service, the tests acquire
 * the component of the same SDK object and look at the state that the requests left in it. Service
 * and component share one count of holders, so what a test sees depends on who still holds the
 * component. The SDK objects start from sample resources, with their writable files and debug
 * directory in a temporary place.
 */
#include "sdk/rux/services/network_manager/network_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "quenlo6/rux_keys.h"
#include "quenlo6/speech_rux.h"
#include "sdk/rux/framework/debug_config.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "sdk/rux/services/network_manager/network_manager_component.h"
#include "tests/sdk/rux/utils/fake_dns.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::TempDir;
using testing::FakeDns;
using testing::Ip;

// The macro has to be a string literal, because the path is joined at compile time.
const std::string kResources = QUENLO6_SOURCE_DIR "/resources";

// Instances come from MakeInstance and must go back through DestroyInstance, so the smart pointer
// may not use plain delete.
struct SdkDeleter {
  void operator()(SpeechRux* rux) const { SpeechRux::DestroyInstance(rux); }
};
using SdkObject = std::unique_ptr<SpeechRux, SdkDeleter>;

// SDK objects initialised from the sample resources, whose configuration maps
// "localhost" to 127.0.0.1.
class NetworkManagerTest : public ::testing::Test {
 protected:
  // The debug directory is redirected before the first SDK object is made, so that its Init
  // already sees the temporary one.
  NetworkManagerTest() : saved_debug_dir_(flag_debug_config_dir) {
    flag_debug_config_dir = temp_.File("debug");
    std::filesystem::create_directories(flag_debug_config_dir);
    rux_ = MakeSdk("rw");
  }
  // The SDK object goes first, while the redirected flag and the temporary directory are still in
  // force. The old flag value returns only after that.
  ~NetworkManagerTest() override {
    rux_.reset();
    flag_debug_config_dir = saved_debug_dir_;
  }

  // A second SDK object in one test needs another name, so that the two do not write to the same
  // directory.
  SdkObject MakeSdk(const std::string& rw_name) {
    SdkObject rux(SpeechRux::MakeInstance());
    Parameter record(TARVEL_RUX_INIT);
    record.SetParam(TARVEL_RUX_BASE_DIR, kResources);
    record.SetParam(TARVEL_RUX_BASE_DIR_RW, temp_.File(rw_name));
    // An EXPECT, since a function that returns a value can't use the ASSERT macros.
    EXPECT_TRUE(rux->Init(record));
    return rux;
  }

  static SpeechRuxImpl* Impl(const SdkObject& rux) {
    return static_cast<SpeechRuxImpl*>(rux.get());
  }

  // A null text leaves the key out of the request, which then only asks for the map. That is
  // different from a request with an empty text.
  static Parameter HostIpMapRequest(const std::string* text) {
    Parameter request(TARVEL_RUX_SET_GET_HOST_IP_MAP);
    if (text != nullptr) request.SetParam(TARVEL_RUX_HOST_IP_MAP, *text);
    return request;
  }

  // Without a host name in the request, the interface is stored under "*".
  static void Bind(Service* service, const std::string& interface_name) {
    Parameter request(TARVEL_RUX_NETWORK_BIND);
    request.SetParam(TARVEL_RUX_NETWORK_BIND_INTERFACE, interface_name);
    EXPECT_EQ(service->Invoke(request).GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), 0);
  }

  // The "*" interface of the SDK object's component, looked at through an
  // acquisition of its own.
  static std::string StarInterface(const SdkObject& rux) {
    // If nobody holds the component, this acquisition makes a new one and the release below frees
    // it again. An empty result can therefore mean that the earlier component is gone.
    NetworkManagerComponent* component = NetworkManagerComponent::Acquire(Impl(rux));
    std::string interface_name;
    std::string ip;
    component->GetBind("", &interface_name, &ip);
    NetworkManagerComponent::Release(component);
    return interface_name;
  }

  FakeDns dns_;
  TempDir temp_;
  std::string saved_debug_dir_;
  SdkObject rux_;
};

// Overrides sent through the service are stored but left out of its reply, which lists configured
// defaults and resolved names.
TEST_F(NetworkManagerTest, ReplyShowsDefaultsAndResolvedAddressesOnly) {
  Service* service = rux_->GetService(TARVEL_RUX_NETWORK_MANAGER);
  ASSERT_NE(service, nullptr);
  Parameter request = HostIpMapRequest(nullptr);
  int handle = 0;
  // The handle is returned unchanged, so the host can match a reply to its request by the pointer.
  request.SetParam(TARVEL_RUX_USER_HANDLE, static_cast<void*>(&handle));
  Parameter result = service->Invoke(request);
  EXPECT_EQ(result.GetIntent(), TARVEL_RUX_RESULT);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), 0);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_USER_HANDLE).AsHandle(), &handle);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_HOST_IP_MAP).AsString(), "localhost:127.0.0.1");

  // The service already holds this component, so both see the same maps: the name resolved here
  // shows up in the next reply.
  NetworkManagerComponent* component = NetworkManagerComponent::Acquire(Impl(rux_));
  dns_.Answer("resolved.test", {Ip("7.7.7.7")});
  EXPECT_EQ(component->GetIp("resolved.test"), "7.7.7.7");

  const std::string overrides = "localhost:9.9.9.9;extra.test:8.8.8.8:99";
  result = service->Invoke(HostIpMapRequest(&overrides));
  EXPECT_EQ(result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), 0);
  EXPECT_EQ(result.GetParam(TARVEL_RUX_HOST_IP_MAP).AsString(),
            "localhost:127.0.0.1;resolved.test:7.7.7.7");
  // The overrides are stored; the configured default still wins.
  EXPECT_EQ(component->GetIp("localhost"), "127.0.0.1");
  EXPECT_EQ(component->GetIp("extra.test"), "8.8.8.8");
  EXPECT_EQ(component->GetPort("extra.test"), "99");
  NetworkManagerComponent::Release(component);
  EXPECT_TRUE(rux_->ReleaseService(service));
}

// The first request names no host and fills the "*" entries. The second names asr.test and sets
// only an address, so that host still takes its interface from "*".
TEST_F(NetworkManagerTest, BindRequestDefaultsToEveryHost) {
  Service* service = rux_->GetService(TARVEL_RUX_NETWORK_MANAGER);
  ASSERT_NE(service, nullptr);
  Parameter request(TARVEL_RUX_NETWORK_BIND);
  request.SetParam(TARVEL_RUX_NETWORK_BIND_INTERFACE, "eth0");
  request.SetParam(TARVEL_RUX_NETWORK_BIND_IP, "10.9.0.1");
  EXPECT_EQ(service->Invoke(request).GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), 0);
  Parameter for_host(TARVEL_RUX_NETWORK_BIND);
  for_host.SetParam(TARVEL_RUX_HOST_NAME, "asr.test");
  for_host.SetParam(TARVEL_RUX_NETWORK_BIND_IP, "10.9.0.2");
  EXPECT_EQ(service->Invoke(for_host).GetParam(TARVEL_RUX_ERROR_CODE).AsInt(), 0);

  NetworkManagerComponent* component = NetworkManagerComponent::Acquire(Impl(rux_));
  std::string interface_name;
  std::string ip;
  component->GetBind("asr.test", &interface_name, &ip);
  EXPECT_EQ(interface_name, "eth0");
  EXPECT_EQ(ip, "10.9.0.2");
  component->GetBind("tts.test", &interface_name, &ip);
  EXPECT_EQ(interface_name, "eth0");
  EXPECT_EQ(ip, "10.9.0.1");
  NetworkManagerComponent::Release(component);

  // Another intent fails the key check.
  EXPECT_EQ(service->Invoke(Parameter(TARVEL_RUX_START)).GetParam(TARVEL_RUX_ERROR_CODE).AsInt(),
            TARVEL_RUX_ERR_INVALID_PARAM);
  EXPECT_TRUE(rux_->ReleaseService(service));
}

// Both services hold one component between them. What the first one stored outlives its release
// and is lost with the second.
TEST_F(NetworkManagerTest, LastReleasedServiceFreesTheComponent) {
  Service* first = rux_->GetService(TARVEL_RUX_NETWORK_MANAGER);
  Service* second = rux_->GetService(TARVEL_RUX_NETWORK_MANAGER);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Bind(first, "eth7");
  EXPECT_TRUE(rux_->ReleaseService(first));
  EXPECT_EQ(StarInterface(rux_), "eth7");  // still held by the second service
  EXPECT_TRUE(rux_->ReleaseService(second));
  EXPECT_EQ(StarInterface(rux_), "");  // a new component

  // A pooled service acquires a component again when it is handed out.
  Service* again = rux_->GetService(TARVEL_RUX_NETWORK_MANAGER);
  ASSERT_NE(again, nullptr);
  Bind(again, "eth8");
  EXPECT_EQ(StarInterface(rux_), "eth8");
  // The service is still handed out at this point; Cleanup succeeds without a release before it.
  EXPECT_TRUE(rux_->Cleanup());
}

// The two SDK objects live in one process and differ only in their writable directories, so a
// component shared across owners would show "eth2" for both.
TEST_F(NetworkManagerTest, SdkObjectsHaveTheirOwnComponents) {
  SdkObject other = MakeSdk("rw_other");
  Service* mine = rux_->GetService(TARVEL_RUX_NETWORK_MANAGER);
  Service* theirs = other->GetService(TARVEL_RUX_NETWORK_MANAGER);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  Bind(mine, "eth1");
  Bind(theirs, "eth2");
  EXPECT_EQ(StarInterface(rux_), "eth1");
  EXPECT_EQ(StarInterface(other), "eth2");
  // Destroys the other SDK object while its service is still handed out; the first one's binding
  // must not change.
  other.reset();
  EXPECT_EQ(StarInterface(rux_), "eth1");
  EXPECT_TRUE(rux_->ReleaseService(mine));
}

// The setting has to be in place before GetService, because the component reads it while it is
// being created.
TEST_F(NetworkManagerTest, ComponentReadsTheSettingOnceWhenCreated) {
  InfoSet* settings = Impl(rux_)->GetInfoSet();
  ASSERT_TRUE(settings->Set(TARVEL_RUX_HOST_IP_MAP,
                            Value(TARVEL_RUX_HOST_IP_MAP, "srv.test:10.1.1.2,10.1.1.1:8443")));
  Service* service = rux_->GetService(TARVEL_RUX_NETWORK_MANAGER);
  ASSERT_NE(service, nullptr);
  // Read again, the bare host name would leave srv.test without an address. The checks below still
  // find the first text.
  ASSERT_TRUE(settings->Set(TARVEL_RUX_HOST_IP_MAP, Value(TARVEL_RUX_HOST_IP_MAP, "srv.test")));
  // Joins the component that the service holds. With no holder left, this would make a new one
  // from the changed setting.
  NetworkManagerComponent* component = NetworkManagerComponent::Acquire(Impl(rux_));
  EXPECT_EQ(component->GetIp("srv.test"), "10.1.1.1");
  EXPECT_EQ(component->GetPort("srv.test"), "8443");
  // The new setting replaced the configured one as a whole, so the entry for localhost is gone
  // too.
  EXPECT_EQ(component->GetIp("localhost"), "");  // not in the setting; no answer
  NetworkManagerComponent::Release(component);
  EXPECT_TRUE(rux_->ReleaseService(service));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
