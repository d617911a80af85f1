/*
 * Checks that an exception thrown under Guarded ends as an error box and goes no further. The
 * handler is posted by three routes, run by processEvents, and its failures are read back from an
 * ErrorBoxes that lives for one case. A last test calls Guarded directly with a failed allocation.
 */
#include "platform/ui/guarded.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <new>

#include "platform/base/errors.h"
#include "tests/support/ui_fixture.h"

namespace tableclip {
namespace {

// Fails from its event handler, behind the boundary, as the grid's handlers do.
class FailingReceiver : public QObject {
 public:
  std::function<void()> handler;

 protected:
  bool event(QEvent* event) override {
    // Queued calls to this object also arrive through here, so everything but the User event must
    // reach QObject::event or they would be dropped.
    if (event->type() != QEvent::User) return QObject::event(event);
    Guarded(handler);
    return true;
  }
};

TEST(GuardedTest, FailureInAHandlerShowsOneBoxAndTheLoopGoesOn) {
  using Post = std::function<void(FailingReceiver&, std::function<void()>)>;
  const struct {
    const char* name;
    Post post;
  } cases[] = {
      {"queued call",
       [](FailingReceiver& r, std::function<void()> h) {
         QMetaObject::invokeMethod(
             &r, [h] { Guarded(h); }, Qt::QueuedConnection);
       }},
      {"signal", [](FailingReceiver& r,
                    std::function<void()> h) { QTimer::singleShot(0, &r, [h] { Guarded(h); }); }},
      {"event handler",
       [](FailingReceiver& r, std::function<void()> h) {
         r.handler = std::move(h);
         // postEvent takes ownership of the event, so nothing here deletes it.
         QCoreApplication::postEvent(&r, new QEvent(QEvent::User));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ErrorBoxes boxes;
    FailingReceiver receiver;
    int started = 0;
    int finished = 0;
    auto handler = [&] {
      ++started;
      throw EDatabaseError(u"Query1: データセットは閉じているため, この操作は実行できません");
      ++finished;
    };
    c.post(receiver, handler);
    QCoreApplication::processEvents();
    // The same failure again: a second box shows that the first left the loop and the receiver
    // working.
    c.post(receiver, handler);
    QCoreApplication::processEvents();

    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 0);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    // The thrown message has no final full stop; the text expected in the box has one.
    EXPECT_EQ(boxes.Shown()[1].caption, QStringLiteral("Tableclip"));
    EXPECT_EQ(boxes.Shown()[1].text,
              QStringLiteral("Query1: データセットは閉じているため, この操作は実行できません."));
  }
}

TEST(GuardedTest, FailedAllocationShowsJapaneseText) {
  testing::ErrorBoxes boxes;
  Guarded([] { throw std::bad_alloc(); });

  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("メモリが足りません."));
}

}  // namespace
}  // namespace tableclip
