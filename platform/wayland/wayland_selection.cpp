#include "platform/wayland/wayland_selection.h"

// The application's one selection and the calls that reach it; the work behind them is
// in the files wayland_selection_impl.h names.

#include <malloc.h>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <memory>

#include "platform/display/qt_platform.h"
#include "platform/wayland/wayland_selection_impl.h"

namespace tableclip {
namespace {

wl_display* QtDisplay() {
  if (RunningQtPlatform() != QtPlatform::kWayland) return nullptr;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  if (native == nullptr) return nullptr;
  return static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

WaylandSelection* application_selection = nullptr;
bool application_selection_made = false;

}  // namespace

WaylandSelection* WaylandSelection::ForApplication() {
  if (application_selection_made) return application_selection;
  application_selection_made = true;
  wl_display* const display = QtDisplay();
  if (display == nullptr) return nullptr;
  auto impl = std::make_unique<Impl>();
  if (!impl->Bind(display)) return nullptr;
  impl->Start();
  application_selection = new WaylandSelection(std::move(impl));
  // Gone before Qt's connection goes with the application object.
  qAddPostRoutine([] {
    delete application_selection;
    application_selection = nullptr;
  });
  return application_selection;
}

WaylandSelection::WaylandSelection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WaylandSelection::~WaylandSelection() = default;

bool WaylandSelection::Offer(QByteArray text) { return impl_->Offer(std::move(text)); }
void WaylandSelection::CopyStarts() { impl_->CopyStarts(); }
bool WaylandSelection::Owned() const { return impl_->Owned(); }

void WaylandSelection::KeepUntilReplaced(const std::function<bool()>& given_up) {
  // What the window and the query freed goes back to the system: the process that stays
  // holds little more than the text.
  if (impl_->Kept()) malloc_trim(0);
  while (impl_->Kept() && !given_up()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace tableclip
