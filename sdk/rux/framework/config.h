#ifndef SDK_RUX_FRAMEWORK_CONFIG_H_
#define SDK_RUX_FRAMEWORK_CONFIG_H_

#include <json/json.h>

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tarvel {
namespace rux {

// One JSON document whose values are read and written by dotted section
// paths: in "a.b.c" every part names a member of a nested object, and empty
// parts are dropped. A path with no parts is refused by every operation.
//
// Getters accept only the exactly matching JSON type (an integer is not a
// real number) and never add anything to the document; setters create the
// objects along the path on demand but never change the type of an entry
// that is already there, nor nest the document deeper than the JSON reader
// reads back. Not thread-safe.
class Config {
 public:
  // What GetType() reports.
  enum Kind {
    kNone = 0,  // missing, null, an integer only an unsigned type holds, or an object
    kInt = 1,
    kDouble = 2,
    kBool = 3,
    kString = 4,
    kArray = 5,
  };

  Config();
  virtual ~Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // Parses the whole stream (comments allowed). The parsed value replaces the
  // document when `replace` is set or the document is still null; otherwise
  // an object is merged into an object document, and anything else fails. A
  // failure leaves the document as it was.
  bool Load(std::istream& in, bool replace);
  bool LoadFile(const std::string& path, bool replace);
  // Format 0, styled JSON text, is the only one. False also when the text
  // could not all be written.
  bool Save(std::ostream& out, int format) const;
  bool SaveFile(const std::string& path, int format) const;

  bool GetInt(const std::string& path, int* value) const;
  bool GetBool(const std::string& path, bool* value) const;
  bool GetDouble(const std::string& path, double* value) const;
  bool GetString(const std::string& path, std::string* value) const;
  // An array of strings only; `values` is replaced on success alone.
  bool GetStrVec(const std::string& path, std::vector<std::string>* values) const;
  int GetType(const std::string& path) const;

  bool SetInt(const std::string& path, int value);
  bool SetBool(const std::string& path, bool value);
  bool SetDouble(const std::string& path, double value);
  bool SetString(const std::string& path, const std::string& value);
  bool SetStrVec(const std::string& path, const std::vector<std::string>& values);
  // Stores the value the JSON text holds: an integer, a real, a string, a
  // bool, an object or a non-empty array whose first element is a string.
  bool SetJson(const std::string& path, const std::string& json_text);

  // The path a key stands for; subclasses map their keys here.
  virtual std::string ResolvePath(const std::string& key) const;

  const Json::Value& document() const { return *root_; }

 private:
  // The entry at the path, or null when there is none.
  const Json::Value* FindSection(const std::string& path) const;
  bool PutValue(const std::string& path, const Json::Value& value);
  // The document as text of the format; false for an unknown format.
  bool WriteDocument(std::ostream& out, int format) const;
  // The non-empty parts of the resolved path.
  std::vector<std::string> PathParts(const std::string& path) const;

  std::unique_ptr<Json::Value> root_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_CONFIG_H_
