#include "platform/x11/chunked_pastes.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QByteArrayView>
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
#include <memory>
#include <new>
#include <optional>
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
  xcb_atom_t text() const { return atoms_[5]; }
  xcb_atom_t multiple() const { return atoms_[6]; }
  xcb_atom_t targets() const { return atoms_[7]; }

 private:
  static constexpr std::string_view kNames[] = {
      "CLIPBOARD", "INCR",     "UTF8_STRING", "text/plain", "text/plain;charset=utf-8",
      "TEXT",      "MULTIPLE", "TARGETS"};
  xcb_atom_t atoms_[std::size(kNames)] = {};
};

// Where `bytes` may be cut at most `limit` bytes in so that no character is split: before
// the last character when it would not fit whole. A cut before a byte that starts a
// character (or is no part of one) leaves Qt's decoding of either side as it would be of
// the whole.
qsizetype CharacterCut(const QByteArray& bytes, qsizetype from, qsizetype limit) {
  const qsizetype end = std::min(bytes.size(), from + limit);
  if (end == bytes.size()) return end;
  qsizetype lead = end;
  while (lead > from && end - lead < 4 &&
         (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) {
    --lead;
  }
  if (lead == from || end - lead >= 4) return end;  // no character here to keep whole
  const auto first = static_cast<unsigned char>(bytes[lead - 1]);
  const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  return end - (lead - 1) < length ? lead - 1 : end;
}

// A lower bound of the Latin-1 bytes Qt makes of `utf8`: each byte that starts a character
// (or is none) gives one at least.
qsizetype Latin1SizeAtLeast(const QByteArray& utf8) {
  return std::count_if(utf8.cbegin(), utf8.cend(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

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
    while (!transfers_.empty()) End(transfers_.end() - 1);
    patience_.stop();
    xcb_flush(connection_);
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
    bool latin1;  // converted chunk by chunk, as Qt converts the whole for STRING and TEXT
    QByteArray bytes;
    qsizetype sent;
    Clock::time_point last_step;
  };

  // A requestor's window with transfers under way, and whether we added PropertyChange to
  // what this connection selects there (to be taken away once the last has ended).
  struct Watched {
    xcb_window_t window;
    bool added;
  };

  // The data object's format that a target asks for, as Qt maps it; empty when the
  // target is not one of the text's forms.
  QString FormatFor(xcb_atom_t target) const {
    if (target == atoms_.utf8_string() || target == atoms_.text_plain() ||
        target == XCB_ATOM_STRING || target == atoms_.text()) {
      return QStringLiteral("text/plain");
    }
    if (target == atoms_.text_plain_utf8()) return QStringLiteral("text/plain;charset=utf-8");
    return {};
  }

  // The window's attributes, our event mask on it among them; null when it is gone. A
  // requestor's window may go at any time: its errors are ours to drop, never Qt's to
  // report.
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> EventMaskOf(
      xcb_window_t window) noexcept {
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window),
                                        &error),
        &std::free);
    std::free(error);
    return attributes;
  }

  void SetEventMask(xcb_window_t window, std::uint32_t mask) noexcept {
    xcb_discard_reply(connection_, xcb_change_window_attributes_checked(connection_, window,
                                                                        XCB_CW_EVENT_MASK, &mask)
                                       .sequence);
  }

  // Makes the requestor's window report property changes to us, adding PropertyChange to
  // what this connection selects there (Qt's own choice on its windows and the root,
  // another client's on ours: none), never replacing it. False when the window is gone.
  bool Watch(xcb_window_t window) {
    const auto watched = std::find_if(watched_.begin(), watched_.end(),
                                      [&](const Watched& w) { return w.window == window; });
    if (watched != watched_.end()) return true;
    const auto attributes = EventMaskOf(window);
    if (!attributes) return false;
    if ((attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) != 0) {
      watched_.push_back({window, false});  // selected already: left as it is, and at the end
    } else {
      SetEventMask(window, attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE);
      watched_.push_back({window, true});
    }
    return true;
  }

  // The last transfer to `window` has ended: what we added goes. The mask is read again
  // rather than remembered, since its owner may have changed it meanwhile.
  void Unwatch(xcb_window_t window) noexcept {
    const auto watched = std::find_if(watched_.begin(), watched_.end(),
                                      [&](const Watched& w) { return w.window == window; });
    if (watched == watched_.end()) return;
    const bool added = watched->added;
    watched_.erase(watched);
    if (!added) return;
    const auto attributes = EventMaskOf(window);
    if (!attributes) return;  // the window is gone, and with it the selection
    SetEventMask(window, attributes->your_event_mask & ~XCB_EVENT_MASK_PROPERTY_CHANGE);
  }

  std::vector<Transfer>::iterator End(std::vector<Transfer>::iterator transfer) noexcept {
    const xcb_window_t window = transfer->requestor;
    const auto next = transfers_.erase(transfer);
    // Another transfer to the window (a second property) keeps the watch.
    const bool still = std::any_of(transfers_.begin(), transfers_.end(),
                                   [&](const Transfer& t) { return t.requestor == window; });
    if (!still) Unwatch(window);
    return next;
  }

  bool Start(const xcb_selection_request_event_t& request) {
    // A request without a property comes from a client older than the protocol that
    // names one; Qt answers those.
    if (request.selection != atoms_.clipboard() || request.property == XCB_NONE) return false;
    if (request.target == atoms_.multiple()) return StartMultiple(request);
    const QString format = FormatFor(request.target);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (format.isEmpty() || !clipboard->ownsClipboard()) return false;
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (data == nullptr || !data->hasFormat(format)) return false;
    QByteArray bytes = data->data(format);
    if (bytes.size() <= qsizetype{chunk_bytes_}) return false;  // one property: Qt's
    if (!StartIncremental(request.requestor, request.property, request.target, std::move(bytes),
                          std::nullopt)) {
      return false;  // the window is gone, or no room: Qt's answer then
    }
    Notify(request, request.property);
    return true;
  }

  // Several targets at once, each into a property of its own, named by the pairs of atoms
  // in the request's property. Answered here whole, never by Qt, which would convert the
  // whole text once per pair and keep every conversion until its transfer ends: each of
  // the text's forms is served as a single request for it is (a large text in chunks,
  // from a share of the data object's bytes), TARGETS is the list of those, and any other
  // target is refused (its property named None in the pairs, as the protocol has it).
  bool StartMultiple(const xcb_selection_request_event_t& request) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard()) return false;
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    xcb_generic_error_t* error = nullptr;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> pairs_reply(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, request.requestor, request.property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                std::numeric_limits<std::uint32_t>::max() / 4),
                               &error),
        &std::free);
    std::free(error);
    if (data == nullptr || !pairs_reply || pairs_reply->format != 32 ||
        xcb_get_property_value_length(pairs_reply.get()) < 8) {
      Notify(request, XCB_NONE);
      return true;
    }
    const auto* value = static_cast<const xcb_atom_t*>(xcb_get_property_value(pairs_reply.get()));
    std::vector<xcb_atom_t> pairs(
        value, value + xcb_get_property_value_length(pairs_reply.get()) / 4 / 2 * 2);
    bool refused = false;
    std::optional<std::uint32_t> latin1_size;  // counted once for all the pairs
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
      if (pairs[i + 1] == XCB_NONE) continue;
      if (!ServePair(request.requestor, pairs[i + 1], pairs[i], *data, latin1_size)) {
        pairs[i + 1] = XCB_NONE;
        refused = true;
      }
    }
    if (refused) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                          pairs_reply->type, 32, static_cast<std::uint32_t>(pairs.size()),
                          pairs.data());
    }
    Notify(request, request.property);
    return true;
  }

  // One pair of a MULTIPLE request: `target` into `property`; false when refused.
  bool ServePair(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target,
                 const QMimeData& data, std::optional<std::uint32_t>& latin1_size) {
    if (target == atoms_.targets()) {
      // What this answer serves: the text's forms the data object has, and these two.
      std::vector<xcb_atom_t> targets = {atoms_.targets(), atoms_.multiple()};
      for (const xcb_atom_t form :
           {atoms_.utf8_string(), atoms_.text_plain(), atoms_.text_plain_utf8(),
            xcb_atom_t{XCB_ATOM_STRING}, atoms_.text()}) {
        if (data.hasFormat(FormatFor(form))) targets.push_back(form);
      }
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM,
                          32, static_cast<std::uint32_t>(targets.size()), targets.data());
      return true;
    }
    const QString format = FormatFor(target);
    if (format.isEmpty() || !data.hasFormat(format)) return false;
    QByteArray bytes = data.data(format);
    const bool latin1 = target == XCB_ATOM_STRING || target == atoms_.text();
    if (bytes.size() > qsizetype{chunk_bytes_}) {
      if (latin1 && !latin1_size) latin1_size = Latin1Size(bytes);
      return StartIncremental(requestor, property, target, std::move(bytes), latin1_size);
    }
    // Within one chunk: whole, converted as Qt converts it.
    const QByteArray whole = latin1 ? QString::fromUtf8(bytes).toLatin1() : bytes;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, target, 8,
                        static_cast<std::uint32_t>(whole.size()), whole.constData());
    return true;
  }

  // The size an INCR transfer announces: a lower bound, as the protocol allows; a text
  // past 4 GiB says 4 GiB.
  static std::uint32_t Announced(qsizetype size) {
    return static_cast<std::uint32_t>(
        std::min<qsizetype>(size, std::numeric_limits<std::uint32_t>::max()));
  }
  static std::uint32_t Latin1Size(const QByteArray& utf8) {
    return Announced(Latin1SizeAtLeast(utf8));
  }

  // Starts sending `bytes` to the requestor's property in chunks (after the INCR property
  // written here), replacing a transfer to the same property; `latin1_size`, when known,
  // spares counting the Latin-1 size again. False when the window is gone or there is no
  // room for the transfer.
  bool StartIncremental(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target,
                        QByteArray bytes, std::optional<std::uint32_t> latin1_size) {
    const bool latin1 = target == XCB_ATOM_STRING || target == atoms_.text();
    const std::uint32_t size = !latin1       ? Announced(bytes.size())
                               : latin1_size ? *latin1_size
                                             : Latin1Size(bytes);
    const auto same = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    try {
      if (same != transfers_.end()) {
        *same = {requestor, property, target, latin1, std::move(bytes), 0, Clock::now()};
      } else {
        transfers_.push_back(
            {requestor, property, target, latin1, std::move(bytes), 0, Clock::now()});
        // The reader's deletions tell when to send the next chunk.
        if (!Watch(requestor)) {
          transfers_.pop_back();
          return false;
        }
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr(), 32,
                        1, &size);
    patience_.start();
    return true;
  }

  void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    union {
      xcb_selection_notify_event_t event;
      char bytes[32];  // every event sent is 32 bytes long, whatever its fields take
    } notify{};
    notify.event.response_type = XCB_SELECTION_NOTIFY;
    notify.event.time = request.time;
    notify.event.requestor = request.requestor;
    notify.event.selection = request.selection;
    notify.event.target = request.target;
    notify.event.property = property;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, notify.bytes);
    xcb_flush(connection_);
  }

  bool Continue(const xcb_property_notify_event_t& event) {
    const auto transfer = std::find_if(
        transfers_.begin(), transfers_.end(),
        [&](const Transfer& t) { return t.requestor == event.window && t.property == event.atom; });
    if (transfer == transfers_.end()) return false;
    // Our own writes come back as new values; only the reader's deletion asks for more.
    if (event.state != XCB_PROPERTY_DELETE) return true;

    // The last chunk is empty: that is how the reader knows the text is complete.
    bool ended = false;
    if (transfer->latin1) {
      const qsizetype cut = CharacterCut(transfer->bytes, transfer->sent, chunk_bytes_);
      // Qt's own conversion, on one chunk at a time: a character outside Latin-1 becomes
      // '?', one per UTF-16 unit, and bytes that form none become '?' too.
      const QByteArray chunk =
          QString::fromUtf8(
              QByteArrayView(transfer->bytes).sliced(transfer->sent, cut - transfer->sent))
              .toLatin1();
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer->requestor,
                          transfer->property, transfer->type, 8,
                          static_cast<std::uint32_t>(chunk.size()), chunk.constData());
      transfer->sent = cut;
      // No bytes convert to nothing (each character, or byte of none, gives one at
      // least), so an empty chunk still means the end.
      ended = chunk.isEmpty();
    } else {
      const auto count = static_cast<std::uint32_t>(
          std::min<qsizetype>(chunk_bytes_, transfer->bytes.size() - transfer->sent));
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer->requestor,
                          transfer->property, transfer->type, 8, count,
                          transfer->bytes.constData() + transfer->sent);
      transfer->sent += count;
      ended = count == 0;
    }
    transfer->last_step = Clock::now();
    if (ended) End(transfer);
    if (transfers_.empty()) patience_.stop();
    xcb_flush(connection_);
    return true;
  }

  // A reader that went away, or stopped reading, would hold its share of the text for
  // as long as this program runs.
  void DropStalledReaders() noexcept {
    const Clock::time_point now = Clock::now();
    for (auto t = transfers_.begin(); t != transfers_.end();) {
      t = now - t->last_step > kPatience ? End(t) : t + 1;
    }
    if (transfers_.empty()) patience_.stop();
    xcb_flush(connection_);
  }

  xcb_connection_t* const connection_;
  const Atoms atoms_;
  std::uint32_t chunk_bytes_ = 0;
  std::vector<Transfer> transfers_;
  std::vector<Watched> watched_;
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
