// Times a copy as another program sees it, on the X display of $DISPLAY: from a click on a
// window to the CLIPBOARD selection being that program's, then whole pastes of the text
// by xclip -o.
//
//   bench_paste_timer --click X,Y --window WID --pid PID --out FILE [--pastes N]
//   bench_paste_timer --serve FILE --out FILE [--pastes N]
//
// First the selection is taken by a window of this program, so that a new owner can only
// be the one the click (or the server) makes. --click: xdotool clicks at X,Y of WID; the
// clock starts before xdotool does (its own start-up, a few milliseconds, is counted in).
// --serve: the peer; xclip -i starts serving FILE, the clock starts before it does, and
// it is ended after the pastes.
// Then the owner is polled every 0.2 ms. Each paste runs
// `xclip -o -selection clipboard -t UTF8_STRING` into FILE.N (N from 1), timed from its
// start to its end.
//
// Prints: owned_ms=... paste1_ms=... [paste2_ms=...] bytes=... (of the last paste)
// hwm_kib=... (with --pid, VmHWM of that process after the pastes). Exits 1 when no new
// owner appears within 120 s or a paste fails.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/proc_status.h"
#include "bench/xcb_reply.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGiveUp = std::chrono::seconds(120);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using tableclip::bench::Atom;
using tableclip::bench::Reply;

xcb_window_t Owner(xcb_connection_t* c, xcb_atom_t selection) {
  Reply<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
  return r ? r->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// Runs `argv` with standard output into `out` (or inherited when null; standard error too
// when it is /dev/null); returns the pid.
pid_t Spawn(const std::vector<std::string>& args, const char* out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // A server's chatter on its standard error is of no interest either.
    if (std::strcmp(out, "/dev/null") == 0) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, out, O_WRONLY, 0);
    }
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "bench_paste_timer: cannot start %s\n", argv[0]);
    std::exit(2);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: bench_paste_timer (--click X,Y --window WID --pid PID | --serve FILE) "
               "--out FILE [--pastes N]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string click, window, serve, out;
  pid_t pid = 0;
  int pastes = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--click") {
      click = argv[i + 1];
    } else if (key == "--window") {
      window = argv[i + 1];
    } else if (key == "--pid") {
      pid = std::atoi(argv[i + 1]);
    } else if (key == "--serve") {
      serve = argv[i + 1];
    } else if (key == "--out") {
      out = argv[i + 1];
    } else if (key == "--pastes") {
      pastes = std::atoi(argv[i + 1]);
    } else {
      Usage();
    }
  }
  if (argc % 2 == 0 || out.empty() || (click.empty() == serve.empty()) ||
      (!click.empty() && window.empty())) {
    Usage();
  }

  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "bench_paste_timer: cannot open the display\n");
    return 2;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
  const xcb_window_t own = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, own, it.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(c, own, clipboard, XCB_CURRENT_TIME);
  if (Owner(c, clipboard) != own) {
    std::fprintf(stderr, "bench_paste_timer: cannot take the clipboard first\n");
    return 2;
  }

  const auto start = Clock::now();
  pid_t helper = 0;
  if (!click.empty()) {
    const std::size_t comma = click.find(',');
    if (comma == std::string::npos) Usage();
    helper = Spawn({"xdotool", "mousemove", "--window", window, click.substr(0, comma),
                    click.substr(comma + 1), "click", "1"},
                   nullptr);
  } else {
    // In the foreground, so that it is ours to end; its output must not hold our caller's.
    helper = Spawn({"xclip", "-i", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", serve},
                   "/dev/null");
  }
  xcb_window_t owner = own;
  while ((owner == own || owner == XCB_WINDOW_NONE) && Clock::now() - start < kGiveUp) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    owner = Owner(c, clipboard);
  }
  const auto owned = Clock::now();
  if (!click.empty()) Wait(helper);  // xdotool has ended
  // The server is ended once the pastes are done, or now when it never served.
  const auto end_server = [&] {
    if (!serve.empty()) {
      kill(helper, SIGTERM);
      Wait(helper);
    }
  };
  if (owner == own || owner == XCB_WINDOW_NONE) {
    end_server();
    std::fprintf(stderr, "bench_paste_timer: no new owner of the clipboard\n");
    return 1;
  }
  std::printf("owned_ms=%.1f", Ms(owned - start));

  long long bytes = -1;
  for (int n = 1; n <= pastes; ++n) {
    const std::string file = out + "." + std::to_string(n);
    const auto paste_start = Clock::now();
    const int rc =
        Wait(Spawn({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}, file.c_str()));
    const auto paste_end = Clock::now();
    if (rc != 0) {
      end_server();
      std::printf("\n");
      std::fprintf(stderr, "bench_paste_timer: paste %d failed\n", n);
      return 1;
    }
    struct stat st {};
    stat(file.c_str(), &st);
    bytes = static_cast<long long>(st.st_size);
    std::printf(" paste%d_ms=%.1f", n, Ms(paste_end - paste_start));
  }
  std::printf(" bytes=%lld", bytes);
  if (pid > 0) std::printf(" hwm_kib=%ld", tableclip::bench::StatusKib("VmHWM", pid));
  std::printf("\n");
  end_server();
  xcb_disconnect(c);
  return 0;
}
