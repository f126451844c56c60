/*
 * Creates and deletes scratch folders and writes test files whole.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tarvel {
namespace testing {

TempDir::TempDir() {
  // mkdtemp fills in the X's in place, hence a writable array.
  char name[] = "/tmp/quenlo6_test_XXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() {
  // Taking an error_code keeps a failed removal from throwing here.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace testing
}  // namespace tarvel
