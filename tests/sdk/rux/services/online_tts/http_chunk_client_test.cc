/*
 * Runs HttpChunkClient against a scripted HTTP peer on the loopback interface and checks both ends
 * of a transfer: what the write function received and what the peer saw. The fixture ties one
 * client to one record, fetches while standard error is captured, and keeps that text for the
 * checks on logged errors and URLs. A fetching test scripts the replies as JSON first, then sets
 * up the client, then fetches. The record lasts for the whole test, so a second fetch adds to the
 * first body unless the test clears it. URL building and error texts are checked without a
 * network.
 */
#include "sdk/rux/services/online_tts/http_chunk_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/chunked_http_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_port.h"

namespace tarvel {
namespace rux {
namespace {

using testing::ChunkedHttpPeer;
using testing::SeenRequest;
using testing::ServedReply;
using testing::StderrCapture;
using testing::TextReply;

// The query is a std::map, so its keys reach BuildUrl sorted, however a row lists them.
struct BuildUrlCase {
  const char* name;
  std::string host;
  std::map<std::string, std::string> query;
  std::string expected;
};

// The first pair after the question mark also gets an ampersand, so one pair k=v gives ?&k=v,
// while an empty query leaves out the question mark too. Values are escaped as form data, a blank
// becoming a plus sign.
TEST(HttpChunkClientTest, BuildsUrlsWithEscapedValuesInKeyOrder) {
  const std::vector<BuildUrlCase> cases = {
      {"no query", "tts.example", {}, "http://tts.example/api/streaming"},
      {"port kept", "tts.example:8080", {}, "http://tts.example:8080/api/streaming"},
      {"key order, leading ampersand",
       "tts.example:8080",
       {{"speed", "1.15"}, {"language", "Mandarin"}},
       "http://tts.example:8080/api/streaming?&language=Mandarin&speed=1.15"},
      {"blank and reserved bytes escaped, key as given",
       "h",
       {{"a key", "x y&z=?/"}},
       "http://h/api/streaming?&a key=x+y%26z%3D%3F%2F"},
      {"UTF-8 escaped byte by byte",
       "h",
       {{"t", "\xE4\xBD\xA0"}},
       "http://h/api/streaming?&t=%E4%BD%A0"},
      {"kept characters", "h", {{"k", "-_.!~*'()"}}, "http://h/api/streaming?&k=-_.!~*'()"},
      {"empty value", "h", {{"speed", ""}}, "http://h/api/streaming?&speed="},
  };
  for (const BuildUrlCase& c : cases) {
    EXPECT_EQ(c.expected, HttpChunkClient::BuildUrl("http", c.host, "/api/streaming", c.query))
        << c.name;
  }
}

// The value is cut from appkey= up to the next ampersand or the end of the URL, at each
// occurrence. The name has to match as a whole: xappkey=shown stays, though it ends in the same
// letters.
TEST(HttpChunkClientTest, LoggedUrlLeavesOutTheAppKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h/p?&appkey=SECRET&b=1", "http://h/p?&appkey=&b=1"},
      {"http://h/p?appkey=SECRET", "http://h/p?appkey="},
      {"http://h/p?&a=1&appkey=SECRET", "http://h/p?&a=1&appkey="},
      {"http://h/p?&xappkey=shown&appkey=S&appkey=T", "http://h/p?&xappkey=shown&appkey=&appkey="},
      {"http://h/p", "http://h/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, UrlForLog(c.first)) << c.first;
}

// What the write function saw of one transfer.
struct Received {
  // Not owned. Receive asks it for the status, so it must be set before a fetch.
  HttpChunkClient* client = nullptr;
  std::string body;
  int calls = 0;
  int stop_at_call = 0;  // when above 0, that call returns 0
  std::vector<int> status_seen;
};

// Has the signature of a libcurl write function. libcurl goes on only if the result equals the
// number of bytes handed over, so the 0 for a chosen call aborts the transfer. The call and its
// status are recorded before that decision, which lets a test examine a stopped call too.
size_t Receive(char* data, size_t size, size_t count, void* user_data) {
  auto* received = static_cast<Received*>(user_data);
  ++received->calls;
  received->status_seen.push_back(received->client->CurrentResponseCode());
  if (received->calls == received->stop_at_call) return 0;
  received->body.append(data, size * count);
  return size * count;
}

class HttpChunkClientFetchTest : public ::testing::Test {
 protected:
  // The addresses handed out here stay valid because the fixture holds both members for the whole
  // test. The time-outs bound a test that goes wrong: 3 seconds to connect, 20 for the whole
  // transfer.
  HttpChunkClientFetchTest() {
    received_.client = &client_;
    client_.SetWriteCallback(&received_, &Receive);
    client_.SetConnectTimeoutMs(3000);
    client_.SetTimeoutMs(20000);
  }

  // Fetches while capturing the log; returns Fetch's answer.
  bool FetchLogged(const std::string& url) {
    StderrCapture capture;
    bool fetched = client_.Fetch(url);
    log_ = capture.Stop();
    return fetched;
  }

  HttpChunkClient client_;
  Received received_;
  std::string log_;
};

// Scripts a reply whose chunks have the sizes in split, the last size repeating until the body is
// used up; gap_ms is the pause between chunks.
Json::Value ChunkedBody(const std::string& body, const std::vector<int>& split, int gap_ms) {
  Json::Value reply;
  reply["body_text"] = body;
  for (int size : split) reply["split"].append(size);
  reply["gap_ms"] = gap_ms;
  return reply;
}

TEST_F(HttpChunkClientFetchTest, DeliversAChunkedBodyPieceByPieceAndSendsTheRequestAsBuilt) {
  Json::Value responses;
  responses.append(ChunkedBody("abcdefghijklmnopqrstuvwxyz", {1, 3, 7}, 30));
  ChunkedHttpPeer peer(responses);
  ASSERT_TRUE(peer.ok()) << peer.error();
  // The URL carries the peer's address and this header another host, so the test can tell that the
  // given value replaced libcurl's own Host header and was not sent beside it.
  client_.AddHeader("Host", "tts.example");
  client_.AddHeader("X-Trace", "t 1");

  // BuildUrl sorts the two pairs, so language precedes speed in the target below; the text is
  // appended by hand and stays last.
  const std::string url = HttpChunkClient::BuildUrl("http", peer.HostPort(), "/api/streaming",
                                                    {{"speed", "1.15"}, {"language", "a b"}}) +
                          "&text=" + "hi";
  ASSERT_TRUE(FetchLogged(url)) << log_;

  EXPECT_EQ("abcdefghijklmnopqrstuvwxyz", received_.body);
  // A lower bound and not exactly 6, since pieces that arrive together may be handed over in one
  // call.
  EXPECT_GE(received_.calls, 4);  // 1 + 3 + 7 + 7 + 7 + 1 bytes, with pauses between them
  EXPECT_EQ(200, client_.GetResponseCode());
  for (int status : received_.status_seen) EXPECT_EQ(200, status);

  SeenRequest request;
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ("GET", request.method);
  EXPECT_EQ("/api/streaming?&language=a+b&speed=1.15&text=hi", request.target);
  EXPECT_EQ("tts.example", request.Header("Host"));
  EXPECT_EQ(1, request.HeaderCount("Host"));
  EXPECT_EQ("t 1", request.Header("X-Trace"));
  EXPECT_NE(std::string::npos, log_.find("@@@@@ fetch url: " + url)) << log_;
}

// The short count makes libcurl report a write error, which Fetch takes as the caller's wish: it
// returns true and logs no error. The body stays empty because Receive returns before it appends.
TEST_F(HttpChunkClientFetchTest, AWriteFunctionThatStopsTheTransferStillCountsAsFetched) {
  Json::Value responses;
  responses.append(ChunkedBody("0123456789", {2}, 20));
  ChunkedHttpPeer peer(responses);
  ASSERT_TRUE(peer.ok()) << peer.error();
  received_.stop_at_call = 1;

  EXPECT_TRUE(FetchLogged(peer.Url("/stop")));
  EXPECT_EQ(1, received_.calls);
  EXPECT_EQ("", received_.body);
  EXPECT_EQ(200, client_.GetResponseCode());
  EXPECT_EQ(std::string::npos, log_.find("Perform url error")) << log_;
}

// An HTTP error is still a completed transfer: Fetch returns true, and the caller has to look at
// the response code. The 500 reply has no match entry, so it answers the request that /missing
// does not claim.
TEST_F(HttpChunkClientFetchTest, ReportsErrorStatusesWithTheirCodeAndBody) {
  Json::Value responses;
  Json::Value missing = TextReply(404, "no such voice\n");
  missing["match"] = "/missing";
  responses.append(missing);
  responses.append(TextReply(500, "server broke\n"));
  ChunkedHttpPeer peer(responses);
  ASSERT_TRUE(peer.ok()) << peer.error();

  EXPECT_TRUE(FetchLogged(peer.Url("/missing")));
  EXPECT_EQ(404, client_.GetResponseCode());
  EXPECT_EQ("no such voice\n", received_.body);
  ASSERT_FALSE(received_.status_seen.empty());
  // The status must be known with the first piece, so that a write function can tell an error page
  // from data.
  EXPECT_EQ(404, received_.status_seen.front());

  // Receive appends, so without this the 500 page would follow the 404 text.
  received_.body.clear();
  EXPECT_TRUE(FetchLogged(peer.Url("/other")));
  EXPECT_EQ(500, client_.GetResponseCode());
  EXPECT_EQ("server broke\n", received_.body);
}

// The key must be absent from the log and still reach the server, so the same URL is checked
// shortened in log_ and in full in the peer's request.
TEST_F(HttpChunkClientFetchTest, LogsTheUrlWithoutTheAppKey) {
  Json::Value responses;
  responses.append(TextReply(200, "ok"));
  ChunkedHttpPeer peer(responses);
  ASSERT_TRUE(peer.ok()) << peer.error();

  ASSERT_TRUE(FetchLogged(peer.Url("/api/streaming?&appkey=S3CRET-K3Y&product=dovrel")));
  EXPECT_EQ(std::string::npos, log_.find("S3CRET-K3Y")) << log_;
  EXPECT_NE(std::string::npos, log_.find("appkey=&product=dovrel")) << log_;
  SeenRequest request;
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ("/api/streaming?&appkey=S3CRET-K3Y&product=dovrel", request.target);
}

// Error 7 is CURLE_COULDNT_CONNECT. With no reply at all, the write function is not called and the
// response code stays 0.
TEST_F(HttpChunkClientFetchTest, AClosedPortFailsWithLibcurlsCode) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(tarvel::testing::ClosedLoopbackPort()) + "/x";
  EXPECT_FALSE(FetchLogged(url));
  EXPECT_NE(std::string::npos, log_.find("[rux.OnlineTts] Perform url error (7): ")) << log_;
  EXPECT_EQ(0, received_.calls);
  EXPECT_EQ(0, client_.GetResponseCode());
}

struct BrokenReplyCase {
  const char* name;
  const char* field;  // the script field that breaks the reply
  // The number of body bytes sent before the break; the hold row does not use it.
  int value;
  int curl_code;
  const char* ending;
};

// The whole-transfer time-out ends a stalled reply and a held one; a close
// in the middle of a chunk is a partial transfer.
TEST_F(HttpChunkClientFetchTest, StallsTimeOutAndACloseMidBodyFails) {
  const std::vector<BrokenReplyCase> cases = {
      {"stall mid-body", "stall_after", 5, CURLE_OPERATION_TIMEDOUT, "stalled"},
      {"no status line", "hold", 1, CURLE_OPERATION_TIMEDOUT, "client gone while held"},
      {"close mid-chunk", "close_after", 5, CURLE_PARTIAL_FILE, "closed"},
  };
  for (const BrokenReplyCase& c : cases) {
    // The first chunk has 8 bytes, so a break after 5 falls inside it, with 01234 already
    // delivered.
    Json::Value reply = ChunkedBody("0123456789", {8}, 0);
    if (std::string(c.field) == "hold") {
      reply["hold"] = true;
    } else {
      reply[c.field] = c.value;
    }
    Json::Value responses;
    responses.append(reply);
    ChunkedHttpPeer peer(responses);
    ASSERT_TRUE(peer.ok()) << peer.error();
    // Replaces the fixture's 20 seconds, so that the stalled and held replies end soon.
    client_.SetTimeoutMs(400);
    received_.body.clear();

    EXPECT_FALSE(FetchLogged(peer.Url("/broken"))) << c.name;
    EXPECT_NE(std::string::npos,
              log_.find("Perform url error (" + std::to_string(c.curl_code) + "): "))
        << c.name << ": " << log_;
    // The std::string makes this a comparison of characters; two plain pointers would compare
    // addresses.
    EXPECT_EQ(c.field == std::string("hold") ? "" : "01234", received_.body) << c.name;
    ServedReply served;
    ASSERT_TRUE(peer.NextServed(&served)) << c.name;
    EXPECT_EQ(c.ending, served.ending) << c.name;
  }
}

struct BindCase {
  const char* name;
  std::string interface_name;
  std::string source_ip;
  bool fetched;
  std::string client_address;
};

TEST_F(HttpChunkClientFetchTest, BindsToTheInterfaceOrTheSourceAddressWhichWins) {
  Json::Value responses;
  responses.append(TextReply(200, "ok"));
  ChunkedHttpPeer peer(responses);
  ASSERT_TRUE(peer.ok()) << peer.error();
  const std::vector<BindCase> cases = {
      {"address", "", "127.0.0.2", true, "127.0.0.2"},
      {"address wins over interface", "nosuchif0", "127.0.0.3", true, "127.0.0.3"},
      {"interface", "lo", "", true, "127.0.0.1"},
      {"unknown interface", "nosuchif0", "", false, ""},
  };
  for (const BindCase& c : cases) {
    // A new client for each row keeps one row's binding out of the next.
    HttpChunkClient client;
    Received received;
    received.client = &client;
    client.SetWriteCallback(&received, &Receive);
    client.SetBind(c.interface_name, c.source_ip);
    StderrCapture capture;
    const bool fetched = client.Fetch(peer.Url("/bind"));
    const std::string log = capture.Stop();
    EXPECT_EQ(c.fetched, fetched) << c.name << ": " << log;
    if (!c.fetched) {
      // Error 45 is CURLE_INTERFACE_FAILED. Binding fails before a connection is made, so there is
      // no request to take from the peer and the row ends here.
      EXPECT_NE(std::string::npos, log.find("Perform url error (45): ")) << c.name << ": " << log;
      continue;
    }
    SeenRequest request;
    ASSERT_TRUE(peer.NextRequest(&request)) << c.name;
    EXPECT_EQ(c.client_address, request.client_address) << c.name;
  }
}

TEST_F(HttpChunkClientFetchTest, ResetDropsTheExtraHeadersAndKeepsFetching) {
  Json::Value responses;
  responses.append(TextReply(200, "ok"));
  ChunkedHttpPeer peer(responses);
  ASSERT_TRUE(peer.ok()) << peer.error();
  client_.AddHeader("X-Before", "1");
  ASSERT_TRUE(FetchLogged(peer.Url("/one")));

  client_.Reset();
  // Registered again after the reset so that the second body also lands in received_; nothing
  // clears it in between, hence okok.
  client_.SetWriteCallback(&received_, &Receive);
  ASSERT_TRUE(FetchLogged(peer.Url("/two")));
  EXPECT_EQ("okok", received_.body);

  SeenRequest first, second;
  ASSERT_TRUE(peer.NextRequest(&first));
  ASSERT_TRUE(peer.NextRequest(&second));
  EXPECT_EQ("1", first.Header("X-Before"));
  EXPECT_EQ(0, second.HeaderCount("X-Before"));
}

// Has the signature of libcurl's transfer-info callback, where a nonzero result aborts the
// transfer. It counts its calls through user_data.
int StopAtOnce(void* user_data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  ++*static_cast<int*>(user_data);
  return 1;
}

// The peer holds its reply, so the write function cannot be what stops this transfer. Fetch treats
// the abort from StopAtOnce like a stop by the write function.
TEST_F(HttpChunkClientFetchTest, AProgressFunctionThatStopsAWaitingTransferCountsAsFetched) {
  Json::Value held = TextReply(200, "late");
  held["hold"] = true;
  Json::Value responses;
  responses.append(held);
  ChunkedHttpPeer peer(responses);
  ASSERT_TRUE(peer.ok()) << peer.error();
  int progress_calls = 0;
  client_.SetProgressCallback(&progress_calls, &StopAtOnce);

  EXPECT_TRUE(FetchLogged(peer.Url("/held")));
  EXPECT_EQ(1, progress_calls);
  EXPECT_EQ(0, received_.calls);
  EXPECT_EQ(std::string::npos, log_.find("Perform url error")) << log_;
}

// The buffer's text is used when there is one; an empty buffer falls back to libcurl's fixed text
// for the code.
TEST(HttpChunkClientErrorTextTest, PrefersTheErrorBuffer) {
  EXPECT_EQ("from buffer", HttpChunkClient::ErrorText(CURLE_COULDNT_CONNECT, "from buffer"));
  EXPECT_EQ(curl_easy_strerror(CURLE_COULDNT_CONNECT),
            HttpChunkClient::ErrorText(CURLE_COULDNT_CONNECT, ""));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
