// Times a program's window from spawn to showing its content, on the X display of
// $DISPLAY (Xvfb: no window manager, so a top-level window is a child of the root).
//
//   bench_open_timer --caption TITLE [--quiet-ms 500] [--ignore-right PX] [--dump FILE]
//                    -- PROGRAM [ARGS...]
//
// mapped: the first MapNotify of a window whose _NET_WM_NAME (or WM_NAME) is TITLE.
// shown: from then on the window's image is read every few milliseconds; the time of
// the last change before it stays the same for --quiet-ms is when its content (the
// grid's first rows, which the window may fetch after it is mapped) was on the screen.
// An image stands still too while the program is busy and paints nothing (a window
// mapped, then a query that runs on its thread before the first paint): so once the image
// has stood still, the window is sent a _NET_WM_PING, which the program answers only from
// its event loop, and the image must stand still for --quiet-ms after the answer as well;
// when it changed meanwhile, the wait starts again.
// --ignore-right leaves the rightmost PX columns of the window out of the comparison:
// the grid's vertical scroll bar, whose thumb changes again when the background record
// count arrives, after the rows are shown.
// After the quiet period the program's VmRSS and VmHWM are read, and it is ended.
// --dump writes the window's last image to FILE ("WIDTH HEIGHT\n", then 32-bit pixels),
// to check by eye what "shown" showed.
//
// Prints: mapped_ms=... shown_ms=... images=... (distinct images seen) pings=... (the
// pings it took) rss_kib=... hwm_kib=...; exits 1 when the window does not appear within
// 60 s.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "bench/proc_status.h"
#include "bench/xcb_reply.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGiveUp = std::chrono::seconds(60);
constexpr auto kPollEvery = std::chrono::milliseconds(2);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using tableclip::bench::Atom;
using tableclip::bench::Reply;

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(
          c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr),
      &std::free);
  if (!r) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     xcb_get_property_value_length(r.get()));
}

// A hash of the window's current image; 0 when it cannot be read (not viewable yet).
// With `dump`, the image's pixels (32 bits each, as the server sends them) go there too.
std::uint64_t ImageHash(xcb_connection_t* c, xcb_window_t w, int ignore_right,
                        const char* dump = nullptr) {
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr),
                                    &std::free);
  if (!g || g->width == 0 || g->height == 0) return 0;
  Reply<xcb_get_image_reply_t> image(
      xcb_get_image_reply(
          c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u),
          nullptr),
      &std::free);
  if (!image) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(xcb_get_image_data(image.get())),
                               xcb_get_image_data_length(image.get()));
  if (dump != nullptr) {
    if (std::FILE* f = std::fopen(dump, "wb")) {
      std::fprintf(f, "%d %d\n", g->width, g->height);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  // Row by row, each without its rightmost `ignore_right` pixels.
  const std::size_t stride = bytes.size() / g->height;
  const std::size_t pixel = stride / g->width;
  const std::size_t kept =
      pixel * static_cast<std::size_t>(std::max(0, g->width - std::max(0, ignore_right)));
  std::uint64_t hash = 0;
  for (std::size_t row = 0; row < g->height; ++row) {
    hash = hash * 1099511628211u ^ std::hash<std::string_view>{}(bytes.substr(row * stride, kept));
  }
  return hash | 1;
}

// Whether the program that owns `window` answers a _NET_WM_PING before `deadline`: it
// sends the message back to the root window, to those that select its structure events.
bool AnswersPing(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, std::uint32_t serial,
                 Clock::time_point deadline) {
  static const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
  static const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = protocols;
  message.data.data32[0] = ping;
  message.data.data32[1] = serial;  // in place of a time stamp: names this ping
  message.data.data32[2] = window;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(c);
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (Clock::now() < deadline) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      bool answer = false;
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
        answer = m->window == root && m->data.data32[0] == ping && m->data.data32[1] == serial;
      }
      std::free(event);
      if (answer) return true;
    }
    poll(&fd, 1, 5);
  }
  return false;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: bench_open_timer --caption TITLE [--quiet-ms N] [--ignore-right PX] "
               "[--dump FILE] -- PROGRAM [ARGS...]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string caption;
  int quiet_ms = 500;
  int ignore_right = 0;
  const char* dump = nullptr;
  int program = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--caption") == 0 && i + 1 < argc) {
      caption = argv[++i];
    } else if (std::strcmp(argv[i], "--quiet-ms") == 0 && i + 1 < argc) {
      quiet_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--ignore-right") == 0 && i + 1 < argc) {
      ignore_right = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dump = argv[++i];
    } else if (std::strcmp(argv[i], "--") == 0 && i + 1 < argc) {
      program = i + 1;
      break;
    } else {
      Usage();
    }
  }
  if (caption.empty() || program == 0) Usage();

  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "bench_open_timer: cannot open the display\n");
    return 2;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  const xcb_atom_t net_wm_name = Atom(c, "_NET_WM_NAME");
  // Substructure: the windows mapped; structure: the answers to pings, which Qt sends to
  // the root window for those events.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  // A round trip: the server has the mask before the program starts.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[program], nullptr, nullptr, argv + program, environ) != 0) {
    std::perror("bench_open_timer: spawn");
    return 2;
  }

  xcb_window_t window = XCB_WINDOW_NONE;
  Clock::time_point mapped;
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (window == XCB_WINDOW_NONE && Clock::now() - start < kGiveUp) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && window == XCB_WINDOW_NONE) {
        const auto w = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        if (Property(c, w, net_wm_name) == caption || Property(c, w, XCB_ATOM_WM_NAME) == caption) {
          window = w;
          mapped = Clock::now();
        }
      }
      std::free(event);
    }
    if (window == XCB_WINDOW_NONE) poll(&fd, 1, 5);
  }

  int status = 1;
  if (window != XCB_WINDOW_NONE) {
    const auto quiet = std::chrono::milliseconds(quiet_ms);
    std::uint64_t last_hash = 0;
    int images = 0;
    Clock::time_point last_change = mapped;
    // Reads the image until it has stood still for `quiet` since `from` (or the last change).
    const auto watch = [&](Clock::time_point from) {
      while (Clock::now() - std::max(from, last_change) < quiet && Clock::now() - start < kGiveUp) {
        const std::uint64_t hash = ImageHash(c, window, ignore_right);
        if (hash != last_hash) {
          last_hash = hash;
          last_change = Clock::now();
          ++images;
        }
        std::this_thread::sleep_for(kPollEvery);
      }
    };
    std::uint32_t pings = 0;
    for (;;) {
      watch(last_change);
      const Clock::time_point still_since = last_change;
      if (!AnswersPing(c, root, window, ++pings, start + kGiveUp)) break;
      watch(Clock::now());
      if (last_change == still_since) break;
    }
    if (dump != nullptr) ImageHash(c, window, ignore_right, dump);
    std::printf("mapped_ms=%.1f shown_ms=%.1f images=%d pings=%u rss_kib=%ld hwm_kib=%ld\n",
                Ms(mapped - start), Ms(last_change - start), images, pings,
                tableclip::bench::StatusKib("VmRSS", pid),
                tableclip::bench::StatusKib("VmHWM", pid));
    status = 0;
  } else {
    std::fprintf(stderr, "bench_open_timer: no window \"%s\" within %lld s\n", caption.c_str(),
                 static_cast<long long>(kGiveUp.count()));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  xcb_disconnect(c);
  return status;
}
