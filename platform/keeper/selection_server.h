#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tableclip::keeper {

// The owner of the CLIPBOARD selection of one X display, serving one fixed text, given in
// UTF-8, to any program that asks for it.
//
// Targets: TARGETS, TIMESTAMP, MULTIPLE; the text as UTF8_STRING, text/plain;charset=utf-8,
// text/plain and TEXT (all three in UTF-8), and as STRING (ISO 8859-1, '?' for each
// character it lacks). A text larger than one request allows is sent incrementally (INCR).
class SelectionServer {
 public:
  // Connects to the display that $DISPLAY names and makes an unmapped window of its own.
  // `text` must outlive the server. Throws std::runtime_error when the display cannot be
  // reached.
  explicit SelectionServer(std::string_view text);
  ~SelectionServer();
  SelectionServer(const SelectionServer&) = delete;
  SelectionServer& operator=(const SelectionServer&) = delete;

  // Takes the CLIPBOARD selection. Returns true when the X server, asked afterwards, names
  // this server's window as its owner; false otherwise (the connection broke, or another
  // program took it in between).
  bool Acquire();

  // Answers requests until another program takes the clipboard and the incremental
  // transfers already begun have ended, or until the display connection closes.
  void Serve();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Encoding { kUtf8, kLatin1 };

  // One incremental transfer: the next chunk goes out when the requestor deletes the
  // property.
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    Encoding encoding;
    std::size_t position;  // in the UTF-8 text
    Clock::time_point deadline;
  };

  void Dispatch(const xcb_generic_event_t& event);
  // Converts as asked and always answers with a SelectionNotify, naming None on refusal.
  void OnSelectionRequest(const xcb_selection_request_event_t& request);
  // Sends the next chunk of the transfer into `property` of `window`, if one waits for it.
  void OnPropertyDelete(xcb_window_t window, xcb_atom_t property);
  // Writes `target` into `property` of `requestor`; false for a target not offered.
  bool ServeTarget(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
  // Serves each pair of the ATOM_PAIR list in `property`, writing None over the property
  // of each pair it could not serve; false when the list cannot be read.
  bool ServeMultiple(xcb_window_t requestor, xcb_atom_t property);
  // Writes the text whole, or starts an incremental transfer when it exceeds one chunk.
  void StartText(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, Encoding encoding);
  // The text's next chunk, in `encoding`, from `*position`, which it advances; empty at the
  // end. A Latin-1 chunk stays valid until the next call.
  std::string_view NextChunk(Encoding encoding, std::size_t* position);
  // The size of the whole text in `encoding`.
  std::size_t EncodedSize(Encoding encoding);
  // Ends a transfer, and listening to its window when no other transfer uses it.
  void DropTransfer(std::size_t index);
  // Ends the transfers to a window that is gone, sending it nothing more.
  void ForgetWindow(xcb_window_t window);
  // Drops the transfers whose requestor has made no progress in time.
  void ExpireTransfers();
  // How long poll() may wait before a transfer expires; -1 when none runs.
  int MillisecondsToNextDeadline() const;

  std::string_view text_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  std::size_t chunk_size_ = 0;
  xcb_timestamp_t acquired_ = XCB_CURRENT_TIME;
  bool owning_ = false;
  std::optional<std::size_t> latin1_size_;
  std::vector<char> latin1_chunk_;
  std::vector<Transfer> transfers_;

  struct Atoms {
    xcb_atom_t clipboard, targets, timestamp, multiple, atom_pair, incr, utf8_string,
        text_plain_utf8, text_plain, text;
  } atoms_{};
};

}  // namespace tableclip::keeper
