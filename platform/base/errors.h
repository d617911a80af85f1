#pragma once

// Failures are exceptions of this small hierarchy, each carrying the Japanese message
// the error box shows. A failure that wraps another does so with std::throw_with_nested;
// the box shows the innermost message.

#include <stdexcept>
#include <string>

namespace tableclip {

class Exception : public std::runtime_error {
 public:
  explicit Exception(std::u16string message);
  const std::u16string& Message() const { return message_; }

 private:
  std::u16string message_;
};

// Data access: aliases, table files, SQL, closed data sets.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// The clipboard could not be opened: "クリップボード %s を開けません".
class EClipboardException : public Exception {
 public:
  using Exception::Exception;
};

// The text could not be placed: "システムリソースが足りません".
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

// The memory left is too little: "メモリが足りないため, コピーできません (N 行目)" from a
// copy that would outgrow it, "メモリが足りません" for any other allocation that failed.
class EOutOfMemory : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace tableclip
