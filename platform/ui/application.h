#pragma once

// The application object. Every exception that reaches the event loop ends in
// HandleException, which shows the error box; none crosses the loop.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace tableclip {

class TApplication : public QApplication {
 public:
  // The title comes from the file name the program was started under (argv[0]).
  TApplication(int& argc, char** argv);

  // The error box's caption, e.g. "Tableclip".
  const QString& Title() const { return title_; }

  // Delivers the event; an exception thrown while handling it is shown in the error box
  // and the event counts as handled.
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the modal error box for `error` (caption Title(), text ErrorBoxText).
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
};

}  // namespace tableclip
