/*
 * A tooltip-styled label that hides itself when its single-shot timer fires, with an accessibility
 * factory that gives it the tooltip role.
 */
#include "platform/ui/notice.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tableclip {
namespace {

// The string must match the class's qualified name in its meta-object. Null for other classes lets
// Qt go on to its other factories.
QAccessibleInterface* NoticeAccessible(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("tableclip::Notice") && object->isWidgetType()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ToolTip);
  }
  return nullptr;
}

}  // namespace

Notice::Notice(QWidget* owner, std::chrono::milliseconds duration)
    : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
  // A function-local static, so only the first Notice installs the factory.
  static const bool registered = (QAccessible::installFactory(NoticeAccessible), true);
  (void)registered;
  setObjectName(QStringLiteral("Notice"));
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  setAutoFillBackground(true);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setMargin(3);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  hide_timer_.setSingleShot(true);
  hide_timer_.setInterval(duration);
  connect(&hide_timer_, &QTimer::timeout, this, &QWidget::hide);
}

void Notice::ShowBelow(QWidget* anchor, const QString& text) {
  // Hidden first, so that a screen reader hears a notice again even when its text did
  // not change.
  hide();
  setText(text);
  setAccessibleName(text);
  adjustSize();
  // Global coordinates, because a tooltip is a window of its own.
  move(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
  show();
  // Restarts a timer still running from an earlier notice, so this text gets the full duration.
  hide_timer_.start();
}

}  // namespace tableclip
