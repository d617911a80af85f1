// The protocol objects the selection binds on Qt's connection, on a queue of our own:
// the registry's seat and data device manager, the data device, and the seat's keyboard
// and pointer, which are there only for the serials of the user's input. All given back
// by ~Impl once the serving thread has stopped.

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/wayland/wayland_selection_impl.h"

namespace tableclip {
namespace {

void NoSeatName(void*, wl_seat*, const char*) {}
void KeyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void DeviceLeave(void*, wl_data_device*) {}
void DeviceMotion(void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void DeviceDrop(void*, wl_data_device*) {}
void RegistryRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

bool WaylandSelection::Impl::Bind(wl_display* display) {
  display_ = display;
  queue_ = wl_display_create_queue(display_);
  wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
  if (queue_ == nullptr || wrapper_ == nullptr) return false;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
  registry_ = wl_display_get_registry(wrapper_);
  static const wl_registry_listener registry_listener = {&Impl::Global, &RegistryRemove};
  wl_registry_add_listener(registry_, &registry_listener, this);
  // The globals, then the seat's capabilities.
  if (wl_display_roundtrip_queue(display_, queue_) < 0 || seat_ == nullptr || manager_ == nullptr) {
    return false;
  }
  if (wl_display_roundtrip_queue(display_, queue_) < 0) return false;
  device_ = wl_data_device_manager_get_data_device(manager_, seat_);
  static const wl_data_device_listener device_listener = {
      &Impl::DataOffer,
      [](void* data, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
         wl_data_offer*) { static_cast<Impl*>(data)->DropOffers(); },
      &DeviceLeave,
      &DeviceMotion,
      &DeviceDrop,
      &Impl::Selection};
  wl_data_device_add_listener(device_, &device_listener, this);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return wake_fd_ >= 0;
}

void WaylandSelection::Impl::Global(void* data, wl_registry* registry, uint32_t name,
                                    const char* interface, uint32_t version) {
  auto* self = static_cast<Impl*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
    // Version 4: the events up to it are the ones our listeners know.
    self->seat_ = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min<uint32_t>(version, 4)));
    static const wl_seat_listener seat_listener = {&Impl::Capabilities, &NoSeatName};
    wl_seat_add_listener(self->seat_, &seat_listener, self);
  } else if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0 &&
             self->manager_ == nullptr) {
    self->manager_ = static_cast<wl_data_device_manager*>(wl_registry_bind(
        registry, name, &wl_data_device_manager_interface, std::min<uint32_t>(version, 3)));
  }
}

// Our own keyboard and pointer are there for the serials of the user's input: the
// compositor sends every input event to each of them, as to Qt's. A copy's selection is
// set with the serial of the key or button press that started it (selection_check.cpp).
// A seat's keyboard or pointer may come and go (a device unplugged); each goes with it and
// is made anew.
void WaylandSelection::Impl::Capabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* self = static_cast<Impl*>(data);
  self->ReleaseInput(capabilities);
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && self->keyboard_ == nullptr) {
    self->keyboard_ = wl_seat_get_keyboard(seat);
    static const wl_keyboard_listener keyboard_listener = {
        &KeyboardKeymap,
        [](void* data, wl_keyboard*, uint32_t serial, wl_surface*, wl_array*) {
          static_cast<Impl*>(data)->InputSerial(serial);
          static_cast<Impl*>(data)->KeyboardFocus(true);
        },
        [](void* data, wl_keyboard*, uint32_t, wl_surface*) {
          static_cast<Impl*>(data)->KeyboardFocus(false);
        },
        [](void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t, uint32_t state) {
          auto* self = static_cast<Impl*>(data);
          state == WL_KEYBOARD_KEY_STATE_PRESSED ? self->Press(serial) : self->InputSerial(serial);
        },
        &KeyboardModifiers,
        &KeyboardRepeat};
    wl_keyboard_add_listener(self->keyboard_, &keyboard_listener, self);
  }
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && self->pointer_ == nullptr) {
    self->pointer_ = wl_seat_get_pointer(seat);
    // Built field by field: libwayland's listener grows with every pointer version, and
    // the events after version 4 never come.
    static const wl_pointer_listener pointer_listener = [] {
      wl_pointer_listener listener{};
      listener.enter = [](void* data, wl_pointer*, uint32_t serial, wl_surface*, wl_fixed_t,
                          wl_fixed_t) { static_cast<Impl*>(data)->InputSerial(serial); };
      listener.leave = &PointerLeave;
      listener.motion = &PointerMotion;
      listener.button = [](void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t,
                           uint32_t state) {
        auto* self = static_cast<Impl*>(data);
        state == WL_POINTER_BUTTON_STATE_PRESSED ? self->Press(serial) : self->InputSerial(serial);
      };
      listener.axis = &PointerAxis;
      return listener;
    }();
    wl_pointer_add_listener(self->pointer_, &pointer_listener, self);
  }
}

void WaylandSelection::Impl::ReleaseInput(uint32_t kept_capabilities) {
  // The release requests came with later versions; before them the proxy merely goes.
  const auto release = [](auto*& proxy, void (*release)(std::remove_reference_t<decltype(proxy)>),
                          void (*destroy)(std::remove_reference_t<decltype(proxy)>),
                          uint32_t since) {
    if (proxy == nullptr) return;
    (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(proxy)) >= since ? release : destroy)(proxy);
    proxy = nullptr;
  };
  if (!(kept_capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) {
    release(keyboard_, &wl_keyboard_release, &wl_keyboard_destroy, 3);
    focused_ = false;
  }
  if (!(kept_capabilities & WL_SEAT_CAPABILITY_POINTER)) {
    release(pointer_, &wl_pointer_release, &wl_pointer_destroy, 3);
  }
}

WaylandSelection::Impl::~Impl() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  DropOffers();
  for (const Source& source : sources_) wl_data_source_destroy(source.source);
  if (checking_ != nullptr) wl_data_source_destroy(checking_);
  if (check_ != nullptr) wl_callback_destroy(check_);
  ReleaseInput(0);
  if (device_ != nullptr) {
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(device_)) >= 2) {
      wl_data_device_release(device_);
    } else {
      wl_data_device_destroy(device_);
    }
  }
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (manager_ != nullptr) wl_data_device_manager_destroy(manager_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (wrapper_ != nullptr) wl_proxy_wrapper_destroy(wrapper_);
  if (display_ != nullptr) wl_display_flush(display_);
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

}  // namespace tableclip
