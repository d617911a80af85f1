#pragma once

// The progress of a long walk as the user sees it: nothing for its first second, then a
// dialog, modal to the window, that counts the records and stops the walk when the user
// presses Esc or its button. While the dialog shows, the window's events are handled
// every few hundredths of a second; the dialog keeps the user's input from reaching the
// window itself.

#include <QElapsedTimer>
#include <QPointer>
#include <chrono>
#include <memory>

#include "platform/progress.h"

class QProgressDialog;
class QString;
class QWidget;

namespace tableclip {

// A progress dialog as the program's waits show it: modal to `window`, captioned `title`,
// a キャンセル button that Esc presses too, shown at once when asked, never closing or
// resetting by itself.
std::unique_ptr<QProgressDialog> NewProgressDialog(QWidget* window, const QString& title);

class QtProgress : public Progress {
 public:
  // `window`: the window the dialog belongs to. The dialog appears at the first step
  // once the walk has run for `delay`.
  explicit QtProgress(QWidget* window, std::chrono::milliseconds delay = std::chrono::seconds(1));
  // The dialog goes with the walk.
  ~QtProgress() override;
  QtProgress(const QtProgress&) = delete;
  QtProgress& operator=(const QtProgress&) = delete;

  bool Step(std::int64_t done, std::int64_t total) override;

  // The dialog once shown, else null.
  QProgressDialog* Dialog() const { return dialog_.get(); }

 private:
  void Show();
  void Update(std::int64_t done, std::int64_t total);

  QPointer<QWidget> window_;
  std::chrono::milliseconds delay_;
  QElapsedTimer walk_;
  QElapsedTimer since_events_;
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace tableclip
