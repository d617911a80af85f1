#include "platform/windows/windows_display_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/errors.h"
#include "record_text/text_buffer.h"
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
  // The extra unit is the terminating NUL, by which readers of CF_UNICODETEXT find the end of the
  // text.
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(block), text, bytes);
  GlobalUnlock(block);
  // Once this succeeds the system owns the block, so it is not freed here.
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

// A reader on a thread of its own, as another program's paste is: its GetClipboardData
// waits for this thread to render the offered text, so this thread keeps answering its
// messages until the reader is done.
std::u16string ClipboardTextFromAnotherThread() {
  std::u16string text;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread reader([&] {
    text = ClipboardText();
    SetEvent(done);
  });
  while (MsgWaitForMultipleObjects(1, &done, FALSE, 10'000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  reader.join();
  CloseHandle(done);
  return text;
}

// Answers this thread's messages for a moment (what was posted to the owner window).
void AnswerMessages() {
  for (int i = 0; i < 20; ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
}

TEST(WindowsDisplaySystem, OfferedTextRenderedOnceForAnotherThreadsPaste) {
  WindowsDisplaySystem display;
  display.SetText(QByteArray("a\tb\r\n株式会社\r\n"));
  EXPECT_EQ(display.HeldBytes(), std::string_view("a\tb\r\n株式会社\r\n").size());
  EXPECT_EQ(ClipboardTextFromAnotherThread(), u"a\tb\r\n株式会社\r\n");
  // Rendered, the text is the system's: nothing of it is held here, and the next paste
  // reads the same.
  EXPECT_EQ(display.HeldBytes(), 0u);
  EXPECT_EQ(ClipboardTextFromAnotherThread(), u"a\tb\r\n株式会社\r\n");
  EXPECT_TRUE(display.ClipboardTaken());
}

TEST(WindowsDisplaySystem, NothingHeldOnceAnotherWriterTookTheClipboard) {
  const struct {
    const char* name;
    bool pasted_first;
  } cases[] = {
      {"offered, never pasted", false},
      {"rendered by a paste", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsDisplaySystem display;
    display.SetText(QByteArray(1 << 20, 'x'));
    if (c.pasted_first) {
      ASSERT_EQ(ClipboardTextFromAnotherThread().size(), 1u << 20);
    }
    WriteAsAnotherProgram(L"theirs");
    AnswerMessages();
    EXPECT_EQ(display.HeldBytes(), 0u);
    EXPECT_FALSE(display.ClipboardTaken());
    EXPECT_EQ(ClipboardText(), u"theirs");
  }
}

TEST(WindowsDisplaySystem, OfferedTextStaysWhenTheDisplaySystemGoes) {
  const struct {
    const char* name;
    bool keep_called;
  } cases[] = {
      {"KeepTextAfterExit, then the end", true},
      {"the end alone", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      WindowsDisplaySystem display;
      display.SetText(QByteArray("kept\r\n"));
      if (c.keep_called) display.KeepTextAfterExit();
    }
    EXPECT_EQ(ClipboardText(), u"kept\r\n");
    WriteAsAnotherProgram(L"");
  }
}

TEST(WindowsDisplaySystem, TextGrownInItsOwnBlockIsPastedWhole) {
  const struct {
    const char* name;
    bool addresses_behind_taken;
  } cases[] = {
      {"the block grows behind itself", false},
      {"the block moves once: the addresses behind it are taken", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsDisplaySystem display;
    TextBuffer text(display.NewTextStorage());
    text.Append("first\r\n");
    void* obstacle = nullptr;
    if (c.addresses_behind_taken) {
      // Right behind the block's first reservation (16 MiB), so it cannot grow there.
      obstacle = VirtualAlloc(const_cast<char*>(text.data()) + (1 << 24), 1 << 16, MEM_RESERVE,
                              PAGE_NOACCESS);
      ASSERT_NE(obstacle, nullptr);
    }
    // Some 48 MiB, through several reservations, every line numbered.
    std::u16string expected = u"first\r\n";
    for (int i = 0; i < 3'000'000; ++i) {
      const std::string line = std::to_string(i) + "\t株式会社\r\n";
      text.Append(line);
      if (i % 500'000 == 0) expected += Utf8ToUtf16(line);
    }
    const std::size_t size = text.size();
    display.SetTextBuffer(std::move(text));
    EXPECT_EQ(display.HeldBytes(), size);
    const std::u16string pasted = ClipboardTextFromAnotherThread();
    EXPECT_EQ(Utf16ToUtf8(pasted).size(), size);
    std::u16string sampled = pasted.substr(0, 7);
    for (std::size_t at = 7; at < pasted.size();) {
      const std::size_t end = pasted.find(u"\r\n", at) + 2;
      const std::u16string line = pasted.substr(at, end - at);
      if (std::stoi(Utf16ToUtf8(line)) % 500'000 == 0) sampled += line;
      at = end;
    }
    EXPECT_EQ(sampled, expected);
    EXPECT_EQ(display.HeldBytes(), 0u);
    if (obstacle != nullptr) VirtualFree(obstacle, 0, MEM_RELEASE);
  }
}

// The text as a conversion of the whole in one call reads it: what a paste must get,
// every code unit, whatever pieces the rendering converts.
std::u16string WholeConversion(std::string_view utf8) {
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::u16string text(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      reinterpret_cast<wchar_t*>(text.data()), units);
  return text;
}

// Where two texts first differ (the shorter one's end when one begins the other); npos
// when they are the same.
std::size_t FirstDifference(std::u16string_view a, std::u16string_view b) {
  const auto [at, _] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return a.size() == b.size() && at == a.end() ? std::u16string_view::npos
                                               : static_cast<std::size_t>(at - a.begin());
}

TEST(WindowsDisplaySystem, TextRenderedFromItsOwnBlockIsExactAtEveryPaste) {
  // A few MiB each, so that the rendering takes them in several pieces, with every kind
  // of byte sequence at every offset: a unit whose length shares no factor with a power
  // of two, repeated.
  const struct {
    const char* name;
    std::string unit;
    int repeats;
  } cases[] = {
      {"one to four bytes a character, a line break in each unit",
       "a\t\xc3\xa9\xe6\xa0\xaa\xf0\x9f\x98\x80\r\n", 200'001},
      {"a run of characters with no ASCII byte, longer than a piece",
       "\xe6\xa0\xaa\xe5\xbc\x8f\xe4\xbc\x9a\xf0\x9f\x98\x80\xc3\xa9", 300'001},
      {"bytes that form no character beside ASCII ones", "\x80x\xe3\x81\ty\xf0\x9f\x98\r\n\xff\xc3",
       250'001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsDisplaySystem display;
    TextBuffer text(display.NewTextStorage());
    for (int i = 0; i < c.repeats; ++i) text.Append(c.unit);
    const std::u16string expected = WholeConversion(text.view());
    display.SetTextBuffer(std::move(text));
    constexpr std::size_t kSame = std::u16string_view::npos;
    EXPECT_EQ(FirstDifference(ClipboardTextFromAnotherThread(), expected), kSame);
    // Rendered: the UTF-8 bytes are given back, and the next paste reads the system's.
    EXPECT_EQ(display.HeldBytes(), 0u);
    EXPECT_EQ(FirstDifference(ClipboardTextFromAnotherThread(), expected), kSame);
    EXPECT_EQ(FirstDifference(ClipboardText(), expected), kSame);
    EXPECT_TRUE(display.ClipboardTaken());
  }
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
  // SetText must not run until the other thread has the clipboard open, or it could succeed and
  // leave message empty.
  WaitForSingleObject(opened, 10'000);
  std::u16string message;
  try {
    display.SetText(QByteArray("after"));
  } catch (const EClipboardException& e) {
    message = e.Message();
  }
  // The holder has to be released before the join, which would otherwise last until its ten-second
  // wait ran out. ClipboardText below also needs the clipboard closed again.
  SetEvent(release);
  holder.join();
  CloseHandle(opened);
  CloseHandle(release);
  EXPECT_TRUE(message.starts_with(u"クリップボード (") && message.ends_with(u") を開けません"))
      << Utf16ToUtf8(message);
  // Longer than the same message with empty brackets, so some reason stands between them whatever
  // its wording.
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
