#include "platform/wayland/wayland_selection.h"

#include <malloc.h>
#include <qpa/qplatformnativeinterface.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/wayland/paste_writer.h"

namespace tableclip {
namespace {

// The types of our text. The compositor's X11 bridge offers them to X programs as
// UTF8_STRING and TEXT.
const std::vector<std::string> kTypes = {"text/plain;charset=utf-8", "text/plain"};

// How long Offer() waits for the compositor's answer.
constexpr auto kAnswerPatience = std::chrono::seconds(5);

wl_display* QtDisplay() {
  if (!qGuiApp || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    return nullptr;
  }
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  if (native == nullptr) return nullptr;
  return static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

}  // namespace

class WaylandSelection::Impl {
 public:
  // Binds what we need on `display`; false when the compositor lacks a seat or a data
  // device manager.
  bool Bind(wl_display* display);
  void Start();
  ~Impl();

  bool Offer(QByteArray text);
  bool Owned() const;
  bool Kept() const;

 private:
  struct Source {
    wl_data_source* source;
    QByteArray text;
  };
  struct OfferTypes {
    wl_data_offer* offer;
    std::vector<std::string> types;
  };

  // The thread that serves the selection: it alone touches what follows the mutex's
  // part below, once started.
  void Run();
  bool Round();  // one turn of the loop; false when the connection is gone
  void TakeRequest();
  void Finish(bool taken);
  void Tell();  // wakes the GUI thread after a change it may wait for

  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version);
  static void Capabilities(void* data, wl_seat* seat, uint32_t capabilities);
  static void SourceSend(void* data, wl_data_source* source, const char* type, int32_t fd);
  static void SourceCancelled(void* data, wl_data_source* source);
  static void DataOffer(void* data, wl_data_device* device, wl_data_offer* offer);
  static void Selection(void* data, wl_data_device* device, wl_data_offer* offer);
  static void OfferType(void* data, wl_data_offer* offer, const char* type);
  static void CheckDone(void* data, wl_callback* callback, uint32_t time);
  void InputSerial(uint32_t serial) { serial_ = serial; }
  void KeyboardFocus(bool focused) { focused_ = focused; }
  // Releases the keyboard and pointer unless `kept_capabilities` still has them.
  void ReleaseInput(uint32_t kept_capabilities);
  void DropOffers();

  wl_display* display_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;  // the display's proxy on our queue
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_data_device_manager* manager_ = nullptr;
  wl_data_device* device_ = nullptr;
  int wake_fd_ = -1;
  std::thread thread_;

  // The serving thread's own.
  uint32_t serial_ = 0;
  bool focused_ = false;         // one of our surfaces has the keyboard
  std::vector<Source> sources_;  // not yet cancelled; the last is the newest
  std::vector<OfferTypes> offers_;
  wl_data_source* checking_ = nullptr;
  wl_data_source* owned_source_ = nullptr;  // the selection, as far as we know
  wl_callback* check_ = nullptr;
  bool check_seen_ = false;
  bool check_cancelled_ = false;
  PasteWriter pastes_;

  // Shared with the GUI thread.
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  // Each Offer() numbers its request; the answer names the request it is for, and a
  // selection taken for a request nobody waits for any more (the GUI thread gave up on
  // it) is dropped, so that no late answer is taken for a later request's.
  std::optional<QByteArray> request_;
  uint64_t requests_ = 0;
  uint64_t awaited_ = 0;       // the request the GUI thread waits for; 0: none
  uint64_t checking_for_ = 0;  // the request whose selection is being checked
  uint64_t answer_for_ = 0;
  bool answer_ = false;
  bool owned_ = false;
  bool ended_ = false;  // the connection is gone
  bool stop_ = false;
  std::size_t pastes_in_progress_ = 0;
};

namespace {

void NoSeatName(void*, wl_seat*, const char*) {}

void KeyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void SourceTarget(void*, wl_data_source*, const char*) {}
void SourceDropPerformed(void*, wl_data_source*) {}
void SourceDndFinished(void*, wl_data_source*) {}
void SourceAction(void*, wl_data_source*, uint32_t) {}
void OfferSourceActions(void*, wl_data_offer*, uint32_t) {}
void OfferAction(void*, wl_data_offer*, uint32_t) {}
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
// compositor sends every input event to each of them, as to Qt's. A seat's keyboard or
// pointer may come and go (a device unplugged); each goes with it and is made anew.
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
        [](void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t, uint32_t) {
          static_cast<Impl*>(data)->InputSerial(serial);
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
      listener.button = [](void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t, uint32_t) {
        static_cast<Impl*>(data)->InputSerial(serial);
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

void WaylandSelection::Impl::Start() {
  thread_ = std::thread([this] { Run(); });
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

void WaylandSelection::Impl::Run() {
  // A paste whose reader went away must not end the process (paste_writer.h).
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  while (Round()) {
    std::lock_guard lock(mutex_);
    if (stop_) return;
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  owned_ = false;
  answered_.notify_all();
  Tell();
}

bool WaylandSelection::Impl::Round() {
  // Events already read (by Qt's reader, or by us) are handled before reading more.
  while (wl_display_prepare_read_queue(display_, queue_) != 0) {
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
  }
  TakeRequest();
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  std::vector<pollfd> fds = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  pastes_.AppendPollFds(fds);
  const int ready = poll(fds.data(), fds.size(), pastes_.TimeoutMs(PasteWriter::Clock::now()));
  if (ready > 0 && fds[0].revents != 0) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
  }
  if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
  if (ready > 0 && fds[1].revents != 0) {
    uint64_t count;
    [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
  }
  const std::size_t before = pastes_.InProgress();
  if (ready >= 0) pastes_.Serve(std::span(fds).subspan(2), PasteWriter::Clock::now());
  if (pastes_.InProgress() != before) {
    std::lock_guard lock(mutex_);
    pastes_in_progress_ = pastes_.InProgress();
    if (pastes_in_progress_ == 0) Tell();
  }
  return true;
}

void WaylandSelection::Impl::TakeRequest() {
  QByteArray text;
  {
    std::lock_guard lock(mutex_);
    if (!request_ || checking_ != nullptr) return;
    text = std::move(*request_);
    request_.reset();
    checking_for_ = requests_;
  }
  checking_ = wl_data_device_manager_create_data_source(manager_);
  static const wl_data_source_listener source_listener = {
      &SourceTarget,        &Impl::SourceSend,  &Impl::SourceCancelled,
      &SourceDropPerformed, &SourceDndFinished, &SourceAction};
  wl_data_source_add_listener(checking_, &source_listener, this);
  for (const std::string& type : kTypes) wl_data_source_offer(checking_, type.c_str());
  sources_.push_back({checking_, std::move(text)});
  check_seen_ = false;
  check_cancelled_ = false;
  wl_data_device_set_selection(device_, checking_, serial_);
  check_ = wl_display_sync(wrapper_);
  static const wl_callback_listener check_listener = {&Impl::CheckDone};
  wl_callback_add_listener(check_, &check_listener, this);
}

void WaylandSelection::Impl::CheckDone(void* data, wl_callback* callback, uint32_t) {
  auto* self = static_cast<Impl*>(data);
  wl_callback_destroy(callback);
  self->check_ = nullptr;
  // Compositors tell only the client with the keyboard of a new selection: without it
  // (a reader's window has it for a moment, say) silence is no refusal, a cancel is.
  self->Finish(!self->check_cancelled_ && (self->check_seen_ || !self->focused_));
}

void WaylandSelection::Impl::Finish(bool taken) {
  wl_data_source* const source = checking_;
  checking_ = nullptr;
  std::lock_guard lock(mutex_);
  if (checking_for_ != awaited_) taken = false;
  if (!taken && !check_cancelled_) {
    // Ignored by the compositor: nobody will ever ask this source for its text.
    std::erase_if(sources_, [&](const Source& s) { return s.source == source; });
    wl_data_source_destroy(source);
  }
  if (taken) {
    owned_source_ = source;
    owned_ = true;
  }
  answer_for_ = checking_for_;
  answer_ = taken;
  answered_.notify_all();
}

void WaylandSelection::Impl::SourceSend(void* data, wl_data_source* source, const char*,
                                        int32_t fd) {
  auto* self = static_cast<Impl*>(data);
  const auto it = std::find_if(self->sources_.begin(), self->sources_.end(),
                               [&](const Source& s) { return s.source == source; });
  if (it == self->sources_.end()) {
    close(fd);
    return;
  }
  self->pastes_.Add(fd, it->text, PasteWriter::Clock::now());
  std::lock_guard lock(self->mutex_);
  self->pastes_in_progress_ = self->pastes_.InProgress();
}

void WaylandSelection::Impl::SourceCancelled(void* data, wl_data_source* source) {
  auto* self = static_cast<Impl*>(data);
  std::erase_if(self->sources_, [&](const Source& s) { return s.source == source; });
  wl_data_source_destroy(source);
  if (source == self->checking_) {
    self->check_cancelled_ = true;
    return;
  }
  if (source == self->owned_source_) {
    self->owned_source_ = nullptr;
    std::lock_guard lock(self->mutex_);
    self->owned_ = false;
    self->Tell();
  }
}

void WaylandSelection::Impl::DataOffer(void* data, wl_data_device*, wl_data_offer* offer) {
  auto* self = static_cast<Impl*>(data);
  static const wl_data_offer_listener offer_listener = {&Impl::OfferType, &OfferSourceActions,
                                                        &OfferAction};
  wl_data_offer_add_listener(offer, &offer_listener, self);
  self->offers_.push_back({offer, {}});
}

void WaylandSelection::Impl::OfferType(void* data, wl_data_offer* offer, const char* type) {
  auto* self = static_cast<Impl*>(data);
  for (OfferTypes& known : self->offers_) {
    if (known.offer == offer) known.types.emplace_back(type);
  }
}

void WaylandSelection::Impl::Selection(void* data, wl_data_device*, wl_data_offer* offer) {
  auto* self = static_cast<Impl*>(data);
  if (self->checking_ != nullptr && offer != nullptr) {
    for (OfferTypes& known : self->offers_) {
      if (known.offer != offer) continue;
      std::vector<std::string> types = known.types;
      std::sort(types.begin(), types.end());
      std::vector<std::string> ours = kTypes;
      std::sort(ours.begin(), ours.end());
      self->check_seen_ = types == ours;
    }
  }
  self->DropOffers();
}

void WaylandSelection::Impl::DropOffers() {
  for (const OfferTypes& known : offers_) wl_data_offer_destroy(known.offer);
  offers_.clear();
}

void WaylandSelection::Impl::Tell() {
  // An empty call queued to the GUI thread ends its wait for events (KeepUntilReplaced).
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app, [] {}, Qt::QueuedConnection);
  }
}

bool WaylandSelection::Impl::Offer(QByteArray text) {
  std::unique_lock lock(mutex_);
  if (ended_) return false;
  const uint64_t request = ++requests_;
  request_ = std::move(text);
  awaited_ = request;
  lock.unlock();
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  lock.lock();
  const bool answered =
      answered_.wait_for(lock, kAnswerPatience, [&] { return answer_for_ == request || ended_; });
  awaited_ = 0;
  request_.reset();  // not yet taken up, when the compositor kept us waiting
  return answered && answer_for_ == request && answer_;
}

bool WaylandSelection::Impl::Owned() const {
  std::lock_guard lock(mutex_);
  return owned_;
}

bool WaylandSelection::Impl::Kept() const {
  std::lock_guard lock(mutex_);
  return !ended_ && (owned_ || pastes_in_progress_ > 0);
}

namespace {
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
