// The replaced operator new and delete reach every test of a program, so this
// test has a program of its own.
#include "host/code_page.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// While set, every allocation of this thread leaves errno changed although it
// succeeds, as malloc is allowed to (it does when it falls back from growing
// the heap to a mapping).
thread_local bool t_allocations_change_errno = false;

void* Allocate(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory != nullptr && t_allocations_change_errno) errno = ENOMEM;
  return memory;
}

// Kept out of line: the compiler would otherwise see free() meet memory from
// operator new.
__attribute__((noinline)) void Release(void* memory) { std::free(memory); }

}  // namespace

void* operator new(std::size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Release(memory); }

namespace tarvel {
namespace rux {
namespace {

const std::string kNihaoUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";
const std::string kNihaoGbk = "\xC4\xE3\xBA\xC3";

// Runs the case in one host character set and restores the default after it.
class CharsetScope {
 public:
  explicit CharsetScope(const std::string& charset) { EXPECT_TRUE(SetHostCharset(charset)); }
  ~CharsetScope() { SetHostCharset("UTF-8"); }
};

// Texts longer than one conversion block grow the result between the
// conversion call and the look at why it stopped.
TEST(CodePageTest, LongTextsSurviveAllocationsThatChangeErrno) {
  CharsetScope scope("CP936");
  std::string utf8;
  std::string gbk;
  for (int i = 0; i < 400; ++i) {
    utf8 += "a" + kNihaoUtf8;
    gbk += "a" + kNihaoGbk;
  }
  t_allocations_change_errno = true;
  std::string ansi = Utf8ToAnsi(utf8);
  std::string back = AnsiToUtf8(gbk);
  t_allocations_change_errno = false;
  EXPECT_EQ(ansi, gbk);
  EXPECT_EQ(back, utf8);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
