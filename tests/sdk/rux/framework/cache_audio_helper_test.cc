/*
 * Checks which requests an IntentFilter lets through, then how CacheAudioHelper keeps recent audio
 * and writes it to a file. Audio passes through Run into a pre-roll of limited length, and Dump
 * either writes that at once or, when a post-roll is configured, waits until enough later audio
 * has come in. Ramp supplies bytes whose position can be recognised, so a comparison with a slice
 * of it proves which stretch was written. SdkWithDumpDir supplies the SDK object that a helper is
 * given in Reset before it can write into the dump folder.
 */
#include "sdk/rux/framework/cache_audio_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/debug_config.h"
#include "sdk/rux/framework/intent_filter.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using testing::ReadFileText;
using testing::RecordTexts;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;

const std::string kResources = QUENLO6_SOURCE_DIR "/resources";

// A filter has no Handle of its own; this one does nothing.
class PassingFilter : public IntentFilter {
 public:
  using IntentFilter::IntentFilter;
  void Handle(const Parameter&, Parameter*) override {}
};

TEST(IntentFilterTest, MatchesEveryIntentOrOnlyItsOwn) {
  Parameter result(TARVEL_RUX_RESULT);
  PassingFilter all({TARVEL_RUX_ALL_INTENTS});
  PassingFilter one({TARVEL_RUX_START});
  for (const std::string& intent :
       {TARVEL_RUX_START, TARVEL_RUX_STOP, TARVEL_RUX_FEED_SPEECH, std::string("anything")}) {
    SCOPED_TRACE(intent);
    EXPECT_TRUE(all.Match(Parameter(intent), result));
    EXPECT_EQ(one.Match(Parameter(intent), result), intent == TARVEL_RUX_START);
  }
  EXPECT_EQ(TARVEL_RUX_ALL_INTENTS, "TARVEL_RUX_ALL_INTENTS");

  // SetIntents replaces the list instead of adding to it, so the intent given at construction
  // stops matching.
  one.SetIntents({TARVEL_RUX_STOP});
  EXPECT_FALSE(one.Match(Parameter(TARVEL_RUX_START), result));
  EXPECT_TRUE(one.Match(Parameter(TARVEL_RUX_STOP), result));
}

// Bytes 0, 1, ... 250, 0, 1, ...: every window of it is told apart by where
// it starts.
std::string Ramp(size_t size) {
  std::string bytes(size, '\0');
  // 251 is prime and does not divide the block size of 640, so a slip of one block shifts the
  // values by 640 % 251 = 138 and shows up in a comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

Parameter Audio(const std::string& bytes, size_t offset, size_t size) {
  Parameter request(TARVEL_RUX_FEED_SPEECH);
  request.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(const_cast<char*>(bytes.data()) + offset, size));
  return request;
}

// An initialised SDK object whose dump folder is `dump_dir`.
class SdkWithDumpDir {
 public:
  // The global debug folder is saved before the body overwrites it, and it is redirected before
  // Init so that initialisation already sees the temporary one. The dump folder is set afterwards,
  // through SetParam on the running object.
  explicit SdkWithDumpDir(const std::string& dump_dir) : saved_debug_dir_(flag_debug_config_dir) {
    flag_debug_config_dir = temp_.File("debug");
    std::filesystem::create_directories(flag_debug_config_dir);
    Parameter init(TARVEL_RUX_INIT);
    init.SetParam(TARVEL_RUX_BASE_DIR, kResources);
    init.SetParam(TARVEL_RUX_BASE_DIR_RW, temp_.File("rw"));
    EXPECT_TRUE(rux_.Init(init));
    Parameter change;
    change.SetParam(TARVEL_RUX_AUDIO_DUMP_DIR, dump_dir);
    EXPECT_TRUE(rux_.SetParam(change));
  }
  ~SdkWithDumpDir() {
    // Cleanup runs while the redirected debug folder is still in force; the old value returns only
    // after that.
    rux_.Cleanup();
    flag_debug_config_dir = saved_debug_dir_;
  }
  SpeechRuxImpl* get() { return &rux_; }

 private:
  // Declared first so that it is destroyed last: the folders inside it must outlast rux_, which
  // uses them.
  TempDir temp_;
  std::string saved_debug_dir_;
  SpeechRuxImpl rux_;
};

// The order of directory entries is unspecified, so a caller with more than one file has to find
// out which is which.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files.push_back(entry.path().string());
  }
  return files;
}

class CacheAudioHelperTest : public ::testing::Test {
 protected:
  // Feeds `size` bytes of the ramp from `offset` in blocks of `block`.
  static void Feed(CacheAudioHelper* helper, const std::string& ramp, size_t offset, size_t size,
                   size_t block) {
    Parameter result(TARVEL_RUX_RESULT);
    // The last block is cut to what is left: 40000 bytes in blocks of 640 make 62 full blocks and
    // one of 320.
    for (size_t done = 0; done < size; done += block) {
      helper->Run(Audio(ramp, offset + done, std::min(block, size - done)), &result);
    }
  }

  TempDir dumps_;
  // Must come after dumps_, because members are initialised in the order of declaration and this
  // one reads its path.
  SdkWithDumpDir sdk_{dumps_.path()};
  const std::string ramp_ = Ramp(100000);
};

TEST_F(CacheAudioHelperTest, WithoutPreRollNeverMatches) {
  // A pre-roll of 0 turns the helper off altogether, even when a post-roll of 1000 ms is asked
  // for.
  for (int post_ms : {0, 1000}) {
    CacheAudioHelper helper(0, post_ms, TARVEL_RUX_FEED_SPEECH);
    EXPECT_FALSE(helper.Match(Audio(ramp_, 0, 640), Parameter(TARVEL_RUX_RESULT)));
  }
}

TEST_F(CacheAudioHelperTest, PreRollOnlyDumpWritesTheNewestAudioAtOnce) {
  CacheAudioHelper helper(500, 0, TARVEL_RUX_FEED_SPEECH);
  helper.Reset(sdk_.get());
  EXPECT_TRUE(helper.Match(Audio(ramp_, 0, 640), Parameter(TARVEL_RUX_RESULT)));
  EXPECT_FALSE(helper.Match(Parameter(TARVEL_RUX_START), Parameter(TARVEL_RUX_RESULT)));
  Feed(&helper, ramp_, 0, 40000, 640);

  std::string file = helper.Dump("asr");
  ASSERT_FALSE(file.empty());
  // The name is checked only up to `asr.`, since the rest is chosen by the helper.
  EXPECT_EQ(file.rfind(dumps_.path() + "/asr.", 0), 0u) << file;
  // Audio counts 32 bytes per millisecond, so 500 ms are 16000 bytes. Of the 40000 fed, the file
  // holds bytes 24000 to 39999.
  EXPECT_EQ(ReadFileText(file), ramp_.substr(40000 - 16000, 16000));

  StderrCapture capture;
  EXPECT_EQ(helper.Dump("asr"), "");  // all kept audio went into the file
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{
                "[rux.CacheAudioHelper] Previous audio is empty or post audio is not full!"});
}

TEST_F(CacheAudioHelperTest, DeferredDumpAddsThePostRollAndDropsTheRestOfItsBlock) {
  CacheAudioHelper helper(500, 1000, TARVEL_RUX_FEED_SPEECH);
  helper.Reset(sdk_.get());
  Feed(&helper, ramp_, 0, 20000, 640);
  // With a post-roll set, Dump only arms the write: it answers with an empty name and leaves the
  // folder empty until enough audio follows.
  EXPECT_EQ(helper.Dump("asr"), "");
  EXPECT_TRUE(FilesIn(dumps_.path()).empty());

  // A single block of 40000 bytes overshoots the post-roll of 1000 ms, which is 32000 bytes. The
  // file gets 4000 to 19999 as pre-roll and 20000 to 51999 as post-roll; the last 8000 bytes of
  // the block are dropped.
  Feed(&helper, ramp_, 20000, 40000, 40000);
  std::vector<std::string> files = FilesIn(dumps_.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadFileText(files[0]), ramp_.substr(4000, 16000) + ramp_.substr(20000, 32000));

  // Collection of pre-roll resumes after the file is written, from nothing:
  // the post-roll went into the first file alone.
  Feed(&helper, ramp_, 60000, 640, 640);
  EXPECT_EQ(helper.Dump("asr"), "");
  // Exactly 50 blocks of 640 fill the second post-roll, so the file is written with the last of
  // them. Its pre-roll is just the 640 bytes from 60000, which shows that the 8000 dropped bytes
  // before them were not kept.
  Feed(&helper, ramp_, 60640, 32000, 640);
  std::vector<std::string> both = FilesIn(dumps_.path());
  ASSERT_EQ(both.size(), 2u);
  const std::string second = both[0] == files[0] ? both[1] : both[0];
  // Compares with == inside EXPECT_TRUE, so a failure reports the size instead of printing 32640
  // binary bytes twice.
  EXPECT_TRUE(ReadFileText(second) == ramp_.substr(60000, 640 + 32000))
      << "the second dump holds " << ReadFileText(second).size() << " bytes";
}

TEST_F(CacheAudioHelperTest, RefusesAudioWithoutAddressAndPassesRequestsWithoutAudio) {
  CacheAudioHelper helper(500, 0, TARVEL_RUX_FEED_SPEECH);
  Parameter result(TARVEL_RUX_RESULT);
  result.SetParam(TARVEL_RUX_ERROR_CODE, 0);
  Parameter no_audio(TARVEL_RUX_FEED_SPEECH);
  StderrCapture capture;
  helper.Run(no_audio, &result);
  Parameter null_audio(TARVEL_RUX_FEED_SPEECH);
  null_audio.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(nullptr, 640));
  helper.Run(null_audio, &result);
  EXPECT_EQ(helper.Dump("asr"), "");
  // Only two records are expected: the request without audio passes silently, the null address is
  // reported, and Dump then finds nothing kept.
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{
                "[rux.CacheAudioHelper] Invalid audio buffer: (nullptr, 640)",
                "[rux.CacheAudioHelper] Previous audio is empty or post audio is not full!"}));
  // Neither refusal reaches the result, which still holds just the key put there before the calls.
  EXPECT_EQ(result.GetParamKeys(), std::vector<std::string>{TARVEL_RUX_ERROR_CODE});
}

TEST(CacheAudioHelperDumpTest, DumpIntoAnUnwritableFolderAnswersNoFile) {
  TempDir temp;
  WriteFileText(temp.File("plain_file"), "");
  // A path below a plain file cannot be created whatever the user's rights, so this also fails
  // when the tests run as root.
  std::string unwritable = temp.File("plain_file") + "/dumps";
  SdkWithDumpDir sdk(unwritable);
  CacheAudioHelper helper(500, 0, TARVEL_RUX_FEED_SPEECH);
  helper.Reset(sdk.get());
  std::string ramp = Ramp(16000);
  Parameter result(TARVEL_RUX_RESULT);
  // 16000 bytes fill the 500 ms pre-roll, so Dump gets past its check for empty audio and fails at
  // opening the file.
  helper.Run(Audio(ramp, 0, 16000), &result);

  StderrCapture capture;
  EXPECT_EQ(helper.Dump("asr"), "");
  std::vector<std::string> records = RecordTexts(capture.Lines());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(
      records.back().rfind("[rux.CacheAudioHelper] can't not open " + unwritable + "/asr.", 0), 0u)
      << records.back();
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
