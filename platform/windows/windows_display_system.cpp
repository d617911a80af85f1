#include "platform/windows/windows_display_system.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "platform/base/errors.h"

namespace tableclip {
namespace {

// Another program may hold the clipboard open for a moment (a clipboard viewer reading
// our last copy); a few short tries ride that out without freezing the window.
constexpr int kOpenTries = 10;
constexpr auto kOpenPause = std::chrono::milliseconds(20);

std::u16string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string reason(reinterpret_cast<const char16_t*>(text), length);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r' ||
                             reason.back() == u' ' || reason.back() == u'.')) {
    reason.pop_back();
  }
  if (reason.empty()) {
    reason = u"エラー ";
    for (const char digit : std::to_string(error)) reason += static_cast<char16_t>(digit);
  }
  return reason;
}

[[noreturn]] void ThrowNotOpened(DWORD error) {
  throw EClipboardException(u"クリップボード (" + SystemReason(error) + u") を開けません");
}

// The text as a movable global block of UTF-16 with its terminating NUL, as
// CF_UNICODETEXT wants it. Throws std::bad_alloc when Windows has no memory for it.
HGLOBAL UnicodeTextBlock(const QByteArray& utf8) {
  const int units = utf8.isEmpty() ? 0
                                   : MultiByteToWideChar(CP_UTF8, 0, utf8.constData(),
                                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (!utf8.isEmpty() && units == 0) throw std::bad_alloc();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (static_cast<SIZE_T>(units) + 1) * sizeof(wchar_t));
  if (block == nullptr) throw std::bad_alloc();
  auto* text = static_cast<wchar_t*>(GlobalLock(block));
  if (text == nullptr) {
    GlobalFree(block);
    throw std::bad_alloc();
  }
  if (units > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.constData(), static_cast<int>(utf8.size()), text, units);
  }
  text[units] = L'\0';
  GlobalUnlock(block);
  return block;
}

}  // namespace

WindowsDisplaySystem::~WindowsDisplaySystem() {
  // What the window owned stays on the clipboard: the block is the system's.
  if (owner_ != nullptr) DestroyWindow(static_cast<HWND>(owner_));
}

void* WindowsDisplaySystem::Owner() {
  if (owner_ == nullptr) {
    owner_ = CreateWindowExW(0, L"STATIC", L"tableclip clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    if (owner_ == nullptr) ThrowNotOpened(GetLastError());
  }
  return owner_;
}

void WindowsDisplaySystem::SetText(QByteArray utf8) {
  // Every reader of CF_UNICODETEXT stops at the first NUL: the rest of the copy would be
  // lost while the note counts it whole. Nothing is written then.
  if (std::memchr(utf8.constData(), '\0', static_cast<std::size_t>(utf8.size())) != nullptr) {
    throw EClipboardException(
        u"コピーするテキストに NUL 文字 (U+0000) があります. Windows のクリップボードは NUL "
        u"文字より後を運べないため, コピーしませんでした");
  }
  HGLOBAL block = UnicodeTextBlock(utf8);
  const HWND owner = static_cast<HWND>(Owner());
  bool opened = false;
  DWORD error = ERROR_ACCESS_DENIED;
  for (int i = 0; i < kOpenTries && !opened; ++i) {
    if (i > 0) std::this_thread::sleep_for(kOpenPause);
    opened = OpenClipboard(owner);
    if (!opened) error = GetLastError();
  }
  if (!opened) {
    GlobalFree(block);
    ThrowNotOpened(error);
  }
  if (!EmptyClipboard() || SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    error = GetLastError();
    CloseClipboard();
    GlobalFree(block);  // still ours: only a successful SetClipboardData hands it over
    ThrowNotOpened(error);
  }
  CloseClipboard();
  // Read once the clipboard is closed: closing may count as a change of its own.
  sequence_ = GetClipboardSequenceNumber();
}

bool WindowsDisplaySystem::ClipboardTaken() const {
  return owner_ != nullptr && GetClipboardOwner() == static_cast<HWND>(owner_) &&
         GetClipboardSequenceNumber() == sequence_;
}

}  // namespace tableclip
