#pragma once

// A long piece of work as the user sees it (platform/base/wait.h): nothing until it has
// lasted the delay (a second unless told), then a dialog, modal to the window, with a
// キャンセル button that Esc presses too; either stops the work. A copy's walk shows
// "コピー中" and counts its records; a wait for a server (or a late piece of a copy)
// shows "サーバー", "サーバーの応答を待っています". While the dialog shows, the window's
// events are handled every few hundredths of a second and the pointer is the busy one; the
// dialog keeps the user's input from reaching the window, and the work keeps its grid
// from reading. The dialog goes at Done, or with the object.

#include <QElapsedTimer>
#include <QPointer>
#include <chrono>
#include <memory>

#include "platform/base/wait.h"

class QProgressDialog;
class QWidget;

namespace tableclip {

class QtWait : public Wait {
 public:
  // `window`: the window the dialog belongs to (null: none); once it is gone, all work is
  // stopped. The dialog appears once the work has lasted `delay`.
  explicit QtWait(QWidget* window, std::chrono::milliseconds delay = std::chrono::seconds(1));
  ~QtWait() override;
  QtWait(const QtWait&) = delete;
  QtWait& operator=(const QtWait&) = delete;

  bool Waiting(const WaitState& state) override;
  void Done() noexcept override;

  // The dialog while it shows, else null.
  QProgressDialog* Dialog() const { return dialog_.get(); }

 private:
  void Show(const WaitState& state);
  void Update(const WaitState& state);

  QPointer<QWidget> window_;
  bool had_window_;
  std::chrono::milliseconds delay_;
  QElapsedTimer since_events_;
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace tableclip
