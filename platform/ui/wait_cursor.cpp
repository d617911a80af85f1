/*
 * Shows the application's wait cursor, either for the life of a scope object or from an event
 * filter that spots input likely to start a long move. The filter runs before the event reaches
 * its target, sets the cursor and queues Restore for the event loop. Qt stacks override cursors,
 * so each one set needs exactly one restore.
 */
#include "platform/ui/wait_cursor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

namespace tableclip {
namespace {

bool MayMoveFar(const QEvent& event, const QObject& watched) {
  switch (event.type()) {
    case QEvent::KeyPress: {
      const auto& key = static_cast<const QKeyEvent&>(event);
      const bool control = key.modifiers() & Qt::ControlModifier;
      switch (key.key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
          return true;
        case Qt::Key_Home:
        case Qt::Key_End:
          return control;
        default:
          return false;
      }
    }
    case QEvent::MouseButtonPress:
      return qobject_cast<const QScrollBar*>(&watched) != nullptr;
    case QEvent::MouseMove:
      return qobject_cast<const QScrollBar*>(&watched) != nullptr &&
             static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
    default:
      return false;
  }
}

}  // namespace

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

bool WaitCursorOnLongMoves::eventFilter(QObject* watched, QEvent* event) {
  // Further events while shown_ is set push no second cursor, so one restore is enough.
  if (!shown_ && MayMoveFar(*event, *watched)) {
    shown_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The move runs in the handler of this very event; the loop's next turn comes after.
    QTimer::singleShot(0, this, &WaitCursorOnLongMoves::Restore);
  }
  return false;
}

WaitCursorOnLongMoves::~WaitCursorOnLongMoves() { Restore(); }

void WaitCursorOnLongMoves::Restore() {
  // Timer and destructor both come here; the flag keeps a second call from popping another owner's
  // cursor.
  if (!shown_) return;
  shown_ = false;
  QApplication::restoreOverrideCursor();
}

}  // namespace tableclip
