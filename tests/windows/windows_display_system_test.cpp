#include "platform/windows/windows_display_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/base/errors.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// What any program reads from the clipboard as CF_UNICODETEXT.
std::u16string ClipboardText() {
  std::u16string text;
  if (!OpenClipboard(nullptr)) return u"(not opened)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const char16_t*>(GlobalLock(data))) {
      text = units;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void WriteAsAnotherProgram(const wchar_t* text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(block), text, bytes);
  GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
}

TEST(WindowsDisplaySystem, EveryCodeUnitAsTheCopyMadeIt) {
  const struct {
    const char* name;
    const char* utf8;
  } cases[] = {
      {"lone LF, lone CR, CR LF", "a\nb\rc\r\nd\r\n"},
      {"quotes and tabs", "\"x\"\t'y'\t\"\"\r\n"},
      {"Japanese and beyond the BMP", "株式会社テスト\t😀\r\n"},
      {"empty", ""},
  };
  WindowsDisplaySystem display;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    display.SetText(QByteArray(c.utf8));
    EXPECT_EQ(ClipboardText(), Utf8ToUtf16(c.utf8));
    EXPECT_TRUE(display.ClipboardTaken());
  }
}

TEST(WindowsDisplaySystem, AnotherWriterTakesTheClipboard) {
  WindowsDisplaySystem display;
  display.SetText(QByteArray("ours"));
  ASSERT_TRUE(display.ClipboardTaken());
  WriteAsAnotherProgram(L"theirs");
  EXPECT_FALSE(display.ClipboardTaken());
  EXPECT_EQ(ClipboardText(), u"theirs");
}

TEST(WindowsDisplaySystem, ClipboardHeldOpenIsAnErrorNamingTheReason) {
  WindowsDisplaySystem display;
  display.SetText(QByteArray("before"));
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    OpenClipboard(nullptr);
    SetEvent(opened);
    WaitForSingleObject(release, 10'000);
    CloseClipboard();
  });
  WaitForSingleObject(opened, 10'000);
  std::u16string message;
  try {
    display.SetText(QByteArray("after"));
  } catch (const EClipboardException& e) {
    message = e.Message();
  }
  SetEvent(release);
  holder.join();
  CloseHandle(opened);
  CloseHandle(release);
  EXPECT_TRUE(message.starts_with(u"クリップボード (") && message.ends_with(u") を開けません"))
      << Utf16ToUtf8(message);
  EXPECT_GT(message.size(), std::u16string_view(u"クリップボード () を開けません").size());
  EXPECT_EQ(ClipboardText(), u"before");
}

TEST(WindowsDisplaySystem, ANulIsRefusedAndTheClipboardKept) {
  using namespace std::string_literals;
  const std::string texts[] = {"row 1\r\nrow \0 2\r\nrow 3\r\n"s, "\0"s, "end\0"s};
  WindowsDisplaySystem display;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    display.SetText(QByteArray("before"));
    std::u16string message;
    try {
      display.SetText(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    } catch (const EClipboardException& e) {
      message = e.Message();
    }
    EXPECT_NE(message.find(u"NUL 文字"), std::u16string::npos) << Utf16ToUtf8(message);
    EXPECT_EQ(ClipboardText(), u"before");
  }
}

}  // namespace
}  // namespace tableclip
