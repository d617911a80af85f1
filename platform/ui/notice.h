#pragma once

// A short notice beside a widget, drawn as a tooltip, that goes away by itself after a
// few seconds. Screen readers hear it as a tooltip being shown: it is a tooltip to
// accessibility clients, named by its text.

#include <QLabel>
#include <QTimer>
#include <chrono>

namespace tableclip {

class Notice : public QLabel {
  Q_OBJECT

 public:
  // The notice belongs to `owner`'s window and shows for `duration` each time.
  explicit Notice(QWidget* owner, std::chrono::milliseconds duration = std::chrono::seconds(3));

  // Shows `text` just below `anchor`, replacing a notice still shown.
  void ShowBelow(QWidget* anchor, const QString& text);

 private:
  QTimer hide_timer_;
};

}  // namespace tableclip
