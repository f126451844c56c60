#include "sdk/rux/services/online_tts/online_tts.h"

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "common/tarvel/base/hex_text.h"
#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/mutex.h"
#include "common/tarvel/base/string_number.h"
#include "common/tarvel/base/string_util.h"
#include "common/tarvel/base/url_escape.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/param_utils.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"
#include "sdk/rux/framework/setting_reads.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "sdk/rux/services/network_manager/network_manager_component.h"
#include "sdk/rux/services/online_tts/http_chunk_client.h"
#include "sdk/rux/utils/local_time.h"

namespace tarvel {
namespace rux {

namespace {

#define TTSLOG(severity) LOG(severity) << "[rux.OnlineTts] "

const char kMandarin[] = "Mandarin";
const char kEnglish[] = "English";
const char kCantonese[] = "Cantonese";
const char kDefaultSpeed[] = "1.15";
const uint32_t kConnectTimeoutMs = 3000;
const uint32_t kTransferTimeoutMs = 10000;
const long kHttpOk = 200;
// Decoded frames go to the PCM FIFO the first at once, then at most this
// many at a time and at the end of every chunk, each hand-over with one wake
// of a waiting READ.
const size_t kFramesPerHandOver = 16;

std::atomic<uint32_t> transfer_timeout_ms_for_testing{0};

uint32_t TransferTimeoutMs() {
  // Read once, so that the value tested and the value returned are the same; 0 selects the normal
  // limit.
  const uint32_t ms = transfer_timeout_ms_for_testing;
  return ms != 0 ? ms : kTransferTimeoutMs;
}

const std::vector<std::string>& MandarinVoices() {
  static const std::vector<std::string> voices = {
      "mirel",        "pemra",        "vantre",        "kodet",        "yelva",
      "mirel_lpcnet", "pemra_lpcnet", "vantre_lpcnet", "kodet_lpcnet", "yelva_lpcnet"};
  return voices;
}

const std::vector<std::string>& EnglishVoices() {
  static const std::vector<std::string> voices = {"brisna", "brisna_lpcnet"};
  return voices;
}

// One READ at a time in the whole process. A READ waiting for its turn
// gives up when its own test says so; every STOP wakes the waiting READs to
// look again.
class ReadTurns {
 public:
  // Waits until no READ runs and takes the turn: true. False, without the
  // turn, once `gave_up` holds while another READ runs.
  bool Take(const std::function<bool()>& gave_up) {
    MutexLock lock(&mutex_);
    while (busy_) {
      if (gave_up()) return false;
      changed_.Wait(&mutex_);
    }
    busy_ = true;
    return true;
  }
  void Give() {
    MutexLock lock(&mutex_);
    busy_ = false;
    changed_.Broadcast();
  }
  void WakeWaiting() {
    MutexLock lock(&mutex_);
    changed_.Broadcast();
  }

 private:
  Mutex mutex_;
  Condition changed_;
  bool busy_ GUARDED_BY(mutex_) = false;
};

ReadTurns* Turns() {
  static ReadTurns* turns = new ReadTurns();
  return turns;
}

struct FetchEndHook {
  Mutex mutex;
  std::function<void()> hook GUARDED_BY(mutex);
};

FetchEndHook* TheFetchEndHook() {
  static FetchEndHook* hook = new FetchEndHook();
  return hook;
}

void RunFetchEndHook() {
  FetchEndHook* hook = TheFetchEndHook();
  std::function<void()> run;
  {
    MutexLock lock(&hook->mutex);
    run = hook->hook;
  }
  if (run) run();
}

}  // namespace

void SetTransferTimeoutMsForTesting(uint32_t ms) { transfer_timeout_ms_for_testing = ms; }

void SetFetchEndHookForTesting(std::function<void()> hook) {
  FetchEndHook* end_hook = TheFetchEndHook();
  MutexLock lock(&end_hook->mutex);
  end_hook->hook = std::move(hook);
}

OnlineTts::OnlineTts()
    : path_("/api/streaming"), language_(kMandarin), speed_(kDefaultSpeed), state_(kStopped) {
  // The map has to be filled before DefaultSpeaker looks into it on the next line.
  FillDefaultSpeakers();
  speaker_ = DefaultSpeaker(kMandarin);
}

OnlineTts::~OnlineTts() {
  // A service deleted without Deinit still lets its transfer end first.
  if (transfer_queue_ != nullptr) {
    Stop();
    transfer_queue_.reset();
  }
  // Released only after the task queue is gone, because SynthesisLoop uses network_ without a
  // lock.
  if (network_ != nullptr) NetworkManagerComponent::Release(network_);
}

// Prepares the service for a new user: acquires the network manager, creates the task queue and
// rebuilds the query from the settings and defaults. Settings that cannot be read are left out of
// the query.
bool OnlineTts::Init() {
  if (network_ == nullptr) network_ = NetworkManagerComponent::Acquire(GetOwner());
  transfer_queue_.reset(new SerialTaskQueue("rux.OnTts", 1));
  if (transfer_queue_ == nullptr) {
    TTSLOG(INFO) << "Init failed.";
    return false;
  }
  const InfoSet* settings = GetOwner() != nullptr ? GetOwner()->GetInfoSet() : nullptr;

  RecMutexLock lock(&queue_mutex_);
  // A pooled instance starts over: nothing of its former user's query stays.
  query_.clear();
  SetQueryParam("product", "dovrel");
  ReadStringSetting(settings, TARVEL_RUX_ONLINE_TTS_HOST, &host_);
  std::string text;
  if (ReadStringSetting(settings, TARVEL_RUX_APP_KEY, &text)) SetQueryParam("appkey", text);
  if (ReadStringSetting(settings, TARVEL_RUX_DEVICE_ID, &text)) SetQueryParam("device_id", text);

  Value use_speex;
  // Speex is the default; only a setting of boolean type can change it, and a value of another
  // type is ignored.
  use_speex_ = true;
  if (settings != nullptr && settings->Get(TARVEL_RUX_USE_SPEEX, &use_speex) &&
      use_speex.GetType() == Value::kBool) {
    use_speex_ = use_speex.AsBool();
  }
  if (use_speex_) {
    SetQueryParam("audio_type", "speex-wb-8");
    RecMutexLock state_lock(&state_mutex_);
    decoder_.reset(new SpeexCodec(SpeexCodec::kWideband, 8, true));
    // The frame sizes come from the decoder itself. TakeAudio uses them to cut the stream and to
    // size its PCM buffer, so they must be known before the first text is fed.
    speex_frame_bytes_ = decoder_->GetInputFrameSize();
    pcm_frame_samples_ = decoder_->GetOutputFrameSize();
  } else {
    SetQueryParam("audio_type", "pcm");
  }

  language_ = kMandarin;
  speaker_ = DefaultSpeaker(kMandarin);
  speed_ = kDefaultSpeed;
  SetQueryParam("language", kMandarin);
  // Both speaker entries are filled from the start; SetParam later replaces only the one that
  // belongs to the current language.
  SetQueryParam("mandarin_speaker", DefaultSpeaker(kMandarin));
  SetQueryParam("english_speaker", DefaultSpeaker(kEnglish));
  SetQueryParam("speed", kDefaultSpeed);
  return true;
}

bool OnlineTts::Deinit() {
  VLOG(1) << "CleanUp";
  // The order matters: Stop makes a running transfer give up, WaitIdle lets its task return, and
  // only then may decoder_ and network_ go, since the task uses both without holding a lock
  // throughout.
  Stop();
  if (transfer_queue_ != nullptr) {
    transfer_queue_->WaitIdle();
    transfer_queue_.reset();
  }
  ClearPostHooks();
  {
    RecMutexLock lock(&state_mutex_);
    decoder_.reset();
  }
  if (network_ != nullptr) NetworkManagerComponent::Release(network_);
  network_ = nullptr;
  return true;
}

// Dispatches on the intent and runs the command on the calling thread, so READ can block here.
// Branches that fail put an error code into the result; an intent that matches none returns the
// result just as MakeResult filled it.
Parameter OnlineTts::DoInvoke(const Parameter& request) {
  Parameter result;
  ParamUtils::MakeResult(request, &result);
  const std::string intent = request.GetIntent();
  if (intent == TARVEL_RUX_SET_PARAM) {
    SetParam(request, &result);
  } else if (intent == TARVEL_RUX_GET_SPEAKER) {
    // Nothing to report beyond success.
  } else if (intent == TARVEL_RUX_START) {
    Start();
  } else if (intent == TARVEL_RUX_FEED_TEXT) {
    FeedText(request, &result);
  } else if (intent == TARVEL_RUX_READ) {
    Read(request, &result);
  } else if (intent == TARVEL_RUX_STOP) {
    LOG(ERROR) << LocalTimeString() << "  tts finished";
    Stop();
  }
  return result;
}

// Applies language, speaker and speed in that order. The language comes first because it sets a
// default speaker, which an explicit speaker in the same request then replaces, and because the
// speaker is checked against the new language.
void OnlineTts::SetParam(const Parameter& request, Parameter* result) {
  {
    // This lock ends with its block, before queue_mutex_ is taken. Holding it longer would reverse
    // the order FeedText uses and could deadlock.
    RecMutexLock state_lock(&state_mutex_);
    if (state_ == kSynthesizing) {
      TTSLOG(INFO) << "Can not set parameters while synthesizing.";
      result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_BAD_STATE);
      return;
    }
  }
  RecMutexLock lock(&queue_mutex_);
  if (request.HasParam(TARVEL_RUX_LANGUAGE)) {
    const std::string language = request.GetParam(TARVEL_RUX_LANGUAGE).AsString();
    if (language == kCantonese) {
      speaker_ = DefaultSpeaker(kCantonese);
      // Cantonese is sent as "sub_lan" and treated as Mandarin elsewhere: its speaker is checked
      // against the Mandarin voices and stored under "mandarin_speaker". "language" and "sub_lan"
      // replace each other, so the query holds only one of them after a language change.
      language_ = kMandarin;
      SetQueryParam("sub_lan", "can");
      EraseQueryParam("language");
    } else if (IsValidLanguage(language)) {
      speaker_ = DefaultSpeaker(language);
      language_ = language;
      SetQueryParam("language", language);
      EraseQueryParam("sub_lan");
    } else {
      TTSLOG(INFO) << "The language: " << language << " is not supported.";
      result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_INVALID_PARAM);
      return;
    }
  }
  if (request.HasParam(TARVEL_RUX_SPEAKER)) {
    const std::string speaker = request.GetParam(TARVEL_RUX_SPEAKER).AsString();
    if (!IsValidSpeaker(speaker, language_)) {
      TTSLOG(INFO) << "The speaker: " << speaker << " is not supported.";
      result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_INVALID_PARAM);
      return;
    }
    speaker_ = speaker;
  }
  if (request.HasParam(TARVEL_RUX_SPEED)) {
    const std::string speed = request.GetParam(TARVEL_RUX_SPEED).AsString();
    if (!IsValidSpeed(speed)) {
      TTSLOG(INFO) << "The speed: " << speed << " is out of range [\"0.5\", \"2.0\"].";
      result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_INVALID_PARAM);
      return;
    }
    speed_ = speed;
  }
  // The entry name follows the language: "English" becomes "english_speaker". Without a speaker in
  // the request this stores the current one again.
  std::string speaker_entry = language_;
  StringToLower(&speaker_entry);
  SetQueryParam(speaker_entry + "_speaker", speaker_);
  SetQueryParam("speed", speed_);
}

void OnlineTts::Start() { VLOG(1) << "Start."; }

void OnlineTts::FeedText(const Parameter& request, Parameter* result) {
  VLOG(1) << "Feed text.";
  const std::string text = request.GetParam(TARVEL_RUX_TEXT).AsString();
  if (text.empty()) {
    TTSLOG(ERROR) << "Invalid tts synthesis text.";
    result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_INVALID_PARAM);
    return;
  }
  // The queue mutex is held throughout, so that the transfer task's last look
  // at the queue either sees this text or has already let a new task start.
  RecMutexLock lock(&queue_mutex_);
  texts_.push_back(text);
  {
    RecMutexLock state_lock(&state_mutex_);
    // A new synthesis starts without the failure of the former one, unless
    // audio of that one is still unread and so still ends with it.
    if (state_ != kSynthesizing && pcm_fifo_.Size() == 0) failure_code_ = TARVEL_RUX_SUCCESS;
    state_ = kSynthesizing;
  }
  bool idle = false;
  // Only the call that turns running_ from false to true posts a task. A text fed while the loop
  // runs is picked up by that loop, so two loops never run at once.
  if (running_.compare_exchange_strong(idle, true)) {
    transfer_queue_->Post([this] { SynthesisLoop(); });
  }
}

void OnlineTts::SynthesisLoop() {
  TTSLOG(INFO) << "Synthesis start ...";
  HttpChunkClient client;
  Transfer transfer;
  transfer.service = this;
  transfer.client = &client;
  client.SetWriteCallback(&transfer, &OnlineTts::OnAudioChunk);
  client.SetProgressCallback(&transfer, &OnlineTts::OnTransferProgress);
  client.SetConnectTimeoutMs(kConnectTimeoutMs);
  client.SetTimeoutMs(TransferTimeoutMs());
  client.AddHeader("Host", host_);
  std::string bind_interface, bind_ip;
  network_->GetBind(host_, &bind_interface, &bind_ip);
  client.SetBind(bind_interface, bind_ip);

  std::string text;
  while (NextText(&text, &transfer.synthesis)) {
    if (text.empty()) {
      TTSLOG(INFO) << "Ignore empty synthesis request.";
      continue;
    }
    stop_ = false;
    // The name lookup may take a while; no lock is held across it.
    std::string address = network_->GetIp(host_);
    if (address.empty()) address = host_;
    const std::string port = network_->GetPort(host_);
    if (!port.empty()) address += ":" + port;

    std::string url, settings;
    {
      RecMutexLock lock(&queue_mutex_);
      url = HttpChunkClient::BuildUrl("http", address, path_, query_) +
            "&text=" + UrlEncodeComponent(text);
      settings = language_ + ", " + speaker_ + ", " + speed_;
    }
    TTSLOG(INFO) << "Begin to synthesize"
                 << " text(" << settings << "): " << text;
    {
      // A new text is a new stream: nothing of the former one may stay.
      RecMutexLock state_lock(&state_mutex_);
      speex_fifo_.Clear();
      if (use_speex_) decoder_.reset(new SpeexCodec(SpeexCodec::kWideband, 8, true));
    }
    transfer.status_checked = false;
    transfer.stopped = false;
    transfer.failure = TARVEL_RUX_SUCCESS;
    transfer.audio_bytes = 0;
    const bool fetched = client.Fetch(url);
    RunFetchEndHook();
    // Nothing of a stopped text counts, its failure included.
    if (transfer.stopped || Stale(transfer.synthesis)) continue;
    const int32_t status = client.GetResponseCode();
    // A body that stopped decoding ends its own text only.
    if (fetched && status == kHttpOk && transfer.failure != TARVEL_RUX_SUCCESS) {
      RecordFailure(transfer.failure, transfer.synthesis);
    } else if (!fetched || status != kHttpOk || transfer.audio_bytes == 0) {
      // Fetch has logged libcurl's code and text.
      int failure = TARVEL_RUX_ERR_NETWORK_ERROR;
      if (fetched && status != kHttpOk) {
        TTSLOG(ERROR) << "Synthesis server answered with status " << status;
        failure = TARVEL_RUX_ERR_SERVER_ERROR;
      } else if (fetched) {
        TTSLOG(ERROR) << "Synthesis server sent no audio for the text";
        failure = TARVEL_RUX_ERR_SERVER_ERROR;
      }
      TTSLOG(ERROR) << "Failed to download tts audio.";
      // The texts still queued wait for the next FEED_TEXT.
      if (FinishFailedSynthesis(failure, transfer.synthesis)) return;
      continue;
    }
    TTSLOG(INFO) << "Finished text(" << settings << "): " << text;
  }
}

bool OnlineTts::NextText(std::string* text, uint64_t* synthesis) {
  // Under the queue mutex, which STOP holds while it counts itself and
  // empties the queue: a text taken here belongs to the synthesis named.
  RecMutexLock lock(&queue_mutex_);
  *synthesis = stops_;
  if (texts_.empty()) {
    // Finishing under the queue mutex: a FEED_TEXT either came before and
    // was taken above, or comes after and finds the running mark cleared.
    FinishSynthesis();
    return false;
  }
  *text = texts_.front();
  texts_.pop_front();
  return true;
}

void OnlineTts::FinishSynthesis(int failure) {
  RecMutexLock lock(&queue_mutex_);
  RecMutexLock state_lock(&state_mutex_);
  if (state_ == kSynthesizing) {
    RecordFailure(failure, stops_);
    state_ = kFinished;
    WakeReader();
  }
  speex_fifo_.Clear();
  running_ = false;
}

bool OnlineTts::FinishFailedSynthesis(int failure, uint64_t synthesis) {
  RecMutexLock lock(&queue_mutex_);
  RecMutexLock state_lock(&state_mutex_);
  if (Stale(synthesis)) return false;
  FinishSynthesis(failure);
  return true;
}

void OnlineTts::RecordFailure(int failure, uint64_t synthesis) {
  RecMutexLock lock(&state_mutex_);
  if (Stale(synthesis) || state_ != kSynthesizing) return;
  if (failure_code_ == TARVEL_RUX_SUCCESS) failure_code_ = failure;
}

size_t OnlineTts::OnAudioChunk(char* data, size_t size, size_t count, void* user_data) {
  auto* transfer = static_cast<Transfer*>(user_data);
  return transfer->service->TakeAudio(transfer, data, size * count);
}

int OnlineTts::OnTransferProgress(void* user_data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user_data);
  OnlineTts* service = transfer->service;
  if (!service->stop_.exchange(false) && !service->Stale(transfer->synthesis)) return 0;
  TTSLOG(INFO) << "Stop current online synthesize.";
  transfer->stopped = true;
  return 1;
}

size_t OnlineTts::TakeAudio(Transfer* transfer, const char* data, size_t n) {
  if (stop_.exchange(false) || Stale(transfer->synthesis)) {
    TTSLOG(INFO) << "Stop current online synthesize.";
    return 0;
  }
  const size_t frame_bytes = static_cast<size_t>(speex_frame_bytes_);
  std::string& frames = transfer->frames;
  {
    RecMutexLock lock(&state_mutex_);
    if (state_ == kStopped) {
      TTSLOG(INFO) << "TTS is stopped, drop Synthetic audio.";
      return 0;
    }
    if (!transfer->status_checked) {
      // An error page is no audio: nothing of a reply other than 200 is kept.
      transfer->status_checked = true;
      // The transfer task reports the status.
      if (transfer->client->CurrentResponseCode() != kHttpOk) return 0;
    }
    TTSLOG(INFO) << "Receive synthesize data, size: " << n;
    if (!use_speex_) {
      pcm_fifo_.Write(data, n);
      transfer->audio_bytes += n;
      WakeReader();
      return n;
    }
    speex_fifo_.Write(data, n);
    if (speex_fifo_.Size() < frame_bytes) {
      TTSLOG(ERROR) << "Invalid Speex audio data, wait for next chunk.";
      return n;
    }
    const size_t whole = speex_fifo_.Size() / frame_bytes * frame_bytes;
    VLOG(2) << "Decode size: " << whole;
    frames.assign(speex_fifo_.Data(), whole);
    speex_fifo_.Consume(whole);  // a partial frame stays for the next chunk
  }
  // Frames are decoded without the state mutex, which is taken only to hand
  // them over: the first frame of a text at once, so that a waiting READ
  // gets audio as soon as there is any, then in batches, so that a READ is
  // not woken for every frame. The decoder belongs to this transfer thread.
  const size_t frame_samples = static_cast<size_t>(pcm_frame_samples_);
  std::vector<int16_t>& pcm = transfer->pcm;
  pcm.clear();
  for (size_t offset = 0; offset < frames.size(); offset += frame_bytes) {
    const char* frame = frames.data() + offset;
    const size_t decoded = pcm.size();
    pcm.resize(decoded + frame_samples);
    if (decoder_->Decode(frame, speex_frame_bytes_, pcm.data() + decoded) != 0) {
      TTSLOG(ERROR) << "Decode speex data failed: \n" << HexDump(frame, frame_bytes);
      transfer->failure = TARVEL_RUX_ERR_SERVER_ERROR;
      // The frames before the bad one are audio.
      pcm.resize(decoded);
      HandOver(transfer);
      return static_cast<size_t>(-1);
    }
    if (transfer->audio_bytes == 0 || pcm.size() >= kFramesPerHandOver * frame_samples) {
      if (!HandOver(transfer)) return 0;
    }
  }
  return HandOver(transfer) ? n : 0;
}

bool OnlineTts::HandOver(Transfer* transfer) {
  std::vector<int16_t>& pcm = transfer->pcm;
  RecMutexLock lock(&state_mutex_);
  if (state_ == kStopped) return false;
  // A STOP while these frames decoded, and perhaps a new text fed since:
  // nothing more of the stopped text may reach the FIFO.
  if (Stale(transfer->synthesis)) {
    stop_ = false;
    TTSLOG(INFO) << "Stop current online synthesize.";
    return false;
  }
  if (!pcm.empty()) {
    const size_t bytes = pcm.size() * sizeof(int16_t);
    pcm_fifo_.Write(pcm.data(), bytes);
    transfer->audio_bytes += bytes;
    pcm.clear();
    WakeReader();
  }
  return true;
}

// Callers hold state_mutex_, which also guards reader_waiting_, so a READ about to wait cannot
// miss the wake-up.
void OnlineTts::WakeReader() {
  if (reader_waiting_) read_condition_.Broadcast();
}

void OnlineTts::Read(const Parameter& request, Parameter* result) {
  const Buf buffer = request.GetParam(TARVEL_RUX_AUDIO_BUF).AsBuf();
  if (buffer.GetAddr() == nullptr) {
    TTSLOG(ERROR) << "Invalid audio buffer address.";
    result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_INVALID_PARAM);
    return;
  }
  // The size is reported as an int, so a larger buffer cannot be served.
  if (buffer.GetSize() == 0 || buffer.GetSize() > static_cast<uint64_t>(INT_MAX)) {
    TTSLOG(ERROR) << "Invalid audio buffer size.";
    result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_INVALID_PARAM);
    return;
  }
  const size_t capacity = static_cast<size_t>(buffer.GetSize());

  // A STOP of this service ends the READ also while it waits for its turn.
  const uint64_t synthesis = stops_;
  const bool turn = Turns()->Take([this, synthesis] {
    if (Stale(synthesis)) return true;
    RecMutexLock lock(&state_mutex_);
    return state_ == kStopped;
  });
  if (!turn) {
    TTSLOG(INFO) << "TTS is stopped.";
    result->SetParam(TARVEL_RUX_TTS_READ_SIZE, -1);
    return;
  }
  struct TurnEnd {
    ~TurnEnd() { Turns()->Give(); }
  } turn_end;
  RecMutexLock lock(&state_mutex_);
  while (state_ == kSynthesizing && pcm_fifo_.Size() < capacity) {
    reader_waiting_ = true;
    read_condition_.Wait(&state_mutex_);
    reader_waiting_ = false;
  }
  if (state_ == kStopped) {
    TTSLOG(INFO) << "TTS is stopped.";
    result->SetParam(TARVEL_RUX_TTS_READ_SIZE, -1);
    return;
  }
  if (state_ == kFinished && pcm_fifo_.Size() == 0) {
    TTSLOG(INFO) << "Reading TTS data finished.";
    result->SetParam(TARVEL_RUX_TTS_READ_SIZE, -1);
    // Only a synthesis that got all of its audio ends with success.
    if (failure_code_ != TARVEL_RUX_SUCCESS) result->SetParam(TARVEL_RUX_ERROR_CODE, failure_code_);
    return;
  }
  const size_t n = pcm_fifo_.Size() < capacity ? pcm_fifo_.Size() : capacity;
  std::memcpy(buffer.GetAddr(), pcm_fifo_.Data(), n);
  std::memset(buffer.GetAddr() + n, 0, capacity - n);
  pcm_fifo_.Consume(n);
  result->SetParam(TARVEL_RUX_TTS_READ_SIZE, static_cast<int>(capacity));
}

void OnlineTts::Stop() {
  VLOG(1) << "Stop.";
  {
    // Both mutexes, so that a text the transfer task takes belongs either
    // to the stopped synthesis or to the next one.
    RecMutexLock lock(&queue_mutex_);
    RecMutexLock state_lock(&state_mutex_);
    if (state_ == kStopped) {
      VLOG(1) << "TTS is already stopped.";
      return;
    }
    pcm_fifo_.Clear();
    speex_fifo_.Clear();
    WakeReader();
    state_ = kStopped;
    // Set with the state, so that a transfer handing over PCM sees one or
    // the other even when a FEED_TEXT follows at once.
    stop_ = true;
    ++stops_;
    texts_.clear();
  }
  Turns()->WakeWaiting();
}

void OnlineTts::SetQueryParam(const std::string& key, const std::string& value) {
  query_[key] = value;
}

void OnlineTts::EraseQueryParam(const std::string& key) { query_.erase(key); }

void OnlineTts::FillDefaultSpeakers() {
  default_speakers_[kMandarin] = "mirel";
  default_speakers_[kEnglish] = "brisna";
  default_speakers_[kCantonese] = "vantre";
}

// A language without an entry, such as "unknown", yields an empty speaker name.
std::string OnlineTts::DefaultSpeaker(const std::string& language) const {
  auto it = default_speakers_.find(language);
  return it == default_speakers_.end() ? std::string() : it->second;
}

bool OnlineTts::IsValidLanguage(const std::string& language) {
  return language == kMandarin || language == kEnglish || language == kCantonese ||
         language == "unknown";
}

// An empty name passes for any language. Otherwise the name must be in the list for that language,
// and a language with no list, such as "unknown", accepts no named speaker.
bool OnlineTts::IsValidSpeaker(const std::string& speaker, const std::string& language) {
  if (speaker.empty()) return true;
  const std::vector<std::string>* voices = nullptr;
  if (language == kMandarin) voices = &MandarinVoices();
  if (language == kEnglish) voices = &EnglishVoices();
  if (voices == nullptr) return false;
  for (const std::string& voice : *voices) {
    if (voice == speaker) return true;
  }
  return false;
}

// The range includes both ends: "0.5" and "2.0" pass, "2.1" does not. An empty text also passes
// and is then sent as an empty speed.
bool OnlineTts::IsValidSpeed(const std::string& speed) {
  if (speed.empty()) return true;
  const float value = StringToFloat(speed);
  return value >= 0.5f && value <= 2.0f;
}

}  // namespace rux
}  // namespace tarvel
