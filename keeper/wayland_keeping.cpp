#include "keeper/wayland_keeping.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data-control-client-protocol.h"  // generated from keeper/*.xml
#include "platform/wayland/paste_writer.h"

namespace tableclip {
namespace {

// The types the window offers its text in on Wayland.
constexpr const char* kTypes[] = {"text/plain;charset=utf-8", "text/plain"};
// The types a selection's text is read in to compare it with ours, best first: the
// bridge names UTF-8 either way; plain text is the window's own second type.
constexpr const char* kReadTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
constexpr std::size_t kReadPiece = 1 << 16;

void RegistryRemove(void*, wl_registry*, uint32_t) {}
void NoSeatCapabilities(void*, wl_seat*, uint32_t) {}
void NoSeatName(void*, wl_seat*, const char*) {}

}  // namespace

class WaylandKeeping::Impl {
 public:
  Impl(QByteArray text, std::function<void()> replaced)
      : text_(std::move(text)), replaced_(std::move(replaced)) {}
  ~Impl();

  void Start() {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  bool StaysAfterXClipboardLost() {
    x_owned_ = false;
    return own_selection_;
  }

 private:
  struct Offer {
    zwlr_data_control_offer_v1* offer;
    std::vector<std::string> types;
  };
  // A selection's text being read and compared with ours as it comes.
  struct Reading {
    int fd = -1;
    qsizetype at = 0;
    PasteWriter::Clock::time_point last_progress;
  };

  void Run();
  bool Connect();
  bool Roundtrip();
  bool Round();  // one turn of the loop; false when the connection is gone or we stop
  void Judge();
  void ReadOn(bool timed_out);
  void Verdict(bool ours);
  void OfferOurs();
  void StopReading();
  void End();
  void DropOffer(zwlr_data_control_offer_v1* offer);

  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version);
  static void DataOffer(void* data, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer);
  static void Selection(void* data, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer);
  static void Finished(void* data, zwlr_data_control_device_v1*);
  static void OfferType(void* data, zwlr_data_control_offer_v1* offer, const char* type);
  static void Send(void* data, zwlr_data_control_source_v1* source, const char* type, int32_t fd);
  static void Cancelled(void* data, zwlr_data_control_source_v1* source);

  const QByteArray text_;
  const std::function<void()> replaced_;
  std::thread thread_;
  int wake_fd_ = -1;

  // The thread's own.
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  zwlr_data_control_device_v1* device_ = nullptr;
  zwlr_data_control_source_v1* source_ = nullptr;    // ours, while it is the selection
  std::vector<Offer> offers_;                        // introduced and not yet dropped
  zwlr_data_control_offer_v1* selection_ = nullptr;  // the newest selection's, if any
  bool to_judge_ = false;  // a selection not ours (or none) was announced, not yet judged
  bool looked_ = false;    // the first look at the selection is over
  bool connected_ = false;
  bool device_gone_ = false;
  bool ended_ = false;
  Reading reading_;
  PasteWriter pastes_;

  // Shared with the keeper's main thread.
  std::atomic<bool> x_owned_{true};
  std::atomic<bool> own_selection_{false};
  std::atomic<bool> stop_{false};
};

WaylandKeeping::WaylandKeeping(QByteArray text, std::function<void()> replaced) {
  const char* session = std::getenv("WAYLAND_DISPLAY");
  if (session == nullptr || *session == '\0') return;
  impl_ = std::make_unique<Impl>(std::move(text), std::move(replaced));
  impl_->Start();
}

WaylandKeeping::~WaylandKeeping() = default;

bool WaylandKeeping::StaysAfterXClipboardLost() {
  return impl_ != nullptr && impl_->StaysAfterXClipboardLost();
}

void WaylandKeeping::Impl::Run() {
  // A paste whose reader went away must not end the process (paste_writer.h).
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  if (!Connect()) return;
  connected_ = true;
  to_judge_ = true;  // the selection that stands now, announced in Connect(), if any
  while (Round()) {
  }
  // The compositor went: the X clipboard, if still ours, is kept all the same.
  own_selection_ = false;
  if (!x_owned_ && !stop_) End();
}

bool WaylandKeeping::Impl::Connect() {
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) return false;
  registry_ = wl_display_get_registry(display_);
  static const wl_registry_listener registry_listener = {&Impl::Global, &RegistryRemove};
  wl_registry_add_listener(registry_, &registry_listener, this);
  if (!Roundtrip() || seat_ == nullptr || manager_ == nullptr) return false;
  device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
  static const zwlr_data_control_device_v1_listener device_listener = {
      &Impl::DataOffer, &Impl::Selection, &Impl::Finished};
  zwlr_data_control_device_v1_add_listener(device_, &device_listener, this);
  // The selection that stands, if any, is announced before this round trip's answer.
  return Roundtrip();
}

bool WaylandKeeping::Impl::Roundtrip() {
  bool done = false;
  wl_callback* callback = wl_display_sync(display_);
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &listener, &done);
  while (!done) {
    if (!Round()) {
      wl_callback_destroy(callback);
      return false;
    }
  }
  wl_callback_destroy(callback);
  return true;
}

void WaylandKeeping::Impl::Global(void* data, wl_registry* registry, uint32_t name,
                                  const char* interface, uint32_t) {
  auto* self = static_cast<Impl*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    static const wl_seat_listener seat_listener = {&NoSeatCapabilities, &NoSeatName};
    wl_seat_add_listener(self->seat_, &seat_listener, self);
  } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
             self->manager_ == nullptr) {
    self->manager_ = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  }
}

bool WaylandKeeping::Impl::Round() {
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  // What the events brought is judged before the wait, so that its requests go out now.
  if (connected_ && to_judge_ && source_ == nullptr && !ended_) Judge();
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  const auto now = PasteWriter::Clock::now();
  int timeout = pastes_.TimeoutMs(now);
  if (reading_.fd >= 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(reading_.last_progress +
                                                                   PasteWriter::kPatience - now);
    const int reading_ms =
        static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    timeout = timeout < 0 ? reading_ms : std::min(timeout, reading_ms);
  }
  std::vector<pollfd> fds = {
      {wl_display_get_fd(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}, {reading_.fd, POLLIN, 0}};
  pastes_.AppendPollFds(fds);
  const int ready = poll(fds.data(), fds.size(), timeout);
  if (ready > 0 && fds[0].revents != 0) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
  }
  if (wl_display_dispatch_pending(display_) < 0 || device_gone_ || stop_) return false;
  if (ready > 0 && fds[1].revents != 0) {
    uint64_t count;
    [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
  }
  const auto after = PasteWriter::Clock::now();
  // A reading the events above stopped has its descriptor closed; its entry says nothing.
  if (reading_.fd >= 0 && reading_.fd == fds[2].fd) {
    if (fds[2].revents != 0) {
      ReadOn(false);
    } else if (after - reading_.last_progress >= PasteWriter::kPatience) {
      ReadOn(true);
    }
  }
  if (ready >= 0) pastes_.Serve(std::span(fds).subspan(3), after);
  return true;
}

void WaylandKeeping::Impl::DataOffer(void* data, zwlr_data_control_device_v1*,
                                     zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<Impl*>(data);
  static const zwlr_data_control_offer_v1_listener offer_listener = {&Impl::OfferType};
  zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, self);
  self->offers_.push_back({offer, {}});
}

void WaylandKeeping::Impl::OfferType(void* data, zwlr_data_control_offer_v1* offer,
                                     const char* type) {
  for (Offer& known : static_cast<Impl*>(data)->offers_) {
    if (known.offer == offer) known.types.emplace_back(type);
  }
}

// Each selection replaces the one before, whose offer goes. While ours stands, the
// selection announced is ours: the compositor cancels our source before it announces
// another program's.
void WaylandKeeping::Impl::Selection(void* data, zwlr_data_control_device_v1*,
                                     zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<Impl*>(data);
  self->StopReading();
  if (self->selection_ != nullptr) self->DropOffer(self->selection_);
  self->selection_ = offer;
  if (self->source_ == nullptr) self->to_judge_ = true;
}

void WaylandKeeping::Impl::Finished(void* data, zwlr_data_control_device_v1*) {
  static_cast<Impl*>(data)->device_gone_ = true;
}

void WaylandKeeping::Impl::DropOffer(zwlr_data_control_offer_v1* offer) {
  zwlr_data_control_offer_v1_destroy(offer);
  std::erase_if(offers_, [&](const Offer& known) { return known.offer == offer; });
}

void WaylandKeeping::Impl::Judge() {
  to_judge_ = false;
  if (!x_owned_) {
    // Both clipboards are others' now.
    End();
    return;
  }
  if (selection_ == nullptr) {
    looked_ = true;
    OfferOurs();
    return;
  }
  const auto known = std::find_if(offers_.begin(), offers_.end(),
                                  [&](const Offer& o) { return o.offer == selection_; });
  const char* type = nullptr;
  for (const char* candidate : kReadTypes) {
    if (known != offers_.end() &&
        std::find(known->types.begin(), known->types.end(), candidate) != known->types.end()) {
      type = candidate;
      break;
    }
  }
  int ends[2];
  if (type == nullptr || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    Verdict(false);
    return;
  }
  zwlr_data_control_offer_v1_receive(selection_, type, ends[1]);
  close(ends[1]);  // the request holds its own copy until sent
  reading_ = {ends[0], 0, PasteWriter::Clock::now()};
}

void WaylandKeeping::Impl::ReadOn(bool timed_out) {
  char piece[kReadPiece];
  for (;;) {
    const ssize_t n = read(reading_.fd, piece, sizeof piece);
    if (n > 0) {
      const auto got = static_cast<qsizetype>(n);
      if (got > text_.size() - reading_.at ||
          std::memcmp(piece, text_.constData() + reading_.at, static_cast<std::size_t>(n)) != 0) {
        StopReading();
        Verdict(false);
        return;
      }
      reading_.at += got;
      reading_.last_progress = PasteWriter::Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !timed_out) return;
    // The end (whole when all of ours came), a failure, or a reader's patience run out.
    const bool whole = n == 0 && reading_.at == text_.size();
    StopReading();
    Verdict(whole);
    return;
  }
}

void WaylandKeeping::Impl::StopReading() {
  if (reading_.fd >= 0) close(reading_.fd);
  reading_ = {};
}

void WaylandKeeping::Impl::Verdict(bool ours) {
  const bool first = !looked_;
  looked_ = true;
  if (ours) return;  // the bridge passes our X selection on
  if (first) {
    OfferOurs();
  } else {
    End();
  }
}

void WaylandKeeping::Impl::OfferOurs() {
  source_ = zwlr_data_control_manager_v1_create_data_source(manager_);
  static const zwlr_data_control_source_v1_listener source_listener = {&Impl::Send,
                                                                       &Impl::Cancelled};
  zwlr_data_control_source_v1_add_listener(source_, &source_listener, this);
  for (const char* type : kTypes) zwlr_data_control_source_v1_offer(source_, type);
  zwlr_data_control_device_v1_set_selection(device_, source_);
  own_selection_ = true;
}

void WaylandKeeping::Impl::Send(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
  auto* self = static_cast<Impl*>(data);
  self->pastes_.Add(fd, self->text_, PasteWriter::Clock::now());
}

void WaylandKeeping::Impl::Cancelled(void* data, zwlr_data_control_source_v1* source) {
  auto* self = static_cast<Impl*>(data);
  zwlr_data_control_source_v1_destroy(source);
  self->source_ = nullptr;
  self->own_selection_ = false;
}

void WaylandKeeping::Impl::End() {
  if (ended_) return;
  ended_ = true;
  replaced_();
}

WaylandKeeping::Impl::~Impl() {
  if (thread_.joinable()) {
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  StopReading();
  for (const Offer& known : offers_) zwlr_data_control_offer_v1_destroy(known.offer);
  if (source_ != nullptr) zwlr_data_control_source_v1_destroy(source_);
  if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
  if (manager_ != nullptr) zwlr_data_control_manager_v1_destroy(manager_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) wl_display_disconnect(display_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

}  // namespace tableclip
