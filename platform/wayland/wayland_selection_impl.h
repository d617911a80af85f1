#pragma once

// What stands behind WaylandSelection (wayland_selection.h), shared by the files that
// implement it: the protocol objects we bind and the serials they bring
// (selection_bindings.cpp), the thread that serves them (selection_thread.cpp), and the
// check of whether the compositor took a selection (selection_check.cpp).

#include <wayland-client.h>

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/paste_writer.h"
#include "platform/wayland/wayland_selection.h"

namespace tableclip {

class WaylandSelection::Impl {
 public:
  // Binds what we need on `display`; false when the compositor lacks a seat or a data
  // device manager.
  bool Bind(wl_display* display);
  void Start();
  ~Impl();

  void CopyStarts();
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
  // A copy as of the input that started it: the serial its selection is set with, and
  // whether another program's selection was announced since that input.
  struct CopyStart {
    uint32_t serial;
    bool foreign;
  };

  // The thread that serves the selection: it alone touches what follows the mutex's
  // part below, once started.
  void Run();
  bool Round();  // one turn of the loop; false when the connection is gone
  void TakeRequest();
  CopyStart Now() const;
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
  void Press(uint32_t serial) {
    serial_ = serial;
    press_ = {serial, false};
  }
  // Another program's selection, as far as we can tell: announced while none of ours is
  // the selection nor being set, or the cancel of the one of ours that was.
  void ForeignSelection();
  void KeyboardFocus(bool focused) {
    if (focused && left_this_turn_) moved_within_ = true;
    if (!focused) left_this_turn_ = true;
    focused_ = focused;
  }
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
  uint32_t serial_ = 0;             // of the newest input event, whatever it was
  std::optional<CopyStart> press_;  // the newest key or button press, if any came
  std::optional<CopyStart> start_;  // the copy started and not yet offered, if any
  bool focused_ = false;            // one of our surfaces has the keyboard
  // The keyboard left one of our surfaces in this turn of the loop, and came back to one:
  // it moved between them (to a dialog, say), and the selection the compositor announces
  // then is the one it held, no newer.
  bool left_this_turn_ = false;
  bool moved_within_ = false;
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
  bool start_noted_ = false;  // CopyStarts() was called; the serving thread takes it up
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

}  // namespace tableclip
