#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

#include "platform/os/termination_signals.h"

namespace tableclip {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int write_end = -1;
std::atomic<bool> signalled{false};
std::atomic<std::uint64_t> taken{0};

void OnSignal(int number) {
  if (signalled.exchange(true)) {
    // The second: the end asked for first is taking too long.
    signal(number, SIG_DFL);
    raise(number);  // delivered as the handler returns, the signal being blocked till then
    return;
  }
  const int saved = errno;
  const char byte = static_cast<char>(number);
  if (write(write_end, &byte, 1) != 1) {
    // The pipe holds one byte at least; nothing else can go wrong here.
  }
  errno = saved;
}

}  // namespace

void QuitOnTerminationSignals() {
  if (QCoreApplication::instance() == nullptr || write_end >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  write_end = ends[1];
  auto* notifier =
      new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [read_end = ends[0]] {
    char byte;
    while (read(read_end, &byte, 1) == 1) {
    }
    ++taken;
    // Outside the event loop (the windowless wait for the clipboard) this does nothing:
    // that wait asks TerminationSignalsTaken().
    QCoreApplication::quit();
  });

  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  // One handler at a time: the second signal then always finds the first one's mark.
  sigemptyset(&action.sa_mask);
  for (const int number : kSignals) sigaddset(&action.sa_mask, number);
  for (const int number : kSignals) sigaction(number, &action, nullptr);
}

std::uint64_t TerminationSignalsTaken() { return taken; }

}  // namespace tableclip
