#ifndef COMMON_TARVEL_UTIL_FILE_RECORDIO_H_
#define COMMON_TARVEL_UTIL_FILE_RECORDIO_H_

#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/tarvel/base/string_piece.h"

namespace tarvel {

// A record file is a sequence of records, each a 4-byte little-endian length
// followed by that many bytes; there is no header, checksum or padding.
// Files and records stay below 2^31 bytes.

// Appends records to a file, creating it when needed. A file that cannot be
// opened ends the process. Records reach the file at the latest when the
// writer is destroyed.
class RecordWriter {
 public:
  explicit RecordWriter(const std::string& file_name);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  bool Write(const char* data, int length);
  bool Write(const std::string& record);
  bool Write(StringPiece record);
  // Refuses, with a WARNING record, a message that lacks required fields.
  bool WriteMessage(const google::protobuf::MessageLite& message);

 private:
  bool WriteRaw(const char* data, size_t length);

  FILE* file_;
};

// Reads the records of a file in order. A file that cannot be opened ends the
// process. The current record stays valid until the next call of Next.
class RecordReader {
 public:
  static constexpr size_t kInitialCapacity = 1048576;

  explicit RecordReader(const std::string& file_name);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Goes back to the first record and learns the file's size anew.
  bool Reset();
  // 1 when the following record is now current, 0 at the end of the file,
  // -1 (with an ERROR record) for a short or unreadable record.
  int Next();

  bool GetRecord(const char** data, uint32_t* length) const;
  bool GetRecord(std::string* record) const;
  bool GetRecord(StringPiece* record) const;

  // Parses the current record; a WARNING record and false when it is not a
  // complete message.
  bool ParseCurrent(google::protobuf::MessageLite* message) const;
  // Moves on to the next record that parses as a complete message, skipping
  // others silently; false at the end of the file or on an error.
  bool ReadMessage(google::protobuf::MessageLite* message);

 private:
  bool ReadRaw(char* data, size_t length);
  bool CurrentParses(google::protobuf::MessageLite* message) const;

  FILE* file_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = kInitialCapacity;
  int64_t file_size_ = 0;
  uint32_t length_ = 0;
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_UTIL_FILE_RECORDIO_H_
