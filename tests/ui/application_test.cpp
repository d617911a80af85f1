/*
 * Expects the running application object, taken as a TApplication, to give the title "Tableclip".
 */
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace tableclip {
namespace {

TEST(ApplicationTest, TitleFromExecutableName) {
  EXPECT_EQ(static_cast<TApplication*>(QCoreApplication::instance())->Title(),
            QStringLiteral("Tableclip"));
}

}  // namespace
}  // namespace tableclip
