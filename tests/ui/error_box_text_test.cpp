#include "platform/ui/error_box_text.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/base/errors.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

TEST(ApplicationTitleTest, NameUpToFirstFullStopCapitalised) {
  const struct {
    std::u16string path;
    std::u16string title;
  } cases[] = {
      {u"tableclip", u"Tableclip"},        {u"/usr/local/bin/tableclip", u"Tableclip"},
      {u"TABLECLIP.EXE", u"Tableclip"},    {u"./my.tool.bin", u"My"},
      {u"/opt/x/TableClip", u"Tableclip"}, {u"2go", u"2go"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(ApplicationTitle(c.path), c.title);
  }
}

#ifdef _WIN32
TEST(ApplicationTitle, WindowsPathsEndAtBackslashOrDrive) {
  const struct {
    const char16_t* path;
    const char16_t* title;
  } cases[] = {
      {uR"(C:\Program Files\tableclip\tableclip.exe)", u"Tableclip"},
      {uR"(\\server\share\TABLECLIP.EXE)", u"Tableclip"},
      {u"C:tableclip.exe", u"Tableclip"},
      {u"D:/mixed\\dir/TableClip.Exe", u"Tableclip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.path));
    EXPECT_EQ(ApplicationTitle(c.path), c.title);
  }
}
#endif

template <typename E>
std::exception_ptr Thrown(E error) {
  return std::make_exception_ptr(std::move(error));
}

// `outer` thrown with `inner` nested inside it.
template <typename Outer>
std::exception_ptr Nested(Outer outer, std::exception_ptr inner) {
  // Rethrowing makes `inner` the exception being handled, which std::throw_with_nested then stores
  // beside a copy of `outer`. `inner` must not be null.
  try {
    try {
      std::rethrow_exception(inner);
    } catch (...) {
      std::throw_with_nested(outer);
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The code of the last character decides: "/" (U+002F) lies above the full stop (U+002E) and gets
// one, "-" (U+002D) does not.
TEST(ErrorBoxTextTest, FullStopAfterCharactersAboveIt) {
  const struct {
    const char* name;
    std::u16string message;
    std::u16string text;
  } cases[] = {
      {"Japanese last character", u"Query1: データセットは閉じているため, この操作は実行できません",
       u"Query1: データセットは閉じているため, この操作は実行できません."},
      {"already a full stop", u"Done.", u"Done."},
      {"U+002F is above", u"path a/", u"path a/."},
      {"U+002D is not", u"range 1-", u"range 1-"},
      {"U+0021 is not", u"Stop!", u"Stop!"},
      {"U+0029 is not", u"(x)", u"(x)"},
      {"ideographic full stop is above", u"終わり。", u"終わり。."},
      {"digit", u"code 7", u"code 7."},
      {"empty message", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorBoxText(Thrown(EDatabaseError(c.message))), c.text);
  }
}

// An empty inner message or a thrown int falls back to the exception around it. The full stop rule
// still applies, so the text ending in ")" gets none.
TEST(ErrorBoxTextTest, InnermostMessageThatHasOne) {
  const struct {
    const char* name;
    std::exception_ptr error;
    std::u16string text;
  } cases[] = {
      {"plain", Thrown(EClipboardException(u"クリップボード x を開けません")),
       u"クリップボード x を開けません."},
      {"nested", Nested(EDatabaseError(u"outer"), Thrown(EDatabaseError(u"inner"))), u"inner."},
      {"twice nested",
       Nested(EDatabaseError(u"outer"),
              Nested(EDatabaseError(u"middle"), Thrown(EDatabaseError(u"deep")))),
       u"deep."},
      {"inner without message", Nested(EDatabaseError(u"outer"), Thrown(EDatabaseError(u""))),
       u"outer."},
      {"inner not an exception", Nested(EDatabaseError(u"outer"), Thrown(42)), u"outer."},
      {"standard exception as UTF-8", Thrown(std::runtime_error("読めません")), u"読めません."},
      {"nested standard exception",
       Nested(EOutOfResources(u"システムリソースが足りません"),
              Thrown(std::runtime_error("disk full"))),
       u"disk full."},
      {"not an exception at all", Thrown(42), u""},
      {"failed allocation, in Japanese", Thrown(std::bad_alloc()), u"メモリが足りません."},
      {"copy too large for the memory left",
       Thrown(EOutOfMemory(u"メモリが足りないため, コピーできません (7 行目)")),
       u"メモリが足りないため, コピーできません (7 行目)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorBoxText(c.error), c.text);
  }
}

}  // namespace
}  // namespace tableclip
