// The wire side of OnlineRecognizerBase: the connection, the start message,
// audio frames, the end and cancel signals, and the server's messages.

#include <cstring>

#include "common/tarvel/base/gunzip.h"
#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_printf.h"
#include "common/tarvel/base/string_split.h"
#include "common/tarvel/base/time_util.h"
#include "common/tarvel/base/uuid.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/dir_entries_keys.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"
#include "sdk/rux/framework/setting_reads.h"
#include "sdk/rux/services/context_manager/context_manager.h"
#include "sdk/rux/services/network_manager/network_manager_component.h"
#include "sdk/rux/services/online_asr/online_recognizer_base.h"
#include "sdk/rux/services/online_asr/recognition_text.h"
#include "sdk/rux/utils/coord_trans.h"
#include "sdk/rux/utils/json_text.h"
#include "sdk/rux/utils/local_time.h"
#include "sdk/rux/utils/log_tag.h"
#include "sdk/rux/utils/spl.h"

namespace tarvel {
namespace rux {

namespace {

// In seconds, unlike the millisecond waits of the class. At 10 s it outlasts the 3000 ms of
// kStartWaitMs.
constexpr uint16_t kConnectTimeoutSeconds = 10;
// Tells the server which build of the SDK is talking.
const char kWatchModel[] = "quenlo6-linux";
// Shared by the line that sets the member and the one that strips it from the logged copy, so that
// the two cannot drift apart.
const char kAppKeyMember[] = "appkey";

// A mode outside the enum falls through to "general" too.
const char* SceneName(int mode) {
  switch (mode) {
    case kOnlineAsrKeywords:
      return "keywords";
    case kOnlineAsrContact:
      return "contact_only";
  }
  return "general";
}

}  // namespace

// The live branch uses network_ unchecked: InitWebSocket gets here only with a non-empty address,
// which it can have only from a non-null network_. A simulated client ignores the URL, but that
// lookup must have succeeded for it as well.
IWsClient* OnlineRecognizerBase::CreateWsClient(const std::string& url, const std::string& host,
                                                WsEventCallback callback, void* user_data) {
  if (mock_enabled_) return new WsClientMock(callback, user_data, mock_mode_);
  WsClientLite* client = new WsClientLite(url, host, callback, user_data, kConnectTimeoutSeconds);
  std::string bind_interface, bind_ip;
  network_->GetBind(host, &bind_interface, &bind_ip);
  client->SetBind(bind_interface, bind_ip);
  return client;
}

// Returns 0 once connected and -1 when the session was ended meanwhile, the lookup failed or the
// connect failed. Of these only the failed lookup is signalled here to a waiting START.
int OnlineRecognizerBase::InitWebSocket() {
  const int64_t start_ms = GetTimeInMs();
  // The lookup may take the name service's whole time-out: no session lock
  // is held across it, nor across the connect below.
  const std::string host = StringSetting(Settings(), TARVEL_RUX_SERVER_URL);
  std::string port;
  const std::string ip = network_ == nullptr ? std::string() : network_->GetIp(host, &port);
  std::string url;
  if (ip.empty()) {
    LOG(ERROR) << "Failed to get ip address for host: " << host;
  } else {
    // Without a port the URL has no colon and the ws default applies. Nothing is put before the
    // path, so GetUriPath() must begin with a slash.
    url = port.empty()
              ? StringPrintf("ws://%s%s", ip.c_str(), GetUriPath().c_str())
              : StringPrintf("ws://%s:%s%s", ip.c_str(), port.c_str(), GetUriPath().c_str());
  }
  IWsClient* client;
  {
    RecMutexLock lock(&session_mutex_);
    // Feeds still sending through the previous client finish first; they
    // need nothing of this thread.
    while (feeds_in_flight_ > 0) feeds_done_.Wait(&session_mutex_);
    // The state is checked only now because a cancel can come during the lookup, and also during
    // the wait above, which lets go of the mutex.
    if (state_ != kStarting) {
      LOG(INFO) << "Cancel connect";
      return -1;
    }
    if (ip.empty()) {
      LOG(INFO) << "DnsClient failed to GetIp so just cancel connect";
      connect_abandoned_ = true;
      session_cond_.Broadcast();
      return -1;
    }
    // This is where tickets' raw client pointers would go stale. With the mutex held and no feed
    // in flight, no ticket still refers to the old client.
    delete client_;
    client_ = CreateWsClient(url, host, &OnlineRecognizerBase::WebSocketEvent, this);
    // client_ may be read only under the session mutex, and Connect() below runs without it, hence
    // the local copy.
    client = client_;
  }
  // A session that ends from here on ends this client, which gives up the
  // connect or closes the connection at once.
  if (!client->Connect()) {
    LOG(ERROR) << "Failed to connect server.";
    return -1;
  }
  LOG(INFO) << "InitWebSocket() takes " << GetTimeInMs() - start_ms << " ms";
  return 0;
}

// Fits the void callback type that the client expects; the event's return code goes no further.
void OnlineRecognizerBase::WebSocketEvent(void* user_data, lws_callback_reasons reason,
                                          const void* data, uint64_t length) {
  OnWebSocketEvent(user_data, reason, data, length);
}

// user_data is the `this` that InitWebSocket handed to the client. Each case that touches the
// session takes the mutex itself, as the client calls in without it.
int OnlineRecognizerBase::OnWebSocketEvent(void* user_data, int reason, const void* data,
                                           uint64_t length) {
  if (user_data == nullptr) {
    LOG(ERROR) << "Invalid user data.";
    return -1;
  }
  OnlineRecognizerBase* self = static_cast<OnlineRecognizerBase*>(user_data);
  switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
      LOG(ERROR) << "[rux.OnlineASRVS:" << self << "] "
                 << " Connect with server error.";
      RecMutexLock lock(&self->session_mutex_);
      self->Terminate(TARVEL_RUX_ERR_SERVER_ERROR);
      break;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
      RecMutexLock lock(&self->session_mutex_);
      // A session that ended while the connect was under way is no longer in kStarting, and sends
      // no start message.
      if (self->state_ != kStarting) return -1;
      // The state moves first, since OnMessage drops messages in kStarting and takes
      // "server_ready" only in kConnected.
      self->ChangeState(kConnected);
      self->SendStartSignal();
      break;
    }
    case LWS_CALLBACK_CLOSED: {
      RecMutexLock lock(&self->session_mutex_);
      // A plain close ends the session with success, unlike a connection error.
      self->Terminate(TARVEL_RUX_SUCCESS);
      break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE:
      self->OnMessage(data, length);
      break;
    default:
      break;
  }
  return 0;
}

// Returns the message to send and puts the same JSON without the app key into *logged. Settings
// are read at the time of the call, so a later change does not reach the server in this session.
std::string OnlineRecognizerBase::BuildStartMessage(std::string* logged) {
  const InfoSet* settings = Settings();
  Json::Value start(Json::objectValue);
  start["signal"] = "start";
  start["Accept-Encoding"] = "gzip";
  // Must agree with what SendInTurn produces: 640 bytes of 16-bit PCM are 320 samples, or 20 ms at
  // 16 kHz, and wideband Speex at quality 8 makes 70 bytes of them, which is kFrameSpeexBytes.
  start["Content-Type"] = "audio/x-speex-by-frame-wb;codec=pcm;bit=16;rate=16000;quality=8";
  start[kAppKeyMember] = StringSetting(settings, TARVEL_RUX_APP_KEY);
  start["user_id"] = StringSetting(settings, TARVEL_RUX_USER_ID);
  start["device_id"] = StringSetting(settings, TARVEL_RUX_DEVICE_ID);
  start["user_info_id"] = StringSetting(settings, TARVEL_RUX_USER_INFO_ID);
  start["msg_id"] = CreateUuid();
  start["output_format"] = "lite";
  start["timezone"] = "Asia/Shanghai";
  start["device_address"] = StringSetting(settings, TARVEL_RUX_LOCATION);
  start["sdk_version"] = StringSetting(settings, TARVEL_RUX_ONLINE_VERSION);
  start["device_type"] = "vehicle";
  start["device_version"] = "1.0";
  start["watch_model"] = kWatchModel;
  start["partial_result"] = IsPartialEnabled() ? "enable" : "disable";
  start["silence_detection"] = "enable";
  start["end_silence"] = GetEndSilence();
  start["start_silence"] = GetStartSilence();
  const std::string asr_uri = StringSetting(settings, TARVEL_RUX_ONLINE_ASR_URI);
  // The nested object comes into being only through this assignment, so an empty setting leaves
  // user_define_url out altogether.
  if (!asr_uri.empty()) start["user_define_url"]["asr_uri"] = asr_uri;
  // The initial -1, and 0 as well, leave the member out.
  if (vad_energy_threshold_ > 0) {
    start["energy_threshold"] = vad_energy_threshold_;
    LOG(ERROR) << "vad_energy_threshold is :" << vad_energy_threshold_ << "\n";
  }
  const KeywordChoice choice = StartKeywords();
  // Keyword mode with both sets empty still sends keyword_detect and the scene "keywords" below,
  // just without a query_context.
  if (choice.mode == kOnlineAsrKeywords && (!choice.perfect.empty() || !choice.partial.empty())) {
    std::set<std::string> keywords;
    MergeKeywords(choice.perfect, choice.partial, &keywords);
    start["query_context"] = JoinStringSet(keywords, ",");
  }
  Json::Value context;
  if (context_manager_ != nullptr) context_manager_->GetContext(&context);
  // isObject() has to come first, because isMember() may not be called on a value such as a string
  // or an array. Without the member a JSON null is sent as qa_control_param.
  const Json::Value qa_control = context.isObject() && context.isMember("qa_control_param")
                                     ? context["qa_control_param"]
                                     : Json::Value();
  start["qa_control_param"] = qa_control;
  // empty() holds for null and for arrays and objects without elements; a scalar of whatever value
  // counts as present and sets ignore_context.
  if (qa_control.isObject() && qa_control.isMember("online_reset") &&
      !qa_control["online_reset"].empty()) {
    start["ignore_context"] = true;
  }
  if (context.isObject() && context.isMember("hu_token")) start["hu_token"] = context["hu_token"];
  if (choice.mode == kOnlineAsrKeywords) start["keyword_detect"] = true;
  start["scene"] = SceneName(choice.mode);

  Json::Value without_key = start;
  without_key.removeMember(kAppKeyMember);
  *logged = JsonToString(without_key);
  return JsonToString(start);
}

// The initializer follows the field order of KeywordChoice. Both sets have the same type, so
// swapping them would compile and exchange partial and perfect keywords.
OnlineRecognizerBase::KeywordChoice OnlineRecognizerBase::StartKeywords() const {
  if (stopped_keywords_kept_) return stopped_keywords_;
  return {partial_keywords_, perfect_keywords_, mode_};
}

void OnlineRecognizerBase::SendStartSignal() {
  std::string logged;
  const std::string message = BuildStartMessage(&logged);
  LOG(INFO) << "send start signal: " << logged << MakeLogTag({2});
  if (client_ != nullptr) client_->Send(IWsClient::kText, message.data(), message.size());
}

void OnlineRecognizerBase::SendEndSignal() {
  SendSignalOnce("end", flag_speech_end_signal, &end_sent_);
}

void OnlineRecognizerBase::SendCancelSignal() {
  SendSignalOnce("cancel", flag_speech_cancel_signal, &cancel_sent_);
}

// *sent is set only after a send, so a call made while there is no client does not use up the
// session's one signal.
void OnlineRecognizerBase::SendSignalOnce(const char* name, const std::string& signal, bool* sent) {
  if (client_ == nullptr || *sent) return;
  LOG(INFO) << "send " << name << " signal: " << signal << MakeLogTag({2});
  client_->Send(IWsClient::kText, signal.data(), signal.size());
  *sent = true;
}

// Audio takes one of three ways: with the server ready it is sent, while connecting it is cached,
// and in other states it is dropped. The loop goes round again when the state may have changed
// between the two locked sections.
void OnlineRecognizerBase::FeedAudio(const uint8_t* bytes, uint64_t length) {
  std::string cached;
  FeedTicket ticket;
  for (;;) {
    {
      RecMutexLock lock(&session_mutex_);
      if (state_ == kServerReady) {
        // The held audio stays held until the ticket is taken: a STOP from a
        // volume callback still sends it before the end signal.
        if (!pre_ready_cache_.IsEmpty()) {
          // Only a copy is taken here. The held audio gets a volume record of its own, before the
          // one for the new bytes.
          const std::string held = pre_ready_cache_.PeekAll();
          if (!NotifyVolume(reinterpret_cast<const uint8_t*>(held.data()), held.size())) return;
        }
        if (!NotifyVolume(bytes, length)) return;
        // Checked and read afresh instead of reusing `held`: a feed made from inside the volume
        // callback may already have sent the cache.
        if (!pre_ready_cache_.IsEmpty()) {
          cached = pre_ready_cache_.ReadAll();
          LOG(INFO) << "Send cache audio data: " << cached.size();
        }
        received_audio_bytes_ += static_cast<int32_t>(cached.size() + length);
        // Taken under the same lock as the cache read, so the ticket order is the audio order, and
        // a STOP that follows sees this feed in flight.
        ticket = TakeFeedTicket();
        break;
      }
      // After a STOP the session takes no more audio.
      if (!IsCaching() || stop_pending_) return;
    }
    // The caching path holds the parameter mutex as well. It never waits for
    // the session mutex with it held: a callback holding the session mutex
    // may be waiting in SET_PARAM for the parameter mutex.
    MutexLock param_lock(&param_mutex_);
    // On failure `continue` also releases the parameter mutex, and the next round waits for the
    // session mutex with nothing else held.
    if (!session_mutex_.TryLock()) continue;
    // The state may have moved since the first check. If the server became ready, the next round
    // sends the bytes; if the session ended, it returns.
    const bool cached_now = IsCaching();
    if (cached_now && !stop_pending_) pre_ready_cache_.Write(bytes, length);
    session_mutex_.Unlock();
    if (cached_now) return;
  }
  // No mutex is held here. The count of feeds in flight keeps ticket.client alive, because
  // InitWebSocket waits for it to reach zero before deleting.
  SendInTurn(ticket, cached, bytes, length);
  RecMutexLock lock(&session_mutex_);
  EndFeedTicket();
}

bool OnlineRecognizerBase::IsCaching() const { return state_ == kStarting || state_ == kConnected; }

// The callback runs on this thread with the recursive session mutex held, so a command it calls
// can change state_ before Notify returns; comparing with the earlier state detects that.
bool OnlineRecognizerBase::NotifyVolume(const uint8_t* bytes, uint64_t length) {
  if (!IsVolumeEnabled()) return true;
  const int state = state_;
  Notify(TARVEL_RUX_CB_VOLUME, FloatToString(ComputeSoundLevel(bytes, 0, length)), true);
  // The host stopped or cancelled from the volume callback: no audio follows
  // the end.
  return state_ == state;
}

// Numbers start at 0, as feed_turn_ does. Each ticket must go through SendInTurn and then
// EndFeedTicket: a skipped turn blocks all later feeds, and a missed end blocks the next
// connection.
OnlineRecognizerBase::FeedTicket OnlineRecognizerBase::TakeFeedTicket() {
  FeedTicket ticket;
  ticket.number = feed_tickets_++;
  ticket.client = client_;
  // The flag passes to the first feed after a session's end, which clears the leftover PCM in its
  // turn under the feed mutex that guards it.
  ticket.drop_pending = drop_pending_pcm_;
  drop_pending_pcm_ = false;
  ++feeds_in_flight_;
  return ticket;
}

// With 100 bytes pending and 1300 new ones, the 1400 bytes give two frames (1280 bytes) and leave
// 120 for the next feed.
void OnlineRecognizerBase::SendInTurn(const FeedTicket& ticket, const std::string& cached,
                                      const uint8_t* bytes, uint64_t length) {
  MutexLock lock(&feed_mutex_);
  // The feeds ahead need neither the session mutex nor this thread.
  while (feed_turn_ != ticket.number) feed_turn_changed_.Wait(&feed_mutex_);
  // Must precede the appends, or this session's own audio would be thrown away with the old.
  if (ticket.drop_pending) pending_pcm_.clear();
  pending_pcm_.append(cached);
  if (length > 0) pending_pcm_.append(reinterpret_cast<const char*>(bytes), length);
  char frame[kFrameSpeexBytes];
  int16_t pcm[kFramePcmBytes / 2];
  size_t position = 0;
  while (pending_pcm_.size() - position >= kFramePcmBytes) {
    std::memcpy(pcm, pending_pcm_.data() + position, kFramePcmBytes);
    const int encoded = encoder_.Encode(pcm, frame, kFrameSpeexBytes);
    // A frame that fails to encode, or has no client, is skipped; its PCM is consumed all the
    // same, so the loop moves on.
    if (encoded > 0 && ticket.client != nullptr) {
      ticket.client->Send(IWsClient::kBinary, frame, encoded);
    }
    position += kFramePcmBytes;
  }
  pending_pcm_.erase(0, position);
  ++feed_turn_;
  // Broadcast, since each waiter waits for its own number and waking a single one might pick the
  // wrong feed.
  feed_turn_changed_.Broadcast();
}

// The end signal goes out under the same hold of the session mutex, so a connection setup woken by
// the broadcast cannot replace the client before it is sent.
void OnlineRecognizerBase::EndFeedTicket() {
  if (--feeds_in_flight_ > 0) return;
  feeds_done_.Broadcast();
  if (end_after_feeds_) {
    end_after_feeds_ = false;
    SendEndSignal();
  }
}

// Waits for its turn with the session mutex held. That cannot deadlock, because feeds ahead need
// only the feed mutex to finish their turn.
void OnlineRecognizerBase::SendCachedAudio() {
  if (pre_ready_cache_.IsEmpty()) return;
  const std::string cached = pre_ready_cache_.ReadAll();
  LOG(INFO) << "Send cache audio data: " << cached.size();
  received_audio_bytes_ += static_cast<int32_t>(cached.size());
  const FeedTicket ticket = TakeFeedTicket();
  SendInTurn(ticket, cached, nullptr, 0);
  EndFeedTicket();
}

void OnlineRecognizerBase::OnMessage(const void* data, uint64_t length) {
  const std::string text(static_cast<const char*>(data), length);
  RecMutexLock lock(&session_mutex_);
  // kStopping is let through on purpose: the results arrive after the end signal.
  if (state_ == kInit || state_ == kStarting || state_ == kUninit) {
    LOG(WARNING) << "Ignore message:" << text << " In state:" << StateName(state_);
    return;
  }
  // The message after "onebox_header" is the payload itself, not a typed JSON message. The flag is
  // cleared first, so a corrupt payload cannot make the following message count as a result.
  if (result_next_) {
    result_next_ = false;
    std::string result;
    // The simulated client delivers its result as plain text, not gzipped.
    if (mock_enabled_) {
      result = text;
    } else if (GunzipString(text, &result, kMaxResultBytes) < 0) {
      // Corrupt, or beyond any dialogue result: the session has no result.
      LOG(ERROR) << "Invalid gzipped query result.";
      Terminate(TARVEL_RUX_ERR_SERVER_ERROR);
      return;
    }
    // Only stored here; the host hears of it when the session ends.
    result_text_ = result;
    LOG(ERROR) << LocalTimeString() << " got Query result!";
    LOG(INFO) << "Query result: " << result_text_ << MakeLogTag({2});
    return;
  }
  LOG(INFO) << "Message: " << text << MakeLogTag({2});
  const std::string type = GetJsonStringField(text, "type");
  if (type == "server_ready") {
    // A repeated "server_ready", or one after the session began to stop, changes nothing.
    if (state_ == kConnected) {
      ChangeState(kServerReady);
      // No host thread feeds now to carry a volume record for the cache.
      if (stop_pending_) StopSending();
    }
  } else if (type == "speech_end") {
    std::string content = GetJsonStringField(text, "content");
    speech_end_time_ms_ = GetTimeInMs();
    LOG(ERROR) << LocalTimeString() << "  Final result :" << content;
    LOG(INFO) << "Final result " << content << ", Receive audio size:" << received_audio_bytes_
              << ", Finish decoding time:"
              << (silence_time_ms_ > 0 ? speech_end_time_ms_ - silence_time_ms_ : 0) << "ms"
              << MakeLogTag({0, 1});
    if (context_manager_ != nullptr) {
      // The context gets the text as the server sent it, before any normalizing for the host.
      context_manager_->UpdateContext(GetServiceName(), "asrOutput", Json::Value(content));
    }
    if (content.empty()) {
      Terminate(TARVEL_RUX_ERR_NO_SPEECH);
    } else if (content.find("GARBAGE") != std::string::npos) {
      LOG(INFO) << "Find GARBAGE in asr result, mark it as empty";
      // Unlike empty content, this only queues an error; the session is not ended here and can
      // still receive further messages.
      NotifyError(TARVEL_RUX_ERR_GARBAGE, false);
    } else {
      // Going by the code, raw_final_ set means that the text is normalized, and unset that it
      // passes unchanged.
      if (raw_final_) NormalizeAsrResult(&content);
      Notify(TARVEL_RUX_CB_FINAL_TRANSCRIPT, content, true);
    }
  } else if (type == "onebox_header") {
    result_next_ = true;
  } else if (type == "result_end") {
    Terminate(TARVEL_RUX_SUCCESS);
  } else if (type == "server_error") {
    Terminate(TARVEL_RUX_ERR_SERVER_ERROR);
  } else if (type == "silence") {
    silence_time_ms_ = GetTimeInMs();
    lock.Unlock();
    {
      RecMutexLock callback_lock(&callback_mutex_);
      // Posted before the notification below, so on the serial queue the stop runs ahead of the
      // host's remote-silence callback.
      if (callback_task_ != nullptr) callback_task_->Post([this] { Stop(); });
    }
    Notify(TARVEL_RUX_CB_REMOTE_SILENCE, "", false);
  } else if (type == "partial_result") {
    // Delivered with the session mutex held, as the final transcript is: a
    // command the host calls from the callback takes it, and must not wait
    // for it behind the callback mutex.
    std::string content = GetJsonStringField(text, "content");
    LOG(INFO) << "partial: " << content << MakeLogTag({0});
    // Checked again although the start message already told the server, as the setting may have
    // changed since.
    if (IsPartialEnabled()) {
      if (raw_partial_) RemoveTags(&content);
      Notify(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT, content, true);
    }
  }
}

// Text that is not a JSON object skips the status check and the context update but still goes on
// to the result callback. A status of "empty" gives the host a no-speech error in place of a
// result.
void OnlineRecognizerBase::ProcessResult(const std::string& result) {
  Json::Value root;
  const bool is_object = ParseJsonText(result, &root) && root.isObject();
  if (is_object && root.isMember("status") && root["status"].isString() &&
      root["status"].asString() == "empty") {
    NotifyError(TARVEL_RUX_ERR_NO_SPEECH, false);
    return;
  }
  if (is_object && context_manager_ != nullptr) {
    // A result without a domain passes null, rather than leaving the update out.
    context_manager_->UpdateContext(GetServiceName(), "dmDomain",
                                    root.isMember("domain") ? root["domain"] : Json::Value());
  }
  const std::string out_coord_sys = StringSetting(Settings(), TARVEL_RUX_OUT_COORD_SYS);
  LOG(INFO) << "Out coordinates system: " << out_coord_sys;
  if (out_coord_sys != CoordSysName(kCoordSysBd09)) {
    const std::string fields_path =
        StringSetting(Settings(), TARVEL_RUX_LOCATION_PATH) + "cst_fields";
    std::string converted;
    TransformCoordinates(CoordSysFromName(out_coord_sys), result, &converted, fields_path);
  }
  Notify(TARVEL_RUX_CB_RESULT, result, false);
}

}  // namespace rux
}  // namespace tarvel
