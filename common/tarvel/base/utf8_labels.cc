/*
 * Splits UTF-8 text into one string per character and encodes single code points, using the
 * extended scheme that runs to six bytes. Each multi-byte character is decoded to its number and
 * handed to LabelsToUTF8String, which picks the length afresh from the value. Surrogates and
 * values above 0x10FFFF pass through in both directions.
 */
#include "common/tarvel/base/utf8_labels.h"

#include <cstdint>

#include "common/tarvel/base/logging.h"

namespace tarvel {

namespace {

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Each threshold reached adds one continuation byte: 0xE2 passes 0xC0 and 0xE0, giving 2.
int ContinuationCount(unsigned char lead) {
  int count = 0;
  for (unsigned char threshold : {0xC0, 0xE0, 0xF0, 0xF8, 0xFC}) {
    if (lead >= threshold) ++count;
  }
  return count;
}

}  // namespace

bool UTF8StringToLabels(const std::string& text, std::vector<std::string>* labels) {
  CHECK(labels != nullptr);
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) {
      labels->push_back(std::string(1, static_cast<char>(lead)));
      continue;
    }
    if (IsContinuation(lead)) {
      LOG(ERROR) << "UTF8StringToLabels: continuation byte as lead byte";
      return false;
    }
    int continuations = ContinuationCount(lead);
    // Keeps the payload bits of the lead. With 2 continuations the mask is (1 << 4) - 1 = 0x0F, so
    // 0xE2 contributes 2.
    uint32_t value = lead & ((1u << (6 - continuations)) - 1);
    for (int k = 0; k < continuations; ++k) {
      if (i >= text.size()) {
        LOG(ERROR) << "UTF8StringToLabels: truncated utf-8 byte sequence";
        return false;
      }
      unsigned char byte = static_cast<unsigned char>(text[i++]);
      if (!IsContinuation(byte)) {
        LOG(ERROR) << "UTF8StringToLabels: missing/invalid continuation byte";
        return false;
      }
      // Multiplying by 64 makes room for six more bits. The longest form carries 1 + 5 * 6 = 31
      // bits, so the cast to int below cannot turn negative.
      value = value * 64 + (byte & 0x3F);
    }
    labels->push_back(LabelsToUTF8String(static_cast<int>(value)));
  }
  return true;
}

std::string LabelsToUTF8String(int code_point) {
  if (code_point < 0) {
    LOG(ERROR) << "LabelsToUTF8String: Invalid character found: " << code_point;
    return std::string();
  }
  uint32_t c = static_cast<uint32_t>(code_point);
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  int continuations;
  unsigned char lead_mark;
  if (c < 0x800) {
    continuations = 1, lead_mark = 0xC0;
  } else if (c <= 0xFFFF) {
    continuations = 2, lead_mark = 0xE0;
  } else if (c <= 0x1FFFFF) {
    continuations = 3, lead_mark = 0xF0;
  } else if (c <= 0x3FFFFFF) {
    continuations = 4, lead_mark = 0xF8;
  } else {
    continuations = 5, lead_mark = 0xFC;
  }
  // The lead takes the bits above the continuation groups, and the loop then writes those groups
  // from high to low. For 0x20AC this gives 0xE0 | 2 = E2, then 82 and AC.
  std::string bytes(1, static_cast<char>(lead_mark | (c >> (6 * continuations))));
  for (int k = continuations - 1; k >= 0; --k) {
    bytes += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
  }
  return bytes;
}

}  // namespace tarvel
