#include "platform/x11/chunked_pastes.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

namespace tableclip {
namespace {

using Clock = std::chrono::steady_clock;

// As large as a chunk pays: the same as 4 MiB in the measurement above, four times
// fewer round trips than 256 KiB.
constexpr std::uint32_t kChunkBytes = 1 << 20;
// Qt's own patience with a reader of its transfers.
constexpr auto kPatience = std::chrono::seconds(5);

class Atoms {
 public:
  explicit Atoms(xcb_connection_t* connection) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const std::string_view name : kNames) {
      cookies.push_back(xcb_intern_atom(connection, 0, name.size(), name.data()));
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
      atoms_[i] = reply != nullptr ? reply->atom : XCB_NONE;
      std::free(reply);
    }
  }

  xcb_atom_t clipboard() const { return atoms_[0]; }
  xcb_atom_t incr() const { return atoms_[1]; }
  xcb_atom_t utf8_string() const { return atoms_[2]; }
  xcb_atom_t text_plain() const { return atoms_[3]; }
  xcb_atom_t text_plain_utf8() const { return atoms_[4]; }

 private:
  static constexpr std::string_view kNames[] = {"CLIPBOARD", "INCR", "UTF8_STRING", "text/plain",
                                                "text/plain;charset=utf-8"};
  xcb_atom_t atoms_[std::size(kNames)] = {};
};

class ChunkedPastes final : public QObject, public QAbstractNativeEventFilter {
 public:
  ChunkedPastes(xcb_connection_t* connection, QObject* parent)
      : QObject(parent), connection_(connection), atoms_(connection) {
    // The largest property one request may carry (BIG-REQUESTS adds 4 bytes to its head).
    const std::uint64_t request_bytes =
        std::uint64_t{xcb_get_maximum_request_length(connection)} * 4;
    const std::uint64_t head = sizeof(xcb_change_property_request_t) + 4;
    chunk_bytes_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kChunkBytes, request_bytes > head ? request_bytes - head : 0));
    patience_.setInterval(std::chrono::seconds(1));
    connect(&patience_, &QTimer::timeout, this, [this] { DropStalledReaders(); });
  }

  // Once the filter is removed: nothing more will come for the transfers under way.
  void Stop() noexcept {
    transfers_.clear();
    patience_.stop();
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_SELECTION_REQUEST:
        return Start(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
      case XCB_PROPERTY_NOTIFY:
        return Continue(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
      default:
        return false;
    }
  }

 private:
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    QByteArray bytes;
    qsizetype sent;
    Clock::time_point last_step;
  };

  // The data object's format that a target asks for, as Qt maps it; empty when the
  // target is not one of the text's UTF-8 forms.
  QString FormatFor(xcb_atom_t target) const {
    if (target == atoms_.utf8_string() || target == atoms_.text_plain()) {
      return QStringLiteral("text/plain");
    }
    if (target == atoms_.text_plain_utf8()) return QStringLiteral("text/plain;charset=utf-8");
    return {};
  }

  bool Start(const xcb_selection_request_event_t& request) {
    // A request without a property comes from a client older than the protocol that
    // names one; Qt answers those.
    if (request.selection != atoms_.clipboard() || request.property == XCB_NONE) return false;
    const QString format = FormatFor(request.target);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (format.isEmpty() || !clipboard->ownsClipboard()) return false;
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (data == nullptr || !data->hasFormat(format)) return false;
    QByteArray bytes = data->data(format);
    if (bytes.size() <= qsizetype{chunk_bytes_}) return false;  // one property: Qt's

    std::erase_if(transfers_, [&](const Transfer& t) {
      return t.requestor == request.requestor && t.property == request.property;
    });
    try {
      transfers_.push_back(
          {request.requestor, request.property, request.target, std::move(bytes), 0, Clock::now()});
    } catch (const std::bad_alloc&) {
      return false;  // Qt serves it then, in its own chunks
    }

    // The reader's deletions tell when to send the next chunk.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &mask);
    // The size is a lower bound, as the protocol allows; a text past 4 GiB says 4 GiB.
    const auto size = static_cast<std::uint32_t>(std::min<qsizetype>(
        transfers_.back().bytes.size(), std::numeric_limits<std::uint32_t>::max()));
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                        atoms_.incr(), 32, 1, &size);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
    patience_.start();
    return true;
  }

  bool Continue(const xcb_property_notify_event_t& event) {
    const auto transfer = std::find_if(
        transfers_.begin(), transfers_.end(),
        [&](const Transfer& t) { return t.requestor == event.window && t.property == event.atom; });
    if (transfer == transfers_.end()) return false;
    // Our own writes come back as new values; only the reader's deletion asks for more.
    if (event.state != XCB_PROPERTY_DELETE) return true;

    const auto count = static_cast<std::uint32_t>(
        std::min<qsizetype>(chunk_bytes_, transfer->bytes.size() - transfer->sent));
    // The last chunk is empty: that is how the reader knows the text is complete.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer->requestor, transfer->property,
                        transfer->type, 8, count, transfer->bytes.constData() + transfer->sent);
    transfer->sent += count;
    transfer->last_step = Clock::now();
    if (count == 0) {
      const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(connection_, transfer->requestor, XCB_CW_EVENT_MASK, &none);
      transfers_.erase(transfer);
      if (transfers_.empty()) patience_.stop();
    }
    xcb_flush(connection_);
    return true;
  }

  // A reader that went away, or stopped reading, would hold its share of the text for
  // as long as this program runs.
  void DropStalledReaders() noexcept {
    const Clock::time_point now = Clock::now();
    std::erase_if(transfers_, [&](const Transfer& t) { return now - t.last_step > kPatience; });
    if (transfers_.empty()) patience_.stop();
  }

  xcb_connection_t* const connection_;
  const Atoms atoms_;
  std::uint32_t chunk_bytes_ = 0;
  std::vector<Transfer> transfers_;
  QTimer patience_;
};

}  // namespace

void ServeLargePastesInChunks() {
  static QPointer<ChunkedPastes> serving;  // gone with the application object that owns it
  if (serving || qGuiApp == nullptr) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  auto* pastes = new ChunkedPastes(x11->connection(), qGuiApp);
  qGuiApp->installNativeEventFilter(pastes);
  QObject::connect(qGuiApp, &QCoreApplication::aboutToQuit, pastes, [pastes] {
    qGuiApp->removeNativeEventFilter(pastes);
    pastes->Stop();
  });
  serving = pastes;
}

}  // namespace tableclip
