/*
 * Appends length-prefixed records to a file and reads them back in order. The writer sends a
 * length and then the payload through one buffered stream, and a record counts as written only if
 * both parts succeed. The reader advances with Next, which loads one record into a reusable
 * buffer; the accessors then look at that buffer without moving the file. Before the first
 * successful Next, and after a Next that did not return 1, the current record is empty.
 */
#include "common/tarvel/util/file/recordio.h"

#include <climits>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/util/encode/varint.h"

namespace tarvel {

namespace {

constexpr size_t kLengthBytes = 4;

// Gives the same value on any host byte order: the bytes 2C 01 00 00 yield 44 + (1 << 8) = 300.
// The cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the higher
// bits.
uint32_t LoadFixed32(const char* bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < kLengthBytes; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return value;
}

}  // namespace

RecordWriter::RecordWriter(const std::string& file_name) : file_(fopen(file_name.c_str(), "ab")) {
  if (file_ == nullptr) LOG(FATAL) << "Fail to open file for writing:" << file_name;
}

RecordWriter::~RecordWriter() {
  // Buffered records that cannot be flushed now are lost; say so.
  if (file_ != nullptr && fclose(file_) != 0) LOG(ERROR) << "RecordWriter error.";
}

bool RecordWriter::Write(const char* data, int length) {
  if (length < 0) {
    LOG(ERROR) << "RecordWriter error.";
    return false;
  }
  char length_bytes[kLengthBytes];
  StoreFixed32(length_bytes, static_cast<uint32_t>(length));
  return WriteRaw(length_bytes, kLengthBytes) && WriteRaw(data, static_cast<size_t>(length));
}

// The explicit StringPiece selects the overload with the size check; passing the string itself
// would call this function again without end.
bool RecordWriter::Write(const std::string& record) { return Write(StringPiece(record)); }

bool RecordWriter::Write(StringPiece record) {
  // A longer record would not fit its length field.
  if (record.size() > INT_MAX) {
    LOG(ERROR) << "RecordWriter error.";
    return false;
  }
  return Write(record.data(), static_cast<int>(record.size()));
}

bool RecordWriter::WriteMessage(const google::protobuf::MessageLite& message) {
  if (!message.IsInitialized()) {
    LOG(WARNING) << "Missing required fields." << message.InitializationErrorString();
    return false;
  }
  std::string data;
  if (!message.SerializeToString(&data)) return false;
  return Write(data);
}

bool RecordWriter::WriteRaw(const char* data, size_t length) {
  while (length > 0) {
    // The error flag is not cleared here, so after one failure each later write of at least one
    // byte fails as well.
    const size_t written = fwrite(data, 1, length, file_);
    // A failed flush of buffered bytes may still count the new bytes as
    // written; only the stream's error flag tells.
    if (written == 0 || ferror(file_)) {
      LOG(ERROR) << "RecordWriter error.";
      return false;
    }
    data += written;
    length -= written;
  }
  return true;
}

RecordReader::RecordReader(const std::string& file_name) : file_(fopen(file_name.c_str(), "rb")) {
  if (file_ == nullptr) LOG(FATAL) << "Fail to open file:" << file_name;
  buffer_.reset(new char[capacity_]);
  Reset();
}

RecordReader::~RecordReader() {
  if (file_ != nullptr) fclose(file_);
}

// The size learned here is where Next stops, so records appended afterwards become visible only
// after another Reset.
bool RecordReader::Reset() {
  length_ = 0;
  if (fseeko(file_, 0, SEEK_END) != 0 || (file_size_ = ftello(file_)) < 0 ||
      fseeko(file_, 0, SEEK_SET) != 0) {
    LOG(ERROR) << "RecordReader Reset error.";
    return false;
  }
  return true;
}

int RecordReader::Next() {
  length_ = 0;
  int64_t position = ftello(file_);
  if (position < 0) {
    LOG(ERROR) << "Tell error.";
    return -1;
  }
  if (position == file_size_) return 0;
  char length_bytes[kLengthBytes];
  if (file_size_ - position < static_cast<int64_t>(kLengthBytes) ||
      !ReadRaw(length_bytes, kLengthBytes)) {
    LOG(ERROR) << "Read size error.";
    return -1;
  }
  const uint32_t length = LoadFixed32(length_bytes);
  position = ftello(file_);
  if (position < 0) {
    LOG(ERROR) << "Tell error.";
    return -1;
  }
  // Checked before the buffer grows, so a damaged length such as 0xFFFFFFFF in a small file does
  // not cause a huge allocation.
  if (length > file_size_ - position) {
    LOG(ERROR) << "read error.";
    return -1;
  }
  // Doubling from 1048576, a record of 3000000 bytes gets a buffer of 4194304. The old contents
  // are not copied, since the previous record is no longer current.
  if (length > capacity_) {
    while (capacity_ < length) capacity_ *= 2;
    buffer_.reset(new char[capacity_]);
  }
  if (!ReadRaw(buffer_.get(), length)) {
    LOG(ERROR) << "Read data error.";
    return -1;
  }
  length_ = length;
  return 1;
}

bool RecordReader::ReadRaw(char* data, size_t length) {
  while (length > 0) {
    const size_t read = fread(data, 1, length, file_);
    if (read == 0) {
      LOG(ERROR) << "Read error.";
      return false;
    }
    data += read;
    length -= read;
  }
  return true;
}

bool RecordReader::GetRecord(const char** data, uint32_t* length) const {
  *data = buffer_.get();
  *length = length_;
  return true;
}

bool RecordReader::GetRecord(std::string* record) const {
  record->assign(buffer_.get(), length_);
  return true;
}

bool RecordReader::GetRecord(StringPiece* record) const {
  *record = StringPiece(buffer_.get(), length_);
  return true;
}

// The partial parse accepts missing required fields without a log record from protobuf, and
// IsInitialized then tests for them. This keeps the skipping in ReadMessage silent.
bool RecordReader::CurrentParses(google::protobuf::MessageLite* message) const {
  return message->ParsePartialFromArray(buffer_.get(), static_cast<int>(length_)) &&
         message->IsInitialized();
}

bool RecordReader::ParseCurrent(google::protobuf::MessageLite* message) const {
  if (CurrentParses(message)) return true;
  LOG(WARNING) << "Missing required fields.";
  return false;
}

// The end of the file and a read error both end the loop with false; a caller that must tell them
// apart has to use Next and ParseCurrent.
bool RecordReader::ReadMessage(google::protobuf::MessageLite* message) {
  while (Next() == 1) {
    if (CurrentParses(message)) return true;
  }
  return false;
}

}  // namespace tarvel
