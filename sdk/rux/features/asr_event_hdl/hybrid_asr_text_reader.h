#ifndef SDK_RUX_FEATURES_ASR_EVENT_HDL_HYBRID_ASR_TEXT_READER_H_
#define SDK_RUX_FEATURES_ASR_EVENT_HDL_HYBRID_ASR_TEXT_READER_H_

#include <string>

#include "sdk/rux/features/asr_event_hdl/asr_text_reader.h"

namespace tarvel {
namespace rux {

// Words are runs of Latin letters with at most one apostrophe, and single CJK
// ideographs (U+4E00 to U+9FA5).
class HybridAsrTextReader : public AsrTextReader {
 public:
  explicit HybridAsrTextReader(const std::string& text) : AsrTextReader(text) {}

 protected:
  bool IsWordChar(int position) const override;
  AsrToken ReadWord() override;

 private:
  bool IsCjk(int position) const;
  bool IsApostrophe(int position) const;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FEATURES_ASR_EVENT_HDL_HYBRID_ASR_TEXT_READER_H_
