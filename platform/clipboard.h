#pragma once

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
};

}  // namespace tableclip
