// The round trip: speaks a sentence through the SDK's online synthesis
// service, writes the audio to out/tts.wav, then streams that file through
// the online recognition service at real-time pace and prints every callback:
// partial transcripts, the volume, the final transcript and the dialogue
// answer. Without server options it starts the local demo servers of
// tools/demo; with them it talks to a real deployment.
#include <quenlo6/quenlo6.h>
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <vector>

#include "demo_server.h"
#include "dialogue_result.h"
#include "recognition.h"
#include "synthesis.h"
#include "wav_file.h"

using namespace tarvel::rux;

namespace {

constexpr char kDefaultText[] = "what is the weather like in beijing today";
// Made-up names for the demo servers; main maps each to the local machine with an address
// override.
constexpr char kDemoAsrHost[] = "asr.demo.local";
constexpr char kDemoTtsHost[] = "tts.demo.local";
constexpr int kBadWav = 2;  // as for bad options: the input is wrong, not the SDK

// An empty host name means that main starts the demo server for that service, except that
// synthesis needs none when `wav` is set.
struct Options {
  std::string text = kDefaultText;
  std::string resources = QUENLO6_EXAMPLE_RESOURCES;
  std::string demo_dir = QUENLO6_DEMO_DIR;
  std::string out = "out";
  std::string wav;  // a file to recognise in place of speaking the text
  std::string asr_host, tts_host, host_ip_map;
};

void Usage() {
  std::cout << "usage: quenlo6_roundtrip [options] [text]\n"
               "  --asr-host NAME     recognition server host name (no demo recognition server)\n"
               "  --tts-host NAME     synthesis server host name (no demo synthesis server)\n"
               "  --host-ip-map MAP   address overrides: host:ip[,ip...][:port];...\n"
               "  --resources DIR     SDK resource directory (holds tarvel/)\n"
               "  --demo-dir DIR      folder of the demo servers\n"
               "  --out DIR           output folder (default out)\n"
               "  --wav FILE          recognise FILE (16 kHz, mono, 16-bit PCM) instead of\n"
               "                      speaking the text\n";
}

// False asks main to print the usage: for help, an unknown "--" option or an option whose value is
// missing. Options and words may be mixed in any order.
bool ParseOptions(int argc, char** argv, Options* options) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Captures `i` by reference, so taking a value also moves the loop past it.
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--asr-host") {
      ok = value(&options->asr_host);
    } else if (arg == "--tts-host") {
      ok = value(&options->tts_host);
    } else if (arg == "--host-ip-map") {
      ok = value(&options->host_ip_map);
    } else if (arg == "--resources") {
      ok = value(&options->resources);
    } else if (arg == "--demo-dir") {
      ok = value(&options->demo_dir);
    } else if (arg == "--out") {
      ok = value(&options->out);
    } else if (arg == "--wav") {
      ok = value(&options->wav);
    } else if (arg == "-h" || arg == "--help" || arg.rfind("--", 0) == 0) {
      return false;
    } else {
      words.push_back(arg);
    }
    if (!ok) return false;
  }
  // Words replace the default text and are joined by single spaces, so quoting is optional: good
  // morning gives "good morning".
  if (!words.empty()) {
    options->text.clear();
    for (const auto& word : words) options->text += (options->text.empty() ? "" : " ") + word;
  }
  return true;
}

std::string Explain(int code) {
  // The result codes are exported variables, not constants.
  // A server that is down gives 6 from recognition when its port refuses
  // the connection, and 5 from synthesis in every case.
  if (code == TARVEL_RUX_ERR_NETWORK_ERROR) {
    return "network error: no address for the server, no connection or no answer in time";
  }
  if (code == TARVEL_RUX_ERR_SERVER_ERROR) {
    return "server error: the connection was refused, broken or closed, or the server reported "
           "an error";
  }
  if (code == TARVEL_RUX_ERR_NO_SPEECH) return "no speech: the server heard nothing to recognise";
  if (code == TARVEL_RUX_ERR_GARBAGE) return "the server took the audio for noise";
  if (code == TARVEL_RUX_ERR_INVALID_PARAM) return "a request was refused as invalid";
  // Reached by codes without a text of their own, such as the internal error that main reports
  // when it cannot write the audio.
  return "SDK error";
}

// Returns the code it prints, so that main can report a failure and make it the exit status in one
// statement.
int Fail(int code, const std::string& what) {
  std::cout << "error " << code << ": " << what << " (" << Explain(code) << ")" << std::endl;
  return code;
}

// Owns the SDK instance and, once UseServers has needed it, the network manager. Init comes first,
// then UseServers, and only then the synthesis and recognition that use get().
class Sdk {
 public:
  Sdk() : rux_(SpeechRux::MakeInstance()) {}
  ~Sdk() {
    // The service came from rux_, so it goes back before the instance is destroyed.
    if (network_ != nullptr) rux_->ReleaseService(network_);
    SpeechRux::DestroyInstance(rux_);
  }
  SpeechRux* get() { return rux_; }

  bool Init(const Options& options) {
    Parameter init(TARVEL_RUX_INIT);
    init.SetParam(TARVEL_RUX_BASE_DIR, options.resources);
    // Both this folder and the log lie under the output folder, which main creates before calling
    // Init.
    init.SetParam(TARVEL_RUX_BASE_DIR_RW, options.out + "/sdk");
    init.SetParam(TARVEL_RUX_LANGUAGE, "en_us");
    init.SetParam(TARVEL_RUX_LOG_FILE, options.out + "/quenlo6.log");
    return rux_->Init(init);
  }

  // Names the servers and keeps the network manager held, so that its
  // address overrides stay in force for the services that follow.
  bool UseServers(const std::string& asr_host, const std::string& tts_host,
                  const std::string& host_ip_map) {
    Parameter servers(TARVEL_RUX_SET_PARAM);
    // An empty name is left out, so the SDK keeps its own setting; with --wav and no --tts-host
    // the synthesis host is such a case.
    if (!asr_host.empty()) servers.SetParam(TARVEL_RUX_SERVER_URL, asr_host);
    if (!tts_host.empty()) servers.SetParam(TARVEL_RUX_ONLINE_TTS_HOST, tts_host);
    if (!rux_->SetParam(servers)) return false;
    // Without overrides the network manager is not needed and network_ stays null.
    if (host_ip_map.empty()) return true;
    // Stored before the map is sent, so the destructor releases the service even when the map is
    // refused.
    network_ = rux_->GetService(TARVEL_RUX_NETWORK_MANAGER);
    if (network_ == nullptr) return false;
    Parameter map(TARVEL_RUX_SET_GET_HOST_IP_MAP);
    map.SetParam(TARVEL_RUX_HOST_IP_MAP, host_ip_map);
    return network_->Invoke(map).GetParam(TARVEL_RUX_ERROR_CODE).AsInt() == TARVEL_RUX_SUCCESS;
  }

 private:
  SpeechRux* rux_;
  Service* network_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    Usage();
    return 2;
  }
  // A file given to recognise is checked first: only 16 kHz mono 16-bit
  // PCM is recognised, anything else would be heard as noise.
  std::string pcm, problem;
  // Runs before any server or the SDK starts, so a wrong file costs nothing; `pcm` then already
  // holds the audio for the recognition step.
  if (!options.wav.empty() && !ReadWav(options.wav, &pcm, &problem)) {
    std::cout << "error: " << problem << std::endl;
    return kBadWav;
  }
  // The result is not looked at because the folder usually exists from an earlier run. Only the
  // last level is created: for "a/b", "a" must be there.
  mkdir(options.out.c_str(), 0755);

  // Declared before `sdk`, hence destroyed after it: the SDK is shut down while both server
  // objects still exist.
  DemoServer tts_demo, asr_demo;
  std::string host_ip_map = options.host_ip_map;
  // Appends to the user's own map with ";" between entries: one user entry and two demo servers
  // give three entries and two separators.
  auto add_override = [&](const std::string& host, int port) {
    host_ip_map += (host_ip_map.empty() ? "" : ";") + host + ":127.0.0.1:" + std::to_string(port);
  };
  // Nothing is spoken when a WAV file is given, so no synthesis server is started then.
  if (options.tts_host.empty() && options.wav.empty()) {
    if (!tts_demo.Start(options.demo_dir + "/tts_demo_server.py")) {
      return Fail(TARVEL_RUX_ERR_NETWORK_ERROR, tts_demo.error());
    }
    // From here on the demo server is treated like a named one: UseServers gets its name and the
    // override gives its address. The override is added only after Start has succeeded, as it
    // needs the port.
    options.tts_host = kDemoTtsHost;
    add_override(options.tts_host, tts_demo.port());
    std::cout << "demo synthesis server (espeak-ng) on 127.0.0.1:" << tts_demo.port() << "\n";
  }
  if (options.asr_host.empty()) {
    if (!asr_demo.Start(options.demo_dir + "/onebox_demo_server.py")) {
      return Fail(TARVEL_RUX_ERR_NETWORK_ERROR, asr_demo.error());
    }
    options.asr_host = kDemoAsrHost;
    add_override(options.asr_host, asr_demo.port());
    std::cout << "demo recognition server (pocketsphinx) on 127.0.0.1:" << asr_demo.port() << "\n";
  }

  // Set up after the demo servers because UseServers needs the finished host names and address
  // map.
  Sdk sdk;
  if (!sdk.Init(options)) {
    return Fail(TARVEL_RUX_ERR_INVALID_PARAM,
                "SDK initialisation failed; see " + options.out + "/quenlo6.log");
  }
  if (!sdk.UseServers(options.asr_host, options.tts_host, host_ip_map)) {
    return Fail(TARVEL_RUX_ERR_INVALID_PARAM, "the server settings were refused");
  }

  std::string wav = options.wav;
  if (wav.empty()) {
    std::cout << "speaking: \"" << EscapeControls(options.text) << "\"" << std::endl;
    SynthesisOutcome speech = Synthesize(sdk.get(), options.text, "English");
    if (speech.error_code != 0) return Fail(speech.error_code, speech.message);
    wav = options.out + "/tts.wav";
    if (!WriteWav(wav, speech.pcm)) {
      return Fail(TARVEL_RUX_ERR_INTERNAL_ERROR, "cannot write " + wav);
    }
    // 16000 samples a second * 2 bytes = 32 bytes per ms, so 64000 bytes are 2000 ms.
    std::cout << "  first audio block after " << speech.first_block_ms << " ms; "
              << speech.pcm.size() / 32 << " ms of audio in " << wav << std::endl;
  }

  // Synthesised speech is read back from the file just written, so recognition gets what the file
  // holds and both ways in pass the same format check. With --wav the audio was loaded at the
  // start.
  if (options.wav.empty() && !ReadWav(wav, &pcm, &problem)) {
    return Fail(TARVEL_RUX_ERR_INTERNAL_ERROR, problem);
  }
  std::cout << "listening to " << wav << " at real-time pace" << std::endl;
  RecognitionOutcome heard = Recognize(sdk.get(), pcm);
  if (heard.error_code != 0) {
    // The message is empty when the error came through the callback, which records only a code.
    return Fail(heard.error_code, heard.message.empty() ? "recognition failed" : heard.message);
  }
  // Only text that is no JSON object counts as a failure; an object without the expected members
  // prints an empty answer.
  const DialogueAnswer answer = ParseDialogueResult(heard.result_json);
  if (!answer.parsed) {
    std::cout << "the dialogue result is not a JSON object: " << EscapeControls(heard.result_json)
              << std::endl;
    return Fail(TARVEL_RUX_ERR_SERVER_ERROR, "unreadable dialogue result");
  }
  // Server text is escaped before printing. A time of -1 means that the event came before the
  // whole file had been fed.
  std::cout << "answer: " << EscapeControls(answer.display_text) << "\n"
            << "  (domain " << EscapeControls(answer.domain) << ")\n"
            << "end of speech to final transcript: " << heard.final_after_speech_ms
            << " ms; to answer: " << heard.result_after_speech_ms << " ms" << std::endl;
  return 0;
}
