#pragma once

#include <memory>

#include "record_text/text_buffer.h"

namespace tableclip {

// The system clipboard as the copy commands see it.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Takes over `text`, UTF-8 (no copy is made), and replaces the clipboard's content
  // with it as plain Unicode text; nothing else is placed. Throws EClipboardException
  // ("クリップボード %s を開けません") when the clipboard cannot be taken, the former content kept;
  // EOutOfResources
  // ("システムリソースが足りません") when the text cannot be placed.
  virtual void SetAsText(TextBuffer text) = 0;

  // An empty storage for the text of a copy to be given to SetAsText: a text that grew in
  // it is taken over as it is. Null when any storage will do (a malloc block). Throws
  // std::bad_alloc when it cannot be made.
  virtual std::unique_ptr<TextStorage> NewTextStorage() { return nullptr; }
};

}  // namespace tableclip
