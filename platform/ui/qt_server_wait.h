#pragma once

// A wait for the database server as the user sees it: nothing for its first second, then
// a dialog, modal to the window, "サーバーの応答を待っています" with キャンセル; the button
// or Esc gives the wait up (the query's read then fails, and the window shows why). While
// the dialog shows, the window's events are handled every few hundredths of a second; the
// dialog keeps the user's input from reaching the window, and the query keeps its grid
// from reading (query.h).

#include <QPointer>
#include <chrono>
#include <memory>

#include "platform/server_wait.h"

class QProgressDialog;
class QWidget;

namespace tableclip {

class QtServerWait : public ServerWait {
 public:
  // `window`: the window the dialog belongs to (null: none); once it is gone, every wait is
  // given up.
  // The dialog appears once a wait has lasted `delay`.
  explicit QtServerWait(QWidget* window, std::chrono::milliseconds delay = std::chrono::seconds(1));
  ~QtServerWait() override;
  QtServerWait(const QtServerWait&) = delete;
  QtServerWait& operator=(const QtServerWait&) = delete;

  bool Waiting(std::chrono::milliseconds waited) override;
  void Done() noexcept override;

  // The dialog while it shows, else null.
  QProgressDialog* Dialog() const { return dialog_.get(); }

 private:
  QPointer<QWidget> window_;
  bool had_window_;
  std::chrono::milliseconds delay_;
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace tableclip
