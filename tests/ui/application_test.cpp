#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "platform/errors.h"
#include "tests/ui/ui_fixture.h"

namespace tableclip {
namespace {

// Throws from its event handler, as a click handler of the program does.
class Thrower : public QObject {
 public:
  int handled = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    ++handled;
    throw EDatabaseError(u"Query1: データセットは閉じているため, この操作は実行できません");
  }
};

TEST(ApplicationTest, ExceptionFromEventLoopShowsOneBoxAndLoopGoesOn) {
  testing::ErrorBoxes boxes;
  Thrower thrower;
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QCoreApplication::processEvents();

  EXPECT_EQ(thrower.handled, 2);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Tableclip"));
  EXPECT_EQ(boxes.Shown()[0].text,
            QStringLiteral("Query1: データセットは閉じているため, この操作は実行できません."));
}

TEST(ApplicationTest, TitleFromExecutableName) {
  EXPECT_EQ(static_cast<TApplication*>(QCoreApplication::instance())->Title(),
            QStringLiteral("Tableclip"));
}

}  // namespace
}  // namespace tableclip
