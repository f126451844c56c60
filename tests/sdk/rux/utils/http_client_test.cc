/*
 * Runs HttpClient against loopback peers that play back scripted replies, and compares what the
 * client reports and stores with what the peer saw. Most tests build a Json::Value reply, wrap it
 * with Responses, start a ChunkedHttpPeer on it, fetch one of its URLs and then read the result
 * code, response code and buffers. The limits under test are global flags, so a test that changes
 * one uses the HttpClientTest fixture, which puts them back. Fetches that could wait forever go
 * through ExpectFetchEndsWithin, which needs a way to cut off the peer. Expected log records are
 * read from captured stderr.
 */
#include "sdk/rux/utils/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/chunked_http_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_port.h"

namespace tarvel {
namespace rux {
namespace {

using testing::ChunkedHttpPeer;
using testing::ClosedLoopbackPort;
using testing::SeenRequest;
using testing::StderrCapture;
using testing::TextReply;

// 2 MiB, the same number as the registered default of max_body_buffer_size checked below. The cap
// cases are computed from it, so the two must change together.
constexpr int kDefaultBodyCap = 2097152;

// A base without "?" gets one, and then each pair is put after an "&", so the first pair follows
// "?&". The std::map hands over its keys sorted, so "a" comes before "b" whatever the order in the
// literal. Values are escaped, a space becoming "+" and UTF-8 bytes %XX, but keys go out as
// written: the key "k&=" with its own "=" gives "k&==".
TEST(BuildUrlWithParamsTest, AppendsEscapedValuesInKeyOrder) {
  struct Case {
    std::string base;
    std::map<std::string, std::string> params;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"http://h/p", {{"b", "x y"}, {"a", "1"}}, "http://h/p?&a=1&b=x+y"},
      {"http://h/p?k=v", {{"b", "x y"}, {"a", "1"}}, "http://h/p?k=v&a=1&b=x+y"},
      {"http://h/p", {}, "http://h/p?"},
      {"http://h/p?", {}, "http://h/p?"},
      {"http://h/p", {{"k&=", "&=/?%\xE4\xBD\xA0"}}, "http://h/p?&k&==%26%3D%2F%3F%25%E4%BD%A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildUrlWithParams(c.base, c.params), c.url) << c.base;
}

// Each value type has its own FlagRegistry, so a flag is found only in the registry of the type it
// was defined with. The checks read the registered default_value, not the live flag that other
// tests change.
TEST(HttpClientFlagsTest, AreRegisteredWithTheirDefaults) {
  const std::map<std::string, std::string> strings = {
      {"accept_encoding", "gzip, deflate, sdch"},
      {"user_agent",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/39.0.2171.99 Safari/537.36"}};
  for (const auto& flag : strings) {
    const auto& map = *FlagRegistry<std::string>::Instance();
    // Stops the test here when the name is missing, since at() on the next line would throw.
    ASSERT_EQ(map.count(flag.first), 1u) << flag.first;
    EXPECT_EQ(map.at(flag.first).default_value, flag.second);
    EXPECT_STREQ(map.at(flag.first).description, "");
  }
  const std::map<std::string, int32_t> ints = {{"max_head_buffer_size", 20480},
                                               {"max_body_buffer_size", 2097152},
                                               {"fetcher_connect_timeout_ms", 30000},
                                               {"fetcher_stall_timeout_s", 30}};
  for (const auto& flag : ints) {
    const auto& map = *FlagRegistry<int32_t>::Instance();
    ASSERT_EQ(map.count(flag.first), 1u) << flag.first;
    EXPECT_EQ(map.at(flag.first).default_value, flag.second);
  }
  for (const char* name : {"set_accept_encoding", "fetcher_print_debug_info"}) {
    const auto& map = *FlagRegistry<bool>::Instance();
    ASSERT_EQ(map.count(name), 1u) << name;
    EXPECT_FALSE(map.at(name).default_value);
  }
}

// Reaching the cap exactly is not an overflow; a dropped byte is. With a cap of 5, "abc" and "de"
// fill the buffer and leave overflow() false, and only "fg" turns it true.
TEST(CappedBufferTest, KeepsTheFirstCapBytesAndThenTakesNothing) {
  CappedBuffer buffer(5);
  buffer.Append("abc", 3);
  buffer.Append("de", 2);
  EXPECT_EQ(buffer.text(), "abcde");
  EXPECT_FALSE(buffer.overflow());
  buffer.Append("fg", 2);
  EXPECT_EQ(buffer.text(), "abcde");
  EXPECT_TRUE(buffer.overflow());
  // Clears the text and the overflow mark but keeps the cap of 5, as the next append shows.
  buffer.Reset();
  EXPECT_EQ(buffer.text(), "");
  EXPECT_FALSE(buffer.overflow());
  // One append that crosses the cap is cut, not refused: 7 bytes into an empty buffer keep the
  // first 5.
  buffer.Append("0123456", 7);
  EXPECT_EQ(buffer.text(), "01234");
  EXPECT_TRUE(buffer.overflow());
}

// Puts the flags back after each test. Flags outlive a test, so one that changes a further flag
// must have it restored in TearDown as well, or later tests in the same process run with the
// changed value.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_head_cap_ = flag_max_head_buffer_size;
    saved_body_cap_ = flag_max_body_buffer_size;
  }
  void TearDown() override {
    flag_max_head_buffer_size = saved_head_cap_;
    flag_max_body_buffer_size = saved_body_cap_;
    // These three go back to fixed values, not saved ones. The values equal the registered
    // defaults, so a new default has to be entered here too.
    flag_set_accept_encoding = false;
    flag_fetcher_connect_timeout_ms = 30000;
    flag_fetcher_stall_timeout_s = 30;
  }

  int32_t saved_head_cap_ = 0;
  int32_t saved_body_cap_ = 0;
};

// A reply of `size` bytes of "x" sent as chunks of the `split` sizes.
Json::Value SizedReply(int size, const std::vector<int>& split) {
  Json::Value reply = TextReply(200, "x");
  // The text is a single byte, so the repeat count is also the body's size in bytes.
  reply["repeat"] = size;
  // With an empty list the "split" member is not created at all, which leaves the division into
  // chunks to the peer.
  for (int piece : split) reply["split"].append(piece);
  return reply;
}

// Puts one reply into the array a ChunkedHttpPeer takes; appending to a null Json::Value turns it
// into an array. A peer with a single reply gives it to request after request, which the tests
// with several fetches rely on.
Json::Value Responses(const Json::Value& reply) {
  Json::Value responses;
  responses.append(reply);
  return responses;
}

// Whether an oversized body fails the fetch depends on where its pieces end. With a cap of 8 and
// pieces of 4, 3 and 3, seven bytes fit, the last piece is cut to one byte and the fetch still
// completes. With pieces of 10 and 2 the first is cut to 8, and the second meets a buffer that has
// already overflowed and is refused.
TEST_F(HttpClientTest, BodyCapKeepsTheFirstBytesAndAbortsOnTheNextPiece) {
  struct Case {
    const char* name;
    int32_t cap;
    int size;
    std::vector<int> split;
    bool fetched;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {"exactly the default cap", kDefaultBodyCap, kDefaultBodyCap, {}, true, false},
      {"default cap + 1 in two pieces",
       kDefaultBodyCap,
       kDefaultBodyCap + 1,
       {kDefaultBodyCap, 1},
       true,
       true},
      {"cap crossed by the last piece", 8, 10, {4, 3, 3}, true, true},
      {"cap crossed before the last piece", 8, 12, {10, 2}, false, true},
      {"exactly the cap in pieces", 8, 8, {4, 4}, true, false},
  };
  for (const Case& c : cases) {
    ChunkedHttpPeer peer(Responses(SizedReply(c.size, c.split)));
    ASSERT_TRUE(peer.ok()) << peer.error();
    flag_max_body_buffer_size = c.cap;
    HttpClient client;
    EXPECT_EQ(client.FetchUrl(peer.Url("/body")), c.fetched) << c.name;
    // A refused piece reaches the caller as libcurl's write error. The status line came before the
    // body, so the response code is 200 even in the case that fails.
    EXPECT_EQ(client.ResultCode(), c.fetched ? CURLE_OK : CURLE_WRITE_ERROR) << c.name;
    EXPECT_EQ(client.ResponseCode(), 200) << c.name;
    EXPECT_EQ(client.IsBodyTruncated(), c.truncated) << c.name;
    // For 10 bytes under a cap of 8 this expects eight "x". std::min needs both arguments to have
    // one type, which int and int32_t are here.
    EXPECT_EQ(client.ResponseBody(), std::string(std::min(c.size, c.cap), 'x')) << c.name;
    EXPECT_FALSE(client.IsHeaderTruncated()) << c.name;
  }
}

// The header cap has two effects. A buffered fetch fails once the headers overflow, so no body is
// stored; a fetch with a callable goes on to the end, and the cap only limits what
// ResponseHeader() keeps.
TEST_F(HttpClientTest, HeaderCapAbortsABufferedFetchButNotAStreamedOne) {
  ChunkedHttpPeer peer(Responses(TextReply(200, "body")));
  ASSERT_TRUE(peer.ok()) << peer.error();
  flag_max_head_buffer_size = 20;  // the status line and a little of the next
  HttpClient buffered;
  EXPECT_FALSE(buffered.FetchUrl(peer.Url("/h")));
  EXPECT_TRUE(buffered.IsHeaderTruncated());
  EXPECT_EQ(buffered.ResponseHeader().size(), 20u);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(buffered.ResponseHeader().rfind("HTTP/1.1 200 ", 0), 0u) << buffered.ResponseHeader();
  EXPECT_EQ(buffered.ResponseBody(), "");

  HttpClient streamed;
  std::string body;
  EXPECT_TRUE(streamed.FetchUrl(
      peer.Url("/h"), [&body](const char* data, size_t size) { body.append(data, size); }));
  EXPECT_TRUE(streamed.IsHeaderTruncated());
  EXPECT_EQ(streamed.ResponseHeader(), buffered.ResponseHeader());
  EXPECT_EQ(body, "body");
}

// Streamed bytes go to the callable and not into the body buffer, so a cap of 100 does not touch a
// body of 5000.
TEST_F(HttpClientTest, StreamsTheExactBodyPastTheBodyCap) {
  std::string expected;
  // The repeating alphabet lets a lost or swapped piece show up, which a run of one letter would
  // hide.
  for (int i = 0; i < 5000; ++i) expected += static_cast<char>('a' + i % 26);
  Json::Value reply = TextReply(200, expected);
  reply["split"].append(1000);
  reply["split"].append(7);
  ChunkedHttpPeer peer(Responses(reply));
  ASSERT_TRUE(peer.ok()) << peer.error();
  flag_max_body_buffer_size = 100;
  HttpClient client;
  std::string body;
  int pieces = 0;
  // The callable holds references to body and pieces and stays installed after this fetch, so both
  // must live until the client is reset.
  EXPECT_TRUE(client.FetchUrl(peer.Url("/s"), [&](const char* data, size_t size) {
    body.append(data, size);
    ++pieces;
  }));
  EXPECT_EQ(body, expected);
  // More than one call shows that the callable gets the body in parts and must append, not assign.
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(client.ResponseBody(), "");
  EXPECT_FALSE(client.IsBodyTruncated());
  EXPECT_NE(client.ResponseHeader().find("Transfer-Encoding: chunked"), std::string::npos);

  // Streaming stays on for the next fetch until a reset.
  EXPECT_TRUE(client.FetchUrl(peer.Url("/s")));
  EXPECT_EQ(body, expected + expected);
  // Buffered again, under the cap: the piece after the one that crossed it
  // aborts.
  client.Reset();
  // The first chunk of 1000 bytes crosses the cap of 100 and is cut; the data after it is refused,
  // which makes the fetch return false.
  EXPECT_FALSE(client.FetchUrl(peer.Url("/s")));
  EXPECT_EQ(client.ResponseBody(), expected.substr(0, 100));
  EXPECT_TRUE(client.IsBodyTruncated());
}

// An empty callable and one that throws both end as a write error, and no exception leaves
// FetchUrl. libcurl is C code, and an exception must not unwind through its frames.
TEST_F(HttpClientTest, AnEmptyCallableFailsTheStreamedFetch) {
  ChunkedHttpPeer peer(Responses(TextReply(200, "body")));
  ASSERT_TRUE(peer.ok()) << peer.error();
  HttpClient client;
  EXPECT_FALSE(client.FetchUrl(peer.Url("/e"), HttpClient::DataCallback()));
  EXPECT_EQ(client.ResultCode(), CURLE_WRITE_ERROR);
  // The headers had arrived before the callable was needed, so the status is known although the
  // fetch failed.
  EXPECT_EQ(client.ResponseCode(), 200);

  EXPECT_FALSE(client.FetchUrl(
      peer.Url("/e"), [](const char*, size_t) { throw std::runtime_error("host failure"); }));
  EXPECT_EQ(client.ResultCode(), CURLE_WRITE_ERROR);
}

// The fields are added behind the raw body, in key order. Setting "k=v&" and then the field a with
// the value "&=" sends "k=v&a=%26%3D". As in URLs, values are escaped and keys are not, so the key
// "k y" keeps its space.
TEST_F(HttpClientTest, SendsPostBodiesAsSet) {
  struct Case {
    std::string body;
    std::map<std::string, std::string> fields;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"raw body", {}, "raw body"},
      {"", {{"b", "x y"}, {"a", "1"}}, "a=1&b=x+y"},
      {"k=v&", {{"a", "&="}}, "k=v&a=%26%3D"},
      {"", {{"k y", "\xE4\xBD\xA0"}}, "k y=%E4%BD%A0"},
  };
  ChunkedHttpPeer peer(Responses(TextReply(200, "posted")));
  ASSERT_TRUE(peer.ok()) << peer.error();
  for (const Case& c : cases) {
    // A new client for each case, so that no body is left over from the case before.
    HttpClient client;
    client.SetMethod(HttpClient::kPost);
    client.SetPostData(c.body);
    client.SetPostData(c.fields);
    ASSERT_TRUE(client.FetchUrl(peer.Url("/post"))) << c.sent;
    EXPECT_EQ(client.ResponseBody(), "posted");
    SeenRequest request;
    ASSERT_TRUE(peer.NextRequest(&request));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, c.sent);
    // The length counts the escaped bytes: "k y=%E4%BD%A0" is 13.
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(c.sent.size()));
  }
}

TEST_F(HttpClientTest, HeadAsksForNoBodyAndGetFollowsOnTheSameClient) {
  ChunkedHttpPeer peer(Responses(TextReply(200, "full body")));
  ASSERT_TRUE(peer.ok()) << peer.error();
  HttpClient client;
  client.SetMethod(HttpClient::kHead);
  EXPECT_TRUE(client.FetchUrl(peer.Url("/head")));
  EXPECT_EQ(client.ResponseCode(), 200);
  EXPECT_EQ(client.ResponseBody(), "");
  EXPECT_EQ(client.ResponseHeader().rfind("HTTP/1.1 200 ", 0), 0u);
  SeenRequest request;
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ(request.method, "HEAD");

  // Going back to GET has to undo the no-body setting of HEAD on the same client; if it stayed,
  // the next body would come back empty.
  client.SetMethod(HttpClient::kGet);
  EXPECT_TRUE(client.FetchUrl(peer.Url("/get")));
  EXPECT_EQ(client.ResponseBody(), "full body");
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ(request.method, "GET");
  // Each fetch appends to the header buffer until a reset.
  EXPECT_NE(client.ResponseHeader().find("HTTP/1.1 200 ", 1), std::string::npos);
}

// Added headers, credentials and the user agent stay set from one fetch to the next, and Reset()
// drops them. The three fetches here show the first use, the carry-over and the state after the
// reset.
TEST_F(HttpClientTest, SendsHeadersCredentialsAndUserAgentUntilReset) {
  ChunkedHttpPeer peer(Responses(TextReply(200, "ok")));
  ASSERT_TRUE(peer.ok()) << peer.error();
  HttpClient client;
  client.AddHeader("X-Trace", "abc 1");
  client.AddHeader("X-Empty", "");
  client.SetUserPassword("user", "p:w");
  ASSERT_TRUE(client.FetchUrl(peer.Url("/h")));
  SeenRequest request;
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ(request.Header("X-Trace"), "abc 1");
  EXPECT_EQ(request.Header("User-Agent"), flag_user_agent);
  EXPECT_EQ(request.Header("Authorization"), "Basic dXNlcjpwOnc=");  // base64 of "user:p:w"
  // set_accept_encoding is off by default, and then the header is left out altogether.
  EXPECT_EQ(request.HeaderCount("Accept-Encoding"), 0);

  // Turned on after the client was built and had fetched once, and it still takes effect on the
  // next fetch.
  flag_set_accept_encoding = true;

  EXPECT_EQ(client.SetUserAgent("probe/1"), CURLE_OK);
  ASSERT_TRUE(client.FetchUrl(peer.Url("/h")));
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ(request.Header("X-Trace"), "abc 1");
  EXPECT_EQ(request.Header("User-Agent"), "probe/1");
  EXPECT_EQ(request.Header("Accept-Encoding"), "gzip, deflate, sdch");
  // The body buffer grows over fetches as the header buffer does: two replies of "ok" read "okok"
  // until the reset.
  EXPECT_EQ(client.ResponseBody(), "okok");

  client.Reset();
  EXPECT_EQ(client.ResponseBody(), "");
  EXPECT_EQ(client.ResponseCode(), 0);
  ASSERT_TRUE(client.FetchUrl(peer.Url("/h")));
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ(request.HeaderCount("X-Trace"), 0);
  EXPECT_EQ(request.HeaderCount("Authorization"), 0);
  // After a reset the user agent is the flag's again, not the one set on the client.
  EXPECT_EQ(request.Header("User-Agent"), flag_user_agent);
}

// No interface is called "nosuchif0", so the first fetch can succeed only if the IP is preferred
// to the name.
TEST_F(HttpClientTest, BindsToTheIpWhenBothAreGiven) {
  ChunkedHttpPeer peer(Responses(TextReply(200, "ok")));
  ASSERT_TRUE(peer.ok()) << peer.error();
  HttpClient by_ip;
  by_ip.SetInterface("nosuchif0", "127.0.0.2");
  ASSERT_TRUE(by_ip.FetchUrl(peer.Url("/b")));
  SeenRequest request;
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ(request.client_address, "127.0.0.2");

  HttpClient by_interface;
  // An empty IP leaves only the interface name, and binding to it fails before any connection is
  // made.
  by_interface.SetInterface("nosuchif0", "");
  EXPECT_FALSE(by_interface.FetchUrl(peer.Url("/b")));
  EXPECT_EQ(by_interface.ResultCode(), CURLE_INTERFACE_FAILED);
}

TEST_F(HttpClientTest, TransportFailuresReturnFalse) {
  HttpClient refused;
  EXPECT_FALSE(refused.FetchUrl("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/"));
  EXPECT_EQ(refused.ResultCode(), CURLE_COULDNT_CONNECT);
  // No answer came, so there is no status and the code stays 0.
  EXPECT_EQ(refused.ResponseCode(), 0);

  HttpClient refused_url;
  StderrCapture capture;
  EXPECT_FALSE(refused_url.FetchUrl("http://h/" + std::string(8000000, 'a')));
  EXPECT_EQ(testing::RecordTexts(capture.Lines()),
            std::vector<std::string>{"bad code:" + std::to_string(CURLE_BAD_FUNCTION_ARGUMENT)});

  Json::Value held = TextReply(200, "late");
  held["hold"] = true;
  ChunkedHttpPeer peer(Responses(held));
  ASSERT_TRUE(peer.ok()) << peer.error();
  HttpClient timed;
  // A connect time-out and a total time-out give the same result code. The connect limit is ten
  // times the total one, so the 300 ms limit is the one that ends this fetch.
  EXPECT_EQ(timed.SetConnectTimeoutMs(3000), CURLE_OK);
  EXPECT_EQ(timed.SetTimeoutMs(300), CURLE_OK);
  EXPECT_FALSE(timed.FetchUrl(peer.Url("/held")));
  EXPECT_EQ(timed.ResultCode(), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(HttpClientTest, FollowsRedirectionsOnlyWhenAsked) {
  Json::Value moved = TextReply(302, "moved");
  // Ties this reply to "/old"; the second reply has no "match" and answers the request for "/new".
  moved["match"] = "/old";
  // "headers" is an array of [name, value] arrays, so the inner array has to exist before the name
  // and the value are appended to it.
  moved["headers"].append(Json::Value(Json::arrayValue));
  moved["headers"][0].append("Location");
  moved["headers"][0].append("/new");
  Json::Value responses;
  responses.append(moved);
  responses.append(TextReply(200, "new"));
  ChunkedHttpPeer peer(responses);
  ASSERT_TRUE(peer.ok()) << peer.error();
  HttpClient client;
  // True means that the transfer completed, not that the status was a success: a 302 that is not
  // followed is a good fetch.
  EXPECT_TRUE(client.FetchUrl(peer.Url("/old")));
  EXPECT_EQ(client.ResponseCode(), 302);
  EXPECT_EQ(client.ResponseBody(), "moved");

  // Without the reset "moved" would still be in the buffer, and the body below would read
  // "movednew".
  client.Reset();
  EXPECT_EQ(client.SetFollowLocation(true), CURLE_OK);
  EXPECT_TRUE(client.FetchUrl(peer.Url("/old")));
  EXPECT_EQ(client.ResponseCode(), 200);
  EXPECT_EQ(client.ResponseBody(), "new");  // libcurl drops the body of a followed redirection
}

TEST_F(HttpClientTest, AnUnknownMethodIsRefusedAndANewBodyIsSentWhole) {
  ChunkedHttpPeer peer(Responses(TextReply(200, "posted")));
  ASSERT_TRUE(peer.ok()) << peer.error();
  HttpClient client;
  EXPECT_TRUE(client.SetMethod(HttpClient::kPost));
  client.SetPostData("short");
  ASSERT_TRUE(client.FetchUrl(peer.Url("/post")));
  SeenRequest request;
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ(request.body, "short");

  StderrCapture capture;
  EXPECT_FALSE(client.SetMethod(7));
  EXPECT_EQ(testing::RecordTexts(capture.Lines()),
            std::vector<std::string>{"Unknown HTTP method:7"});
  // The refused method leaves the client posting, and a longer body set
  // after a fetch goes out whole, not cut at the size of the one before.
  const std::string long_body(100000, 'b');
  client.SetPostData(long_body);
  ASSERT_TRUE(client.FetchUrl(peer.Url("/post")));
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body.size(), long_body.size());
  // Compared with == inside EXPECT_TRUE so that a failure does not print 100000 bytes twice.
  EXPECT_TRUE(request.body == long_body) << "the fetch sent other bytes";
}

// Runs `fetch` on its own thread. When it is not back within the deadline
// the test fails there, and `unblock` takes away what the fetch waits on, so
// that it ends.
void ExpectFetchEndsWithin(int seconds, const std::function<void()>& fetch,
                           const std::function<void()>& unblock) {
  // std::launch::async forces a real thread. Under the default policy the call could be deferred
  // until get(), and wait_for would not measure it.
  std::future<void> done = std::async(std::launch::async, fetch);
  if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    ADD_FAILURE() << "the fetch was still waiting after " << seconds << " s";
    // Must come before get(), which waits without a limit: a fetch that is still blocked would
    // hang the whole run.
    unblock();
  }
  // Passes on an exception thrown by fetch, and makes what the thread wrote to captured variables
  // visible to the caller.
  done.get();
}

Json::Value StallingReply() {
  Json::Value stalled = TextReply(200, "never sent");
  // Zero means that the peer goes quiet before the first piece of the body. The head is still
  // sent, so the client sees a 200 and then silence.
  stalled["stall_after"] = 0;
  return stalled;
}

TEST_F(HttpClientTest, AStalledServerFailsTheFetchOnceTheStallTimeOutPasses) {
  // Held by pointer so that the unblock callable can destroy the peer while the fetch is still
  // running.
  auto peer = std::make_unique<ChunkedHttpPeer>(Responses(StallingReply()));
  ASSERT_TRUE(peer->ok()) << peer->error();
  // Taken up front, so the fetching thread uses only this string and does not touch a peer that
  // may be destroyed meanwhile.
  const std::string url = peer->Url("/stall");
  HttpClient client;
  EXPECT_EQ(client.SetStallTimeoutS(1), CURLE_OK);
  // Starts as the opposite of the expected result, so a fetch that did not assign it cannot pass.
  bool fetched = true;
  ExpectFetchEndsWithin(
      10, [&] { fetched = client.FetchUrl(url); }, [&] { peer.reset(); });
  EXPECT_FALSE(fetched);
  EXPECT_EQ(client.ResultCode(), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(client.ResponseCode(), 200);
}

// A reply whose body comes one byte at a time, `gap_ms` apart.
Json::Value TrickleReply(const std::string& body, int gap_ms) {
  Json::Value trickle = TextReply(200, body);
  // The single size of 1 applies to each piece, not just to the first.
  trickle["split"].append(1);
  trickle["gap_ms"] = gap_ms;
  return trickle;
}

// Bytes 1.5 s apart average less than a byte a second, yet the server never
// goes quiet for the 3 s of the bound.
TEST_F(HttpClientTest, ATrickleSlowerThanAByteASecondIsNotCut) {
  // Four bytes with three gaps of 1.5 s take about 4.5 s, longer than the 3 s bound, so a limit on
  // the total time would fail here as well. Each gap is only half the bound.
  auto peer = std::make_unique<ChunkedHttpPeer>(Responses(TrickleReply("abcd", 1500)));
  ASSERT_TRUE(peer->ok()) << peer->error();
  const std::string url = peer->Url("/trickle");
  HttpClient client;
  client.SetStallTimeoutS(3);
  bool fetched = false;
  ExpectFetchEndsWithin(
      20, [&] { fetched = client.FetchUrl(url); }, [&] { peer.reset(); });
  EXPECT_TRUE(fetched) << "libcurl's code " << client.ResultCode();
  EXPECT_EQ(client.ResponseBody(), "abcd");
}

TEST_F(HttpClientTest, AStallAfterATrickleEndsTheFetchOnceTheBoundPasses) {
  Json::Value reply = TrickleReply("abcdef", 500);
  // Counts pieces, and a piece here is one byte, so the peer goes quiet after "abc". The 500 ms
  // gaps before that are within the bound of 1 s.
  reply["stall_after"] = 3;
  auto peer = std::make_unique<ChunkedHttpPeer>(Responses(reply));
  ASSERT_TRUE(peer->ok()) << peer->error();
  const std::string url = peer->Url("/stall");
  HttpClient client;
  client.SetStallTimeoutS(1);
  std::string body;
  bool fetched = true;
  ExpectFetchEndsWithin(
      10,
      [&] {
        fetched =
            client.FetchUrl(url, [&](const char* data, size_t size) { body.append(data, size); });
      },
      [&] { peer.reset(); });
  EXPECT_FALSE(fetched);
  EXPECT_EQ(client.ResultCode(), CURLE_OPERATION_TIMEDOUT);
  // What arrived before the stall has already reached the callable, so a failed streamed fetch can
  // leave part of a body behind.
  EXPECT_EQ(body, "abc");
}

TEST_F(HttpClientTest, FetchJsonFromUrlIsBoundedByTheStallFlag) {
  auto peer = std::make_unique<ChunkedHttpPeer>(Responses(StallingReply()));
  ASSERT_TRUE(peer->ok()) << peer->error();
  const std::string url = peer->Url("/stall");
  // FetchJsonFromUrl gives the caller no client to set a time-out on, so the flag is the only way
  // in, and it has to be set before the call.
  flag_fetcher_stall_timeout_s = 1;
  StderrCapture capture;
  bool parsed = true;
  Json::Value json;
  ExpectFetchEndsWithin(
      10, [&] { parsed = FetchJsonFromUrl(url, &json); }, [&] { peer.reset(); });
  EXPECT_FALSE(parsed);
  EXPECT_EQ(testing::RecordTexts(capture.Lines()),
            std::vector<std::string>{"ret value : 0, code : 200"});
}

TEST_F(HttpClientTest, AConnectionThatIsNeverAcceptedFailsOnceTheConnectFlagPasses) {
  // A listener whose accept queue is full: the kernel drops further
  // connection requests, so a connect neither succeeds nor is refused.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  // The port stays 0, so the kernel picks a free one, and getsockname reads it back below.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // On Linux a backlog of 0 still leaves room for one finished connection, so the two connects
  // below are enough to fill the queue.
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> queued;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, because a connect that the full queue drops would otherwise hold up the test
    // itself.
    queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  flag_fetcher_connect_timeout_ms = 300;
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  HttpClient client;
  bool fetched = true;
  ExpectFetchEndsWithin(
      10, [&] { fetched = client.FetchUrl(url); },
      [&] {
        close(listener);  // lets the pending connect be refused
        // Marks the socket as closed, so the end of the test does not close the same number again.
        listener = -1;
      });
  EXPECT_FALSE(fetched);
  EXPECT_EQ(client.ResultCode(), CURLE_OPERATION_TIMEDOUT);
  for (int fd : queued) close(fd);
  if (listener >= 0) close(listener);
}

TEST_F(HttpClientTest, ARedirectionLoopEndsAfterTheRedirectCap) {
  // Has no "match", so this reply answers "/loop" too, and each redirection leads to the next.
  Json::Value loop = TextReply(302, "again");
  loop["headers"].append(Json::Value(Json::arrayValue));
  loop["headers"][0].append("Location");
  loop["headers"][0].append("/loop");
  ChunkedHttpPeer peer(Responses(loop));
  ASSERT_TRUE(peer.ok()) << peer.error();
  HttpClient client;
  ASSERT_EQ(client.SetFollowLocation(true), CURLE_OK);
  StderrCapture capture;
  EXPECT_FALSE(client.FetchUrl(peer.Url("/loop")));
  EXPECT_EQ(client.ResultCode(), CURLE_TOO_MANY_REDIRECTS);
  EXPECT_EQ(
      testing::RecordTexts(capture.Lines()),
      std::vector<std::string>{"Too many redirects (more than 10) from " + peer.Url("/loop")});
  // The first request and ten redirections.
  SeenRequest request;
  // The bound is inclusive: with a cap of 10, i runs from 0 to 10, which makes eleven requests.
  for (int i = 0; i <= kMaxRedirects; ++i) ASSERT_TRUE(peer.NextRequest(&request)) << i;
  EXPECT_FALSE(peer.NextRequest(&request, 200));
}

struct JsonFetchCase {
  const char* name;
  Json::Value reply;
  bool parsed;
  std::string warning;  // empty when none is expected
};

// The body is parsed only after a completed fetch with status 200. The 404 case carries valid JSON
// and still fails, and its "ret value : 1" says that the transfer itself worked. Text that does
// not parse fails without a record.
TEST_F(HttpClientTest, FetchJsonFromUrlParsesOnlyA200Answer) {
  const std::vector<JsonFetchCase> cases = {
      {"200", TextReply(200, "// a comment\n{\"a\": [1, 2]}"), true, ""},
      {"404", TextReply(404, "{\"a\": [1, 2]}"), false, "ret value : 1, code : 404"},
      {"invalid JSON", TextReply(200, "{\"a\": "), false, ""},
  };
  for (const JsonFetchCase& c : cases) {
    ChunkedHttpPeer peer(Responses(c.reply));
    ASSERT_TRUE(peer.ok()) << peer.error();
    Json::Value json;
    StderrCapture capture;
    EXPECT_EQ(FetchJsonFromUrl(peer.Url("/json"), &json), c.parsed) << c.name;
    const std::vector<std::string> records = testing::RecordTexts(capture.Lines());
    if (c.warning.empty()) {
      // The message is built only when the check fails, so front() is not called on an empty
      // vector.
      EXPECT_TRUE(records.empty()) << c.name << ": " << records.front();
    } else {
      EXPECT_EQ(records, std::vector<std::string>{c.warning}) << c.name;
    }
    if (c.parsed) {
      EXPECT_EQ(json["a"][1].asInt(), 2);
    }
  }
  StderrCapture capture;
  Json::Value json;
  // With nobody listening neither a transfer nor a status exists, so both numbers in the record
  // are 0.
  EXPECT_FALSE(
      FetchJsonFromUrl("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/", &json));
  EXPECT_EQ(testing::RecordTexts(capture.Lines()),
            std::vector<std::string>{"ret value : 0, code : 0"});
}

// EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run. The
// expected stderr text is a regular expression, hence the escaped dot. GoogleTest runs suites
// whose names end in "DeathTest" first, before other tests start threads.
TEST(HttpClientDeathTest, GetLocationIsFatal) {
  EXPECT_EXIT(HttpClient().GetLocation(), ::testing::ExitedWithCode(1),
              "HttpClient::GetLocation not supported\\.");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
