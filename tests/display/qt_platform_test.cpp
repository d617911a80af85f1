#include "platform/display/qt_platform.h"

#include <gtest/gtest.h>

#include <string>

namespace tableclip {
namespace {

TEST(QtPlatformTest, KindOfEachName) {
  const struct {
    const char* name;
    QtPlatform kind;
  } cases[] = {
      {"xcb", QtPlatform::kX11},
      {"wayland", QtPlatform::kWayland},
      {"wayland-egl", QtPlatform::kWayland},
      {"wayland-brcm", QtPlatform::kWayland},
      {"windows", QtPlatform::kWindows},
      {"offscreen", QtPlatform::kOther},
      {"minimal", QtPlatform::kOther},
      {"", QtPlatform::kOther},
      {"xcb2", QtPlatform::kOther},    // a name is matched whole
      {"XCB", QtPlatform::kOther},     // and as Qt spells it
      {"waylan", QtPlatform::kOther},  // not a Wayland platform's prefix
      {"windowsx", QtPlatform::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QtPlatformNamed(c.name), c.kind);
    // Each kind's own name reads back as that kind.
    if (c.kind != QtPlatform::kOther) {
      EXPECT_EQ(QtPlatformNamed(QtPlatformName(c.kind)), c.kind);
    }
  }
  EXPECT_EQ(QtPlatformName(QtPlatform::kOther), "");
}

TEST(QtPlatformTest, NoApplicationIsNoPlatform) {
  EXPECT_EQ(RunningQtPlatform(), QtPlatform::kOther);
}

}  // namespace
}  // namespace tableclip
