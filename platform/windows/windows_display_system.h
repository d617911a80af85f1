#pragma once

// The display system on Windows (Qt's platform "windows"). The text goes on the
// clipboard through the Win32 API as CF_UNICODETEXT, every UTF-16 code unit of it as
// the copy made it: Qt's own text conversion would write each lone LF as CR LF, and a
// field's line breaks are part of the text.
//
// The text is offered, not rendered, when it is copied (delayed rendering): the copy
// holds its UTF-8 bytes alone, and the clipboard is ours at once. The first paste asks
// this program's owner window for it (WM_RENDERFORMAT): the UTF-16 block is made then,
// straight from the UTF-8 bytes, which are given back piece by piece as they are
// converted (when they grew in this display system's block), so the text is never held
// whole twice; the block is handed to the system (one it refuses stays ours, the text
// whole in it, for the next paste). The owner window's end (the program's
// exit, KeepTextAfterExit) renders a text still on offer, so the text outlives the
// program. When another program takes the clipboard (WM_DESTROYCLIPBOARD), the text is
// dropped at once and nothing of it stays in this process. The owner window answers on
// the thread that made it, the GUI thread, between its events.
//
// The copy's text grows in a block of this display system's own (NewTextStorage): address
// space reserved ahead and committed as the text grows, so a text of hundreds of MB is
// never copied to a larger block on its way (a heap block is, at every growth).
//
// Whether the clipboard was taken: the clipboard's owner is this program's own window
// and no one has written to it since (its sequence number is still the one our write
// got).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/display/display_system.h"

namespace tableclip {

class WindowsDisplaySystem : public DisplaySystem {
 public:
  WindowsDisplaySystem() = default;
  ~WindowsDisplaySystem() override;
  WindowsDisplaySystem(const WindowsDisplaySystem&) = delete;
  WindowsDisplaySystem& operator=(const WindowsDisplaySystem&) = delete;

  // Also throws EClipboardException "クリップボード (<the system's reason>) を開けません"
  // when another program keeps the clipboard open or Windows refuses the data; the
  // clipboard is then as it was, or empty when it was emptied before the refusal. Throws
  // EClipboardException naming the NUL character, the clipboard left as it was, when the
  // text holds one: every reader of CF_UNICODETEXT would stop there.
  void SetText(QByteArray utf8) override;
  // A block that never moves as the text grows (reserved address space, committed as
  // needed); SetTextBuffer takes a text grown in it, or anywhere else.
  std::unique_ptr<TextStorage> NewTextStorage() override;
  void SetTextBuffer(TextBuffer utf8) override;
  bool ClipboardTaken() const override;
  void CopyStarts() override {}
  void KeepTextAfterExit() override;

  // The bytes of copied text this object still holds: the offered text, UTF-8 or rendered,
  // until the system took it from a paste or another program took the clipboard; 0 after
  // (what the system holds of it is not counted).
  std::size_t HeldBytes() const noexcept;

 private:
  // The message-only window that owns what this program writes; made at the first copy.
  void* Owner();
  // Empties the clipboard and offers the text that `keep` stores, as SetText says.
  template <typename Keep>
  void Offer(Keep keep);
  // Lets go of the offered text, in either form.
  void Drop() noexcept;
  // Lets go of its UTF-8 bytes.
  void DropUtf8() noexcept;
  // The offered text as CF_UNICODETEXT, while the clipboard is open for it.
  void Render() noexcept;
  // Converts the offered text into rendered_, as the file's opening says. False when the
  // block cannot be had: the offer stands as it was; or when a piece does not convert as
  // counted: nothing of the text is kept, nor offered any more.
  bool RenderBlock() noexcept;
  // Opens and closes the clipboard once another program owns it, again later while that
  // program still has it open.
  void LetGoOfRendered() noexcept;
  // The owner window's messages (windows_display_system.cpp).
  friend struct OwnerWindow;

  void* owner_ = nullptr;  // HWND
  std::uint32_t sequence_ = 0;
  QByteArray text_;  // on offer, not yet rendered (SetText)
  // The same (SetTextBuffer): the block it grew in, and the text, its first bytes.
  std::unique_ptr<TextStorage> storage_;
  std::string_view stored_;
  // The text rendered but refused by the system (HGLOBAL): offered again at the next paste.
  void* rendered_ = nullptr;
  bool offered_ = false;
  int let_go_tries_ = 0;
};

}  // namespace tableclip
