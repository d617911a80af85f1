#include "platform/windows/windows_display_system.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/errors.h"

namespace tableclip {
namespace {

// Every reader of CF_UNICODETEXT stops at the first NUL: the rest of the copy would be
// lost while the note counts it whole. Nothing is offered then.
void RefuseNul(const char* utf8, std::size_t size) {
  if (std::memchr(utf8, '\0', size) != nullptr) {
    throw EClipboardException(
        u"コピーするテキストに NUL 文字 (U+0000) があります. Windows のクリップボードは NUL "
        u"文字より後を運べないため, コピーしませんでした");
  }
}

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

// The text is converted in pieces of about this many bytes, each ending right after an
// ASCII byte: no character, nor any run of bytes that forms none, spans two pieces, so
// the pieces give the very code units the whole text would. A piece's bytes are given
// back once it is converted (when they lie in a block of ours), so rendering holds the
// text twice, as UTF-8 and as UTF-16, for one piece only.
constexpr std::size_t kPiece = std::size_t{1} << 18;

// Where the piece of `utf8` that starts at `at` (before its end) ends.
std::size_t PieceEnd(std::string_view utf8, std::size_t at) noexcept {
  std::size_t end = std::min(at + kPiece, utf8.size());
  while (end < utf8.size() && static_cast<unsigned char>(utf8[end - 1]) >= 0x80) ++end;
  return end;
}

// The UTF-16 code units of `utf8`; nothing when a piece is beyond what the system converts
// in one call.
std::optional<std::size_t> Utf16Units(std::string_view utf8) noexcept {
  std::size_t units = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t end = PieceEnd(utf8, at);
    if (end - at > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data() + at, static_cast<int>(end - at), nullptr, 0);
    if (n <= 0) return std::nullopt;
    units += static_cast<std::size_t>(n);
    at = end;
  }
  return units;
}

// Writes `utf8`, which Utf16Units counted as `units` code units, into `text` (room for
// them and the NUL that ends them), calling `converted(n)` each time its first n bytes
// are written and will not be read again. Whether the pieces came out as counted.
template <typename Converted>
bool WriteUtf16(std::string_view utf8, wchar_t* text, std::size_t units,
                Converted converted) noexcept {
  std::size_t written = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t end = PieceEnd(utf8, at);
    const std::size_t room =
        std::min(units - written, static_cast<std::size_t>(std::numeric_limits<int>::max()));
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data() + at, static_cast<int>(end - at),
                                      text + written, static_cast<int>(room));
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
    at = end;
    converted(at);
  }
  text[written] = L'\0';
  return written == units;
}

// The block a copy's text grows in: address space reserved ahead (twice what is asked)
// and committed as the text grows, each further reservation right behind the last, so
// the block does not move and growing does not copy the text (a heap block this large is
// copied to a new place at every growth). Only when the addresses behind it are taken
// does it move, once, into a reservation large enough. The reservations stay near the
// text's size: a system may keep bookkeeping for every reserved page (wine does, and never
// gives it back). Shrinking gives back the pages beyond the text.
class ReservedStorage final : public TextStorage {
 public:
  ReservedStorage() = default;
  ReservedStorage(const ReservedStorage&) = delete;
  ReservedStorage& operator=(const ReservedStorage&) = delete;
  ~ReservedStorage() override { Release(); }

  char* Grow(std::size_t capacity) override {
    if (capacity > reserved_) Reserve(RoundUp(std::max({capacity, 2 * reserved_, kFirst})));
    const std::size_t wanted = RoundUp(capacity);
    if (wanted > committed_) {
      // Region by region: a commit may not span two reservations.
      const bool done = EachRegion(committed_, wanted, [](char* at, std::size_t n) {
        return VirtualAlloc(at, n, MEM_COMMIT, PAGE_READWRITE) != nullptr;
      });
      if (!done) throw std::bad_alloc();
      committed_ = wanted;
    }
    return base_;
  }

  char* Shrink(std::size_t size) noexcept override {
    const std::size_t kept = RoundUp(size);
    if (kept < committed_ && EachRegion(kept, committed_, [](char* at, std::size_t n) {
          return VirtualFree(at, n, MEM_DECOMMIT) != 0;
        })) {
      committed_ = kept;
    }
    return base_;
  }

  // Gives back the pages wholly before byte `size`: what they held is gone, and the block
  // serves nothing after but its release. When the system keeps them, they stay.
  void GiveBackFront(std::size_t size) noexcept {
    const std::size_t end = std::min(size / kStep * kStep, committed_);
    if (end > given_back_ && EachRegion(given_back_, end, [](char* at, std::size_t n) {
          return VirtualFree(at, n, MEM_DECOMMIT) != 0;
        })) {
      given_back_ = end;
    }
  }

 private:
  static constexpr std::size_t kStep = std::size_t{1} << 16;  // the reservation granularity
  static constexpr std::size_t kFirst = std::size_t{1} << 24;
  static std::size_t RoundUp(std::size_t n) { return (n + kStep - 1) / kStep * kStep; }

  // Makes the reservation `size` bytes long: behind the last one, or else a new one that
  // the committed bytes move into.
  void Reserve(std::size_t size) {
    if (base_ != nullptr) {
      char* const end = base_ + reserved_;
      if (VirtualAlloc(end, size - reserved_, MEM_RESERVE, PAGE_NOACCESS) == end) {
        regions_.push_back(end);
        reserved_ = size;
        return;
      }
    }
    auto* moved = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
    if (moved == nullptr) throw std::bad_alloc();
    if (committed_ > 0 && VirtualAlloc(moved, committed_, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
      VirtualFree(moved, 0, MEM_RELEASE);
      throw std::bad_alloc();
    }
    if (committed_ > 0) std::memcpy(moved, base_, committed_);
    const std::size_t committed = committed_;
    Release();
    base_ = moved;
    regions_.push_back(moved);
    reserved_ = size;
    committed_ = committed;
  }

  // Calls `call` on each region's part of the bytes [from, to) of the block; whether every
  // call succeeded.
  template <typename Call>
  bool EachRegion(std::size_t from, std::size_t to, Call call) const noexcept {
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      const auto start = static_cast<std::size_t>(regions_[i] - base_);
      const std::size_t end =
          i + 1 < regions_.size() ? static_cast<std::size_t>(regions_[i + 1] - base_) : reserved_;
      const std::size_t a = std::max(from, start);
      const std::size_t b = std::min(to, end);
      if (a < b && !call(base_ + a, b - a)) return false;
    }
    return true;
  }

  void Release() noexcept {
    for (char* region : regions_) VirtualFree(region, 0, MEM_RELEASE);
    regions_.clear();
    base_ = nullptr;
    reserved_ = committed_ = given_back_ = 0;
  }

  char* base_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t committed_ = 0;
  std::size_t given_back_ = 0;  // the bytes before it decommitted (GiveBackFront)
  std::vector<char*> regions_;  // each reservation's first byte, the first at base_
};

// Posted to the owner window when another program has taken the clipboard: the clipboard
// opened and closed once more, so that a system which keeps the process's own copy of a
// rendered block until then (wine does) lets it go too.
constexpr UINT kLetGoOfRendered = WM_APP + 1;
constexpr UINT_PTR kLetGoTimer = 1;
constexpr UINT kLetGoRetryMs = 50;
constexpr int kLetGoMostTries = 100;

const wchar_t kOwnerClass[] = L"tableclip clipboard owner";

}  // namespace

struct OwnerWindow {
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

WindowsDisplaySystem::~WindowsDisplaySystem() {
  // What the window owns stays on the clipboard: destroying it renders the text
  // (WM_RENDERALLFORMATS), which is the system's from then on.
  if (owner_ != nullptr) DestroyWindow(static_cast<HWND>(owner_));
}

void* WindowsDisplaySystem::Owner() {
  if (owner_ == nullptr) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &OwnerWindow::Proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kOwnerClass;
    // Registered once per process; a second display system finds it there.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      ThrowNotOpened(GetLastError());
    }
    owner_ = CreateWindowExW(0, kOwnerClass, L"tableclip clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, instance, this);
    if (owner_ == nullptr) ThrowNotOpened(GetLastError());
  }
  return owner_;
}

void WindowsDisplaySystem::SetText(QByteArray utf8) {
  RefuseNul(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  Offer([&] { text_ = std::move(utf8); });
}

std::unique_ptr<TextStorage> WindowsDisplaySystem::NewTextStorage() {
  return std::make_unique<ReservedStorage>();
}

void WindowsDisplaySystem::SetTextBuffer(TextBuffer utf8) {
  RefuseNul(utf8.data(), utf8.size());
  Offer([&] {
    const char* bytes = utf8.data();
    TextBuffer::Taken taken = utf8.Release();
    storage_ = std::move(taken.storage);
    stored_ = std::string_view(bytes, taken.size);
  });
}

template <typename Keep>
void WindowsDisplaySystem::Offer(Keep keep) {
  const HWND owner = static_cast<HWND>(Owner());
  bool opened = false;
  DWORD error = ERROR_ACCESS_DENIED;
  for (int i = 0; i < kOpenTries && !opened; ++i) {
    if (i > 0) std::this_thread::sleep_for(kOpenPause);
    opened = OpenClipboard(owner);
    if (!opened) error = GetLastError();
  }
  if (!opened) ThrowNotOpened(error);
  // Emptying tells the last owner (this window, as a rule) that its text is gone.
  if (!EmptyClipboard()) {
    error = GetLastError();
    CloseClipboard();
    ThrowNotOpened(error);
  }
  // The text is offered, not rendered: converting it and handing it to the system is
  // left to the first paste (WM_RENDERFORMAT) or to the program's exit, so the copy is
  // done as soon as the clipboard is ours.
  Drop();
  keep();
  offered_ = true;
  // An offer returns no handle: only the error code tells a refusal.
  SetLastError(ERROR_SUCCESS);
  if (SetClipboardData(CF_UNICODETEXT, nullptr) == nullptr && GetLastError() != ERROR_SUCCESS) {
    error = GetLastError();
    Drop();
    CloseClipboard();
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

void WindowsDisplaySystem::KeepTextAfterExit() {
  if (owner_ != nullptr) SendMessageW(static_cast<HWND>(owner_), WM_RENDERALLFORMATS, 0, 0);
}

std::size_t WindowsDisplaySystem::HeldBytes() const noexcept {
  return static_cast<std::size_t>(text_.size()) + stored_.size() +
         (rendered_ != nullptr ? GlobalSize(rendered_) : 0);
}

void WindowsDisplaySystem::Drop() noexcept {
  DropUtf8();
  if (rendered_ != nullptr) GlobalFree(rendered_);
  rendered_ = nullptr;
  offered_ = false;
}

void WindowsDisplaySystem::DropUtf8() noexcept {
  text_ = QByteArray();
  storage_.reset();
  stored_ = {};
}

bool WindowsDisplaySystem::RenderBlock() noexcept {
  const std::string_view utf8 =
      !text_.isEmpty() ? std::string_view(text_.constData(), static_cast<std::size_t>(text_.size()))
                       : stored_;
  const std::optional<std::size_t> units = Utf16Units(utf8);
  if (!units) return false;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (*units + 1) * sizeof(wchar_t));
  if (block == nullptr) return false;
  auto* text = static_cast<wchar_t*>(GlobalLock(block));
  if (text == nullptr) {
    GlobalFree(block);
    return false;
  }
  auto* own = dynamic_cast<ReservedStorage*>(storage_.get());
  const bool whole = WriteUtf16(utf8, text, *units, [own](std::size_t converted) {
    if (own != nullptr) own->GiveBackFront(converted);
  });
  GlobalUnlock(block);
  // The UTF-8 bytes are of no more use, and those in a block of ours are given back.
  DropUtf8();
  if (!whole) {
    // Never with the bytes counted a moment ago; a part is not offered in the text's place.
    GlobalFree(block);
    offered_ = false;
    return false;
  }
  rendered_ = block;
  return true;
}

void WindowsDisplaySystem::Render() noexcept {
  if (!offered_) return;
  // Without memory for the block the paste gets no text; the offer stands for the next.
  if (rendered_ == nullptr && !RenderBlock()) return;
  // Refused, the block stays ours, the text whole in it, for the next paste.
  if (SetClipboardData(CF_UNICODETEXT, static_cast<HGLOBAL>(rendered_)) == nullptr) return;
  // The system has the text now.
  rendered_ = nullptr;
  Drop();
  // Rendering is a change of the clipboard's content, and it is still ours.
  sequence_ = GetClipboardSequenceNumber();
}

void WindowsDisplaySystem::LetGoOfRendered() noexcept {
  const HWND owner = static_cast<HWND>(owner_);
  // A copy of ours since (on offer, not rendered) has nothing to let go of.
  bool done = offered_ || ++let_go_tries_ > kLetGoMostTries;
  if (!done && OpenClipboard(owner)) {
    // Until the other program's emptying is through, the clipboard may still name us.
    done = GetClipboardOwner() != owner;
    CloseClipboard();
  }
  if (done) {
    KillTimer(owner, kLetGoTimer);
  } else {
    SetTimer(owner, kLetGoTimer, kLetGoRetryMs, nullptr);
  }
}

LRESULT CALLBACK OwnerWindow::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WindowsDisplaySystem*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_RENDERFORMAT:
      // Another program's GetClipboardData holds the clipboard open for us.
      if (wparam == CF_UNICODETEXT) self->Render();
      return 0;
    case WM_RENDERALLFORMATS:
      // Sent as the window goes (the program's end) while the text is still on offer.
      if (self->offered_ && OpenClipboard(window)) {
        if (GetClipboardOwner() == window) self->Render();
        CloseClipboard();
      }
      return 0;
    case WM_DESTROYCLIPBOARD:
      // Another copy replaces ours (or ours the last): nothing of this text is wanted.
      self->Drop();
      self->let_go_tries_ = 0;
      PostMessageW(window, kLetGoOfRendered, 0, 0);
      return 0;
    case kLetGoOfRendered:
    case WM_TIMER:
      if (message == kLetGoOfRendered || wparam == kLetGoTimer) self->LetGoOfRendered();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tableclip
