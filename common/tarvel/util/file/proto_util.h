#ifndef COMMON_TARVEL_UTIL_FILE_PROTO_UTIL_H_
#define COMMON_TARVEL_UTIL_FILE_PROTO_UTIL_H_

#include <google/protobuf/message.h>

#include <string>

namespace tarvel {

// One message per file. Every failure writes an ERROR record and answers
// false. Reading requires every required field; writing replaces the file.
bool ReadTextProtoFile(const std::string& file_name, google::protobuf::Message* message);
bool WriteTextProtoFile(const std::string& file_name, const google::protobuf::Message& message);
bool ReadBinaryProtoFile(const std::string& file_name, google::protobuf::Message* message);
// Reads through a read-only mapping; an empty file is the empty message.
bool ReadBinaryProtoFileMapped(const std::string& file_name, google::protobuf::Message* message);
bool WriteBinaryProtoFile(const std::string& file_name, const google::protobuf::Message& message);

// Reads a text-format file, plain or compressed with ZlibCompress, then
// applies ReplaceInStringFields.
bool ReadTextProtoFileWithReplace(const std::string& file_name, const std::string& search,
                                  const std::string& replacement,
                                  google::protobuf::Message* message);

// Replaces every occurrence of `search` in the singular string and bytes
// fields of the message and of its present sub-messages. Unset string fields
// become set to their default with the replacement applied (members of a
// oneof only when they are its current member). Repeated fields are left
// alone; an empty `search` changes nothing.
void ReplaceInStringFields(const std::string& search, const std::string& replacement,
                           google::protobuf::Message* message);

// Whole-file zlib compression. When the input cannot be read or does not
// (un)compress, an ERROR record is written and the output is not touched; a
// failure to write the output ends the process.
void CompressFile(const std::string& input_file_name, const std::string& output_file_name);
void UncompressFile(const std::string& input_file_name, const std::string& output_file_name);

}  // namespace tarvel

#endif  // COMMON_TARVEL_UTIL_FILE_PROTO_UTIL_H_
