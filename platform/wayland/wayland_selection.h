#pragma once

// The clipboard of a Wayland session, held by a data source of our own on Qt's own
// connection to the compositor.
//
// Qt's Wayland clipboard believes every selection it sets is taken, and writes a paste
// with one blocking write() on the GUI thread. So the text is offered here instead: a
// thread of ours owns an event queue on Qt's wl_display, with our own wl_seat (for the
// serials of the user's input, which the compositor asks of a selection), data device
// and data source, and serves every paste without blocking (paste_writer.h).
//
// Whether the compositor took a selection is asked in one round trip after setting it:
// taken when the source was not cancelled and, before the round trip's answer, our data
// device was told of a selection offering exactly our types. A compositor refuses by
// cancelling the source (a client without keyboard focus, a serial older than the current
// selection's) or by ignoring the request; both leave the other program's text. Only the
// client with the keyboard is told of a new selection, so while none of our surfaces has
// it (a reader's window took it for a moment), a source not cancelled counts as taken.
// (Two refusals pass for taken: a request ignored at the very moment another program set
// a selection of exactly our two types, since the offer does not say whose source it
// stands for, and a request ignored without a cancel while we lack the keyboard.)
//
// A copy's selection is set with the serial of the key or button press that started it
// (CopyStarts()), not the newest one (the keyboard's return, say): a compositor that
// compares serials then refuses it when another program set a selection meanwhile. One
// that compares none would let it replace that newer text, so a copy is refused here,
// unasked, when another program's selection was announced after its press: to our data
// device while none of ours was the selection, or by the cancel of ours. A selection
// announced as the keyboard moves between our own windows (to the progress) is the one
// the compositor held, no newer. (Refused though nobody copied: a copy during which the
// keyboard went to another program and came back, as the compositor then announces its
// selection again.)
//
// Qt 6.4 hands out its wl_display only through its platform's native interface (a QPA
// header, Qt6::GuiPrivate); the newer QNativeInterface::QWaylandApplication is 6.5's.
//
// The text lives in the source: when the window closes, the process stays without a
// window (KeepUntilReplaced) while the selection is ours, until the compositor cancels
// the source (another program copied, or a later copy of ours) or the session ends.

#include <QByteArray>
#include <functional>
#include <memory>

namespace tableclip {

class WaylandSelection {
 public:
  // nullptr unless Qt runs as a Wayland client whose compositor offers a seat and a data
  // device manager. Made on the first call, which should come before the window is shown,
  // so that the serials of all the user's input reach it; it lives until the application
  // object ends.
  static WaylandSelection* ForApplication();

  ~WaylandSelection();
  WaylandSelection(const WaylandSelection&) = delete;
  WaylandSelection& operator=(const WaylandSelection&) = delete;

  // Offers `text` as the selection, as text/plain (UTF-8), replacing what it held, and
  // returns whether the compositor took it. A refused text is dropped; the former
  // selection stays. Waits for the compositor at most 5 s (then: refused).
  bool Offer(QByteArray text);

  // Marks the start of a copy: the next Offer() sets its selection with the serial of the
  // user's last key or button press before this call, and is refused when another
  // program's selection was announced after that press.
  void CopyStarts();

  // Whether the selection is, as far as the compositor has told us, our latest text.
  bool Owned() const;

  // Returns once the selection is no longer ours: at once when it is not, else when the
  // compositor cancels our source or the connection ends. Pastes in progress then are
  // finished first (each at most until its reader's patience runs out). Runs Qt's event
  // loop meanwhile, without windows; also returns, at once, when `given_up()` (asked after
  // each turn of the loop) says so.
  void KeepUntilReplaced(const std::function<bool()>& given_up);

  class Impl;

 private:
  explicit WaylandSelection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tableclip
