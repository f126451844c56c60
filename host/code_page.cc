#include "host/code_page.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "common/tarvel/base/mutex.h"

namespace tarvel {
namespace rux {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr char kUtf16[] = "UTF-16LE";
#else
constexpr char kUtf16[] = "UTF-16BE";
#endif
constexpr char kUtf8[] = "UTF-8";
constexpr char16_t kReplacement = 0xFFFD;
constexpr size_t kBlockBytes = 256;

// Every printable ASCII character and the usual controls, which a host's
// character set must write as the same single bytes.
std::string AsciiProbe() {
  std::string probe = "\t\n\r";
  for (char c = ' '; c <= '~'; ++c) probe += c;
  return probe;
}
std::string ToUtf16Units(const std::string& ascii) {
  std::u16string wide(ascii.begin(), ascii.end());
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
}
const std::string kAsciiProbe = AsciiProbe();
const std::string kAsciiProbeUtf16 = ToUtf16Units(kAsciiProbe);

Mutex g_charset_mutex;
std::string g_host_charset GUARDED_BY(g_charset_mutex) = kUtf8;

// One iconv conversion descriptor, closed with its owner.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts what it can of [*in, *in + *in_left) into `block`, appends the
  // bytes made to `out` and tells whether the input stopped at a sequence it
  // cannot convert.
  bool Step(char** in, size_t* in_left, std::string* out) {
    char block[kBlockBytes];
    char* out_ptr = block;
    size_t out_left = sizeof block;
    size_t result = iconv(cd_, in, in_left, &out_ptr, &out_left);
    // Growing `out` may change errno even when it succeeds.
    int error = result == static_cast<size_t>(-1) ? errno : 0;
    out->append(block, out_ptr - block);
    if (result != static_cast<size_t>(-1)) return false;
    // E2BIG only asks for another block, unless the block took nothing.
    return error != E2BIG || out_ptr == block;
  }

  // Whether all of `in` converts, with no error, to exactly `expected`.
  bool ConvertsExactly(const std::string& in, const std::string& expected) {
    std::string out;
    char* in_ptr = const_cast<char*>(in.data());
    size_t in_left = in.size();
    while (in_left > 0) {
      if (Step(&in_ptr, &in_left, &out)) return false;
    }
    Finish(&out);
    return out == expected;
  }

  // Ends the output in the initial shift state and resets the descriptor.
  void Finish(std::string* out) {
    char block[kBlockBytes];
    char* out_ptr = block;
    size_t out_left = sizeof block;
    iconv(cd_, nullptr, nullptr, &out_ptr, &out_left);
    out->append(block, out_ptr - block);
  }

 private:
  iconv_t cd_;
};

std::u16string BytesToUtf16(const std::string& bytes) {
  std::u16string wide(bytes.size() / sizeof(char16_t), u'\0');
  std::memcpy(&wide[0], bytes.data(), wide.size() * sizeof(char16_t));
  return wide;
}

// `text` in `charset`, to UTF-16; empty when iconv does not know the set.
std::u16string DecodeToUtf16(const std::string& text, const std::string& charset) {
  Converter converter(kUtf16, charset.c_str());
  if (!converter.ok()) return std::u16string();
  std::string units;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  while (in_left > 0) {
    if (!converter.Step(&in, &in_left, &units)) continue;
    converter.Finish(&units);
    units.append(reinterpret_cast<const char*>(&kReplacement), sizeof kReplacement);
    ++in;
    --in_left;
  }
  converter.Finish(&units);
  return BytesToUtf16(units);
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// What stands in `charset` for a character it cannot hold.
std::string ReplacementIn(const std::string& charset) {
  Converter converter(charset.c_str(), kUtf16);
  std::string out;
  char16_t unit = kReplacement;
  char* in = reinterpret_cast<char*>(&unit);
  size_t in_left = sizeof unit;
  if (!converter.ok() || converter.Step(&in, &in_left, &out) || in_left != 0) return "?";
  converter.Finish(&out);
  return out;
}

// `wide` to `charset`; empty when iconv does not know the set.
std::string EncodeFromUtf16(const std::u16string& wide, const std::string& charset) {
  Converter converter(charset.c_str(), kUtf16);
  if (!converter.ok()) return std::string();
  std::string out;
  std::string replacement;
  const char16_t* units = wide.data();
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units));
  size_t in_left = wide.size() * sizeof(char16_t);
  while (in_left > 0) {
    if (!converter.Step(&in, &in_left, &out)) continue;
    converter.Finish(&out);
    if (replacement.empty()) replacement = ReplacementIn(charset);
    out += replacement;
    size_t at = (reinterpret_cast<const char*>(in) - reinterpret_cast<const char*>(units)) /
                sizeof(char16_t);
    bool pair = at + 1 < wide.size() && IsHighSurrogate(units[at]) && IsLowSurrogate(units[at + 1]);
    size_t skip = (pair ? 2 : 1) * sizeof(char16_t);
    skip = std::min(skip, in_left);
    in += skip;
    in_left -= skip;
  }
  converter.Finish(&out);
  return out;
}

template <typename Unit>
int CopyOut(const std::basic_string<Unit>& text, Unit* out, size_t out_size) {
  if (text.size() >= out_size) return 0;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = Unit();
  return static_cast<int>(text.size() + 1);
}

}  // namespace

std::string HostCharset() {
  MutexLock lock(&g_charset_mutex);
  return g_host_charset;
}

bool SetHostCharset(const std::string& charset) {
  // An empty name would stand for the locale's set; the host names its own.
  if (charset.empty()) return false;
  Converter to(kUtf16, charset.c_str());
  Converter from(charset.c_str(), kUtf16);
  if (!to.ok() || !from.ok()) return false;
  // The host's texts are zero-terminated and their ASCII parts (keys, paths,
  // numbers) are read as they stand.
  if (!to.ConvertsExactly(kAsciiProbe, kAsciiProbeUtf16) ||
      !from.ConvertsExactly(kAsciiProbeUtf16, kAsciiProbe)) {
    return false;
  }
  MutexLock lock(&g_charset_mutex);
  g_host_charset = charset;
  return true;
}

std::string AnsiToUtf8(const std::string& ansi) {
  return EncodeFromUtf16(DecodeToUtf16(ansi, HostCharset()), kUtf8);
}

std::string Utf8ToAnsi(const std::string& utf8) {
  return EncodeFromUtf16(DecodeToUtf16(utf8, kUtf8), HostCharset());
}

int WideToOem(const char16_t* source, char* out, size_t out_size) {
  if (source == nullptr || out == nullptr) return 0;
  return CopyOut(EncodeFromUtf16(source, HostCharset()), out, out_size);
}

int AnsiToWide(const char* source, char16_t* out, size_t out_size) {
  if (source == nullptr || out == nullptr) return 0;
  return CopyOut(DecodeToUtf16(source, HostCharset()), out, out_size);
}

int Utf8ToWide(const char* source, char16_t* out, size_t out_size) {
  if (source == nullptr || out == nullptr) return 0;
  return CopyOut(DecodeToUtf16(source, kUtf8), out, out_size);
}

int WideToUtf8(const char16_t* source, char* out, size_t out_size) {
  if (source == nullptr || out == nullptr) return 0;
  return CopyOut(EncodeFromUtf16(source, kUtf8), out, out_size);
}

}  // namespace rux
}  // namespace tarvel
