#pragma once

// The application object, with the error box. Failures reach HandleException from the
// edge of each handler (Guarded, platform/ui/guarded.h), before they could unwind into
// Qt's dispatch.
//
// notify() does not catch: an exception that got as far has already unwound through
// Qt's frames, which is undefined behaviour (the event is leaked, Qt's state may be
// torn), so a box shown from there would hide a missing Guarded behind a program that
// goes on in a broken state. Such an exception ends the program at once instead
// (std::terminate, which names it), where the fault is plain to see.
//
// The reads of every data set end (EndAllReads) once the event loop has control again
// after the event that began one (a queued call, asked for by the data sets), and
// whenever the loop is about to wait, so that no lock is held between user actions.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace tableclip {

class TApplication : public QApplication {
 public:
  // The title comes from the file name the program was started under (argv[0]).
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // The error box's caption, e.g. "Tableclip".
  const QString& Title() const { return title_; }

  // Shows the modal error box for `error` (caption Title(), text ErrorBoxText). Events
  // are processed while the box is open, each handler behind its own Guarded; a failure
  // whose text an open box already shows shows no second box.
  void HandleException(std::exception_ptr error);

  // Replaces the box: `hook` receives caption and text instead of a window being shown,
  // so that tests observe boxes without blocking. An empty hook restores the box.
  using ErrorBoxHook = std::function<void(const QString& caption, const QString& text)>;
  void SetErrorBoxHook(ErrorBoxHook hook) { hook_ = std::move(hook); }

 protected:
  virtual void ShowErrorBox(const QString& caption, const QString& text);

 private:
  QString title_;
  ErrorBoxHook hook_;
  QStringList showing_;  // the texts of the boxes open now, innermost last
};

}  // namespace tableclip
