/*
 * Keeps recent request audio in memory and saves it to a file on demand. Handle feeds each
 * matching request to Cache, which fills the pre-roll until Dump copies that into dump_; from then
 * on a non-empty dump_ steers new audio into the post-roll, and Flush writes both parts once it is
 * full. Handle, Dump and Reset share the buffers under one mutex.
 */
#include "sdk/rux/framework/cache_audio_helper.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/tarvel/base/dump_file_name.h"
#include "common/tarvel/base/logging.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "sdk/rux/framework/value_ops.h"

namespace tarvel {
namespace rux {

namespace {

constexpr char kTag[] = "[rux.CacheAudioHelper] ";
constexpr uint64_t kBytesPerMs = 32;

std::unique_ptr<RingBuffer> MakeBuffer(bool wanted, int ms) {
  if (!wanted) return nullptr;
  return std::unique_ptr<RingBuffer>(new RingBuffer(static_cast<uint64_t>(ms) * kBytesPerMs));
}

}  // namespace

// Without a pre-roll no buffer is made, and post_roll_ and dump_ exist only together, so Dump may
// use dump_ after testing post_roll_ alone. With 500 and 300 ms the sizes are 16000, 9600 and
// 25600 bytes.
CacheAudioHelper::CacheAudioHelper(int pre_ms, int post_ms, const std::string& intent)
    : IntentFilter({intent}),
      pre_roll_(MakeBuffer(pre_ms > 0, pre_ms)),
      post_roll_(MakeBuffer(pre_ms > 0 && post_ms > 0, post_ms)),
      dump_(MakeBuffer(pre_ms > 0 && post_ms > 0, pre_ms + post_ms)) {}

CacheAudioHelper::~CacheAudioHelper() = default;

bool CacheAudioHelper::Match(const Parameter& request, const Parameter& result) {
  return IntentFilter::Match(request, result) && pre_roll_ != nullptr && pre_roll_->Capacity() > 0;
}

void CacheAudioHelper::Handle(const Parameter& request, Parameter* result) {
  (void)result;
  MutexLock lock(&mutex_);
  Cache(request);
}

void CacheAudioHelper::Reset(SpeechRuxImpl* rux) {
  if (rux == nullptr) return;
  MutexLock lock(&mutex_);
  Value dir;
  InfoSet* settings = rux->GetInfoSet();
  // Without a string setting the earlier folder stays in use.
  if (settings != nullptr && settings->Get(TARVEL_RUX_AUDIO_DUMP_DIR, &dir) &&
      dir.GetType() == Value::kString) {
    dump_dir_ = dir.AsString();
  }
  // A dump still waiting for its post-roll is dropped here and no file is written for it.
  pending_file_.clear();
  for (RingBuffer* buffer : {pre_roll_.get(), post_roll_.get(), dump_.get()}) {
    if (buffer != nullptr) buffer->Reset();
  }
}

std::string CacheAudioHelper::Dump(const std::string& prefix) {
  MutexLock lock(&mutex_);
  if (pre_roll_ == nullptr || pre_roll_->IsEmpty()) {
    LOG(INFO) << kTag << "Previous audio is empty or post audio is not full!";
    return "";
  }
  std::string pre_roll = pre_roll_->ReadAll();
  std::string file = MakeDumpFileName(prefix, dump_dir_ + "/", "pcm");
  if (post_roll_ != nullptr) {
    // The name is fixed now, when the dump is asked for, and kept until Flush uses it.
    pending_file_ = file;
    dump_->Write(pre_roll.data(), pre_roll.size());
    return "";
  }
  return WriteFile(file, pre_roll) ? file : "";
}

bool CacheAudioHelper::Cache(const Parameter& request) {
  if (!request.HasParam(TARVEL_RUX_AUDIO_BUF)) return false;
  Buf audio = request.GetParam(TARVEL_RUX_AUDIO_BUF).AsBuf();
  if (audio.GetAddr() == nullptr) {
    LOG(WARNING) << kTag << "Invalid audio buffer: " << audio;
    return false;
  }
  if (dump_ == nullptr || post_roll_ == nullptr || dump_->IsEmpty()) {
    if (pre_roll_ != nullptr) pre_roll_->Write(audio.GetAddr(), audio.GetSize());
    return true;
  }
  // The cap stops a late chunk from overrunning the post-roll: with 9000 of 9600 bytes stored, a
  // 640-byte chunk adds 600 and its last 40 bytes are not kept.
  post_roll_->Write(audio.GetAddr(), std::min(audio.GetSize(), post_roll_->FreeSpace()));
  if (post_roll_->IsFull()) Flush();
  return true;
}

void CacheAudioHelper::Flush() {
  std::string post_roll = post_roll_->ReadAll();
  dump_->Write(post_roll.data(), post_roll.size());
  // Dump has already returned an empty name, so a failed write shows only in the log.
  WriteFile(pending_file_, dump_->ReadAll());
  pending_file_.clear();
}

bool CacheAudioHelper::WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    LOG(ERROR) << kTag << "can't not open " << path;
    return false;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close comes first in the condition so that it runs even after a short write; its own
  // failure also counts, as buffered bytes may reach the disk only then.
  written = std::fclose(file) == 0 && written;
  if (written) {
    LOG(INFO) << kTag << "Dumped audio to: " << path;
  } else {
    LOG(ERROR) << kTag << "Failed to write audio to: " << path;
  }
  return written;
}

}  // namespace rux
}  // namespace tarvel
