// tableclip-keeper: keeps a text that tableclip copied on the X clipboard after tableclip
// has ended, for as long as no other program takes the clipboard.
//
// Handshake: the parent writes the whole text, UTF-8, to our standard input and closes
// it. Once the X server names this process the owner of CLIPBOARD, we write the single
// byte 'K' to standard output; end of file without it means we failed, and the clipboard
// was left as it was. We then leave the parent's session, drop our standard streams so
// that no pipe of the parent's stays open through us, and serve until another program
// takes the clipboard or the display closes.
//
// Exit status: 0 after serving; 1 when the text cannot be read, the display cannot be
// reached or the clipboard cannot be taken.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/keeper/selection_server.h"

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// The standard input, whole. A buffer grown by realloc lets large blocks move by page
// remapping instead of copying, and pages past the end are never touched, so a text of
// hundreds of megabytes costs about its own size.
struct Input {
  std::unique_ptr<char, FreeDeleter> data;
  std::size_t size = 0;
};

Input ReadStandardInput() {
  Input input;
  std::size_t capacity = 0;
  for (;;) {
    if (input.size == capacity) {
      capacity = capacity ? capacity * 2 : 64 * 1024;
      char* grown = static_cast<char*>(std::realloc(input.data.get(), capacity));
      if (!grown) throw std::runtime_error("out of memory reading the text");
      input.data.release();
      input.data.reset(grown);
    }
    const ssize_t n = read(STDIN_FILENO, input.data.get() + input.size, capacity - input.size);
    if (n == 0) return input;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot read the text");
    }
    input.size += static_cast<std::size_t>(n);
  }
}

void DropStandardStreams() {
  const int null = open("/dev/null", O_RDWR);
  if (null < 0) return;
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  if (null > 2) close(null);
}

}  // namespace

int main() {
  // A parent or display that went away must end us through our own checks, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  close_range(3, ~0U, 0);  // whatever else the parent left open is not ours to hold

  try {
    const Input input = ReadStandardInput();
    tableclip::keeper::SelectionServer server(std::string_view(input.data.get(), input.size));
    if (!server.Acquire()) throw std::runtime_error("cannot take the clipboard");

    setsid();  // fails only for a group leader, which a shell's job already is
    if (chdir("/") != 0) {
      // Not fatal: the directory merely stays in use.
    }
    const char owned = 'K';
    if (write(STDOUT_FILENO, &owned, 1) != 1) {
      // The parent gave up waiting; the text is served all the same.
    }
    DropStandardStreams();

    server.Serve();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tableclip-keeper: %s\n", e.what());
    return 1;
  }
}
