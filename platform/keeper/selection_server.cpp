// Selection ownership as the X11 inter-client conventions describe it: the owner answers
// each SelectionRequest by writing the converted text into the property the requestor
// named, on the requestor's window, then sends it a SelectionNotify naming that property
// (or None when it declines). A text larger than one request can carry is announced by a
// property of type INCR holding its size; the requestor deletes it, and each deletion
// asks for the next chunk, until a chunk of length zero ends the transfer.
#include "platform/keeper/selection_server.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/keeper/latin1.h"

namespace tableclip::keeper {
namespace {

// Small enough not to hold the server long on one request, large enough that a text of
// hundreds of megabytes needs no more than a few thousand round trips.
constexpr std::size_t kMaxChunk = 256 * 1024;

// A requestor that stops reading is given up after this long without progress.
constexpr auto kTransferTimeout = std::chrono::seconds(30);

constexpr std::string_view kWindowName = "tableclip-keeper";

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Timestamps wrap around after 49 days; compare them as the server does.
bool NotBefore(xcb_timestamp_t t, xcb_timestamp_t reference) {
  return static_cast<std::int32_t>(t - reference) >= 0;
}

}  // namespace

SelectionServer::SelectionServer(std::string_view text) : text_(text) {
  int screen_number = 0;
  connection_ = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    throw std::runtime_error("cannot connect to the X display");
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screen_number && screens.rem > 1; ++i) xcb_screen_next(&screens);

  window_ = xcb_generate_id(connection_);
  const std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection_, 0, window_, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &event_mask);

  const std::pair<xcb_atom_t*, std::string_view> names[] = {
      {&atoms_.clipboard, "CLIPBOARD"},     {&atoms_.targets, "TARGETS"},
      {&atoms_.timestamp, "TIMESTAMP"},     {&atoms_.multiple, "MULTIPLE"},
      {&atoms_.atom_pair, "ATOM_PAIR"},     {&atoms_.incr, "INCR"},
      {&atoms_.utf8_string, "UTF8_STRING"}, {&atoms_.text_plain_utf8, "text/plain;charset=utf-8"},
      {&atoms_.text_plain, "text/plain"},   {&atoms_.text, "TEXT"},
  };
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  for (std::size_t i = 0; i < std::size(names); ++i) {
    cookies[i] = xcb_intern_atom(connection_, 0, names[i].second.size(), names[i].second.data());
  }
  for (std::size_t i = 0; i < std::size(names); ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
    if (!reply) throw std::runtime_error("cannot intern atoms");
    *names[i].first = reply->atom;
  }

  // The maximum covers the whole request; a ChangeProperty header takes 28 bytes at most.
  const std::size_t max_request = std::size_t{xcb_get_maximum_request_length(connection_)} * 4;
  chunk_size_ = std::min(kMaxChunk, max_request - 32);
}

SelectionServer::~SelectionServer() {
  if (connection_) xcb_disconnect(connection_);
}

bool SelectionServer::Acquire() {
  // Ownership needs a real timestamp; a property change on our own window yields one.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME,
                      XCB_ATOM_STRING, 8, kWindowName.size(), kWindowName.data());
  xcb_flush(connection_);
  while (acquired_ == XCB_CURRENT_TIME) {
    Reply<xcb_generic_event_t> event(xcb_wait_for_event(connection_));
    if (!event) return false;
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
    const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
    if (notify.window == window_ && notify.atom == XCB_ATOM_WM_NAME) acquired_ = notify.time;
  }

  xcb_set_selection_owner(connection_, window_, atoms_.clipboard, acquired_);
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, atoms_.clipboard), nullptr));
  owning_ = owner && owner->owner == window_;
  return owning_;
}

void SelectionServer::Serve() {
  const int fd = xcb_get_file_descriptor(connection_);
  while (owning_ || !transfers_.empty()) {
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) Dispatch(*event);
    if (xcb_connection_has_error(connection_)) return;
    ExpireTransfers();
    if (!owning_ && transfers_.empty()) break;
    xcb_flush(connection_);
    // Flushing also reads what the socket holds into xcb's queue, where poll() cannot see
    // it: a request that came in just then would wait for the next one.
    if (Reply<xcb_generic_event_t> event{xcb_poll_for_queued_event(connection_)}) {
      Dispatch(*event);
      continue;
    }
    pollfd readable{fd, POLLIN, 0};
    poll(&readable, 1, MillisecondsToNextDeadline());
  }
  xcb_flush(connection_);
}

void SelectionServer::Dispatch(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case 0: {  // an error of a request sent earlier: the requestor's window is gone
      const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
      if (error.error_code == XCB_WINDOW) ForgetWindow(error.resource_id);
      break;
    }
    case XCB_SELECTION_REQUEST:
      OnSelectionRequest(reinterpret_cast<const xcb_selection_request_event_t&>(event));
      break;
    case XCB_SELECTION_CLEAR: {
      const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
      if (clear.selection == atoms_.clipboard && clear.owner == window_) owning_ = false;
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (notify.state == XCB_PROPERTY_DELETE) OnPropertyDelete(notify.window, notify.atom);
      break;
    }
    case XCB_DESTROY_NOTIFY:
      ForgetWindow(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
      break;
  }
}

void SelectionServer::OnSelectionRequest(const xcb_selection_request_event_t& request) {
  // A property of None comes from clients older than the conventions: use the target.
  const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
  bool served = false;
  if (owning_ && request.owner == window_ && request.selection == atoms_.clipboard &&
      (request.time == XCB_CURRENT_TIME || NotBefore(request.time, acquired_))) {
    if (request.target == atoms_.multiple) {
      served = request.property != XCB_NONE && ServeMultiple(request.requestor, property);
    } else {
      served = ServeTarget(request.requestor, request.target, property);
    }
  }

  // SendEvent always sends 32 bytes; the notify structure is shorter.
  union {
    xcb_selection_notify_event_t notify;
    char bytes[32];
  } event{};
  event.notify.response_type = XCB_SELECTION_NOTIFY;
  event.notify.time = request.time;
  event.notify.requestor = request.requestor;
  event.notify.selection = request.selection;
  event.notify.target = request.target;
  event.notify.property = served ? property : XCB_NONE;
  xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event.bytes);
}

bool SelectionServer::ServeTarget(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
  if (target == atoms_.targets) {
    const xcb_atom_t targets[] = {
        atoms_.targets,         atoms_.timestamp,  atoms_.multiple, atoms_.utf8_string,
        atoms_.text_plain_utf8, atoms_.text_plain, XCB_ATOM_STRING, atoms_.text};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                        std::size(targets), targets);
  } else if (target == atoms_.timestamp) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER,
                        32, 1, &acquired_);
  } else if (target == atoms_.utf8_string || target == atoms_.text_plain_utf8 ||
             target == atoms_.text_plain) {
    StartText(requestor, property, target, Encoding::kUtf8);
  } else if (target == atoms_.text) {
    // TEXT lets the owner choose the encoding; UTF-8 loses nothing.
    StartText(requestor, property, atoms_.utf8_string, Encoding::kUtf8);
  } else if (target == XCB_ATOM_STRING) {
    StartText(requestor, property, XCB_ATOM_STRING, Encoding::kLatin1);
  } else {
    return false;
  }
  return true;
}

bool SelectionServer::ServeMultiple(xcb_window_t requestor, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                       std::numeric_limits<std::uint32_t>::max() / 4),
      nullptr));
  if (!reply || reply->format != 32 || reply->value_len % 2 != 0) return false;
  const auto* value = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  std::vector<xcb_atom_t> pairs(value, value + reply->value_len);
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    const xcb_atom_t target = pairs[i];
    const xcb_atom_t target_property = pairs[i + 1];
    if (target == atoms_.multiple || target_property == XCB_NONE ||
        !ServeTarget(requestor, target, target_property)) {
      pairs[i + 1] = XCB_NONE;  // tells the requestor that this conversion failed
    }
  }
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, reply->type, 32,
                      pairs.size(), pairs.data());
  return true;
}

void SelectionServer::StartText(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                                Encoding encoding) {
  // A new request for the same property replaces a transfer that never finished, and
  // a text sent whole needs no listening to the requestor's window.
  for (std::size_t i = 0; i < transfers_.size(); ++i) {
    if (transfers_[i].requestor == requestor && transfers_[i].property == property) {
      DropTransfer(i);
      break;
    }
  }

  const std::size_t size = EncodedSize(encoding);
  if (size <= chunk_size_) {
    std::size_t position = 0;
    const std::string_view all = NextChunk(encoding, &position);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        all.size(), all.data());
    return;
  }

  // Listen to the requestor's window before it can see the INCR property, so that no
  // deletion is missed; a destroyed window ends its transfers.
  const std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &event_mask);
  const std::uint32_t lower_bound = static_cast<std::uint32_t>(
      std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1,
                      &lower_bound);
  transfers_.push_back({requestor, property, type, encoding, 0, Clock::now() + kTransferTimeout});
}

void SelectionServer::OnPropertyDelete(xcb_window_t window, xcb_atom_t property) {
  for (std::size_t i = 0; i < transfers_.size(); ++i) {
    Transfer& transfer = transfers_[i];
    if (transfer.requestor != window || transfer.property != property) continue;
    const std::string_view chunk = NextChunk(transfer.encoding, &transfer.position);
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window, property, transfer.type, 8,
                        chunk.size(), chunk.data());
    if (chunk.empty()) {
      DropTransfer(i);  // the chunk of length zero was the last one
    } else {
      transfer.deadline = Clock::now() + kTransferTimeout;
    }
    return;
  }
}

std::string_view SelectionServer::NextChunk(Encoding encoding, std::size_t* position) {
  if (encoding == Encoding::kUtf8) {
    const std::string_view chunk = text_.substr(*position, chunk_size_);
    *position += chunk.size();
    return chunk;
  }
  latin1_chunk_.resize(chunk_size_);
  return {latin1_chunk_.data(), ToLatin1(text_, position, latin1_chunk_.data(), chunk_size_)};
}

std::size_t SelectionServer::EncodedSize(Encoding encoding) {
  if (encoding == Encoding::kUtf8) return text_.size();
  if (!latin1_size_) latin1_size_ = Latin1Size(text_);
  return *latin1_size_;
}

void SelectionServer::DropTransfer(std::size_t index) {
  const xcb_window_t window = transfers_[index].requestor;
  transfers_.erase(transfers_.begin() + index);
  const bool still_used = std::any_of(transfers_.begin(), transfers_.end(),
                                      [&](const Transfer& t) { return t.requestor == window; });
  if (!still_used) {
    const std::uint32_t no_events = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &no_events);
  }
}

void SelectionServer::ForgetWindow(xcb_window_t window) {
  std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == window; });
}

void SelectionServer::ExpireTransfers() {
  const Clock::time_point now = Clock::now();
  for (std::size_t i = transfers_.size(); i-- > 0;) {
    if (transfers_[i].deadline <= now) DropTransfer(i);
  }
}

int SelectionServer::MillisecondsToNextDeadline() const {
  if (transfers_.empty()) return -1;
  Clock::time_point next = transfers_.front().deadline;
  for (const Transfer& t : transfers_) next = std::min(next, t.deadline);
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

}  // namespace tableclip::keeper
