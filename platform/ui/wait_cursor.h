#pragma once

// The wait cursor over the program's windows while work runs that does not let the
// window answer.

#include <QObject>

namespace tableclip {

// Shows the wait cursor for the object's life.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Watches a grid and its vertical scroll bar: a key or a drag that may move far through
// the records (Ctrl+Home, Ctrl+End, PgUp, PgDn, the scroll bar) shows the wait cursor
// until the event loop runs again, that is, until the move is done.
class WaitCursorOnLongMoves : public QObject {
 public:
  explicit WaitCursorOnLongMoves(QObject* parent) : QObject(parent) {}
  // A cursor still shown goes with the object.
  ~WaitCursorOnLongMoves() override;
  // Watches `widget` from now on.
  void Watch(QObject* widget) { widget->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Restore();

  bool shown_ = false;
};

}  // namespace tableclip
