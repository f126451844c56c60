/*
 * Moves single protobuf messages between memory and whole files in text or binary form, and packs
 * or unpacks whole files with zlib. Each reader loads the complete file into a string and then
 * parses it; each writer builds the complete string before it starts writing, so a message that
 * cannot be serialised leaves an existing file as it was. Small helpers log a failure and hand
 * back false, which callers return directly. Nothing is kept between calls.
 */
#include "common/tarvel/util/file/proto_util.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>
#include <sys/stat.h>

#include "common/tarvel/base/file_util.h"
#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_util.h"
#include "common/tarvel/util/encode/zlib_util.h"

namespace tarvel {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::TextFormat;

namespace {

// Swallows the parser's own complaints where a failure is expected.
class QuietErrorCollector : public google::protobuf::io::ErrorCollector {
 public:
  void AddError(int, google::protobuf::io::ColumnNumber, const std::string&) override {}
};

bool ReadContent(const std::string& file_name, std::string* content) {
  if (ReadFileToString(file_name, content)) return true;
  LOG(ERROR) << "Failed reading file from " << file_name;
  return false;
}

// Answers false in all cases, so a caller can log and fail in one return statement.
bool ParseFailed(const std::string& file_name) {
  LOG(ERROR) << "Unable to parse content of proto file " << file_name;
  return false;
}

bool WriteContent(const std::string& content, const std::string& file_name) {
  if (WriteStringToFile(content, file_name)) return true;
  LOG(ERROR) << "Unable to write to proto file " << file_name;
  return false;
}

// Binary parse that insists on every required field.
bool ParseBinary(const std::string& content, const std::string& file_name, Message* message) {
  // ParseFromString clears the message first, so old contents do not survive; after a failure the
  // message may be partly filled.
  if (!message->ParseFromString(content)) return ParseFailed(file_name);
  return true;
}

// Pipes and devices can also report size 0, hence the S_ISREG test. A failed stat answers false,
// so that the read attempt that follows reports the problem.
bool IsEmptyFile(const std::string& file_name) {
  struct stat status;
  return ::stat(file_name.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

}  // namespace

bool ReadTextProtoFile(const std::string& file_name, Message* message) {
  std::string content;
  if (!ReadContent(file_name, &content)) return false;
  if (!TextFormat::ParseFromString(content, message)) return ParseFailed(file_name);
  return true;
}

bool WriteTextProtoFile(const std::string& file_name, const Message& message) {
  std::string text;
  if (!TextFormat::PrintToString(message, &text)) {
    LOG(ERROR) << "Unable to print ascii proto message";
    return false;
  }
  return WriteContent(text, file_name);
}

bool ReadBinaryProtoFile(const std::string& file_name, Message* message) {
  std::string content;
  if (!ReadContent(file_name, &content)) return false;
  return ParseBinary(content, file_name, message);
}

bool ReadBinaryProtoFileMapped(const std::string& file_name, Message* message) {
  std::string content;
  // A message with no fields set is written as an empty file, which cannot
  // be mapped.
  const bool read = IsEmptyFile(file_name) ? ReadFileToString(file_name, &content)
                                           : ReadFileMapped(file_name, &content);
  if (!read) {
    LOG(ERROR) << "Failed reading file from " << file_name;
    return false;
  }
  return ParseBinary(content, file_name, message);
}

bool WriteBinaryProtoFile(const std::string& file_name, const Message& message) {
  std::string data;
  // The message library serialises a message that lacks required fields
  // without complaint in release builds; such a file could not be read back.
  if (!message.IsInitialized() || !message.SerializeToString(&data)) {
    LOG(ERROR) << "Unable to serialize binary proto message";
    return false;
  }
  return WriteContent(data, file_name);
}

// Tries the content as plain text and, when that fails, as zlib data holding text; the failed
// first parse is the only sign of a compressed file. A plain file with a syntax error takes the
// second path too and normally ends there with one general parse record.
bool ReadTextProtoFileWithReplace(const std::string& file_name, const std::string& search,
                                  const std::string& replacement, Message* message) {
  std::string content;
  if (!ReadContent(file_name, &content)) return false;
  TextFormat::Parser quiet_parser;
  QuietErrorCollector quiet;
  quiet_parser.RecordErrorsTo(&quiet);
  if (!quiet_parser.ParseFromString(content, message)) {
    std::string uncompressed;
    // The second parse uses the default parser, so errors in the uncompressed text are reported in
    // detail. It clears the message first, which removes whatever the first attempt filled in.
    if (!ZlibUncompress(content, &uncompressed) ||
        !TextFormat::ParseFromString(uncompressed, message)) {
      return ParseFailed(file_name);
    }
  }
  ReplaceInStringFields(search, replacement, message);
  return true;
}

// Walks the declared fields by reflection and calls itself for sub-messages. With search "ROOT"
// and replacement "/data", a field "ROOT/x" becomes "/data/x". Extensions are not among the fields
// visited.
void ReplaceInStringFields(const std::string& search, const std::string& replacement,
                           Message* message) {
  if (search.empty()) return;
  const Descriptor* descriptor = message->GetDescriptor();
  const Reflection* reflection = message->GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    // This test has to come before HasField, which protobuf allows on singular fields only. Maps
    // count as repeated and are skipped too.
    if (field->is_repeated()) continue;
    // Setting one member of a oneof clears the others, so only the current
    // member is touched. Absent sub-messages are not created: a type that
    // contains itself would never end.
    const bool present = reflection->HasField(*message, field);
    // real_containing_oneof is null for the synthetic oneof behind a proto3 optional field, so an
    // unset optional string is handled like a plain one and becomes set.
    if (field->real_containing_oneof() != nullptr && !present) continue;
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      std::string value = reflection->GetString(*message, field);
      ReplaceAll(&value, 0, search, replacement);
      reflection->SetString(message, field, std::move(value));
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && present) {
      ReplaceInStringFields(search, replacement, reflection->MutableMessage(message, field));
    }
  }
}

namespace {

// The input is completely in memory before the output is written, so both names may refer to the
// same file. The failure text is a prefix for the input name and ends in a blank.
void TransformFile(const std::string& input_file_name, const std::string& output_file_name,
                   bool (*transform)(const std::string&, std::string*), const char* failure) {
  std::string content;
  if (!ReadContent(input_file_name, &content)) return;
  std::string output;
  if (!transform(content, &output)) {
    LOG(ERROR) << failure << input_file_name;
    return;
  }
  WriteStringToFileOrDie(output, output_file_name);
}

}  // namespace

void CompressFile(const std::string& input_file_name, const std::string& output_file_name) {
  TransformFile(input_file_name, output_file_name, ZlibCompress, "Unable to compress file ");
}

void UncompressFile(const std::string& input_file_name, const std::string& output_file_name) {
  TransformFile(input_file_name, output_file_name, ZlibUncompress, "Unable to uncompress file ");
}

}  // namespace tarvel
