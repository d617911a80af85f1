// One copy to the end (SpeedButton2Click) on Windows, in a process of its own, with the
// window's parts on Qt's windows platform and the real clipboard: a TQuery on the
// alias, the real grid and the display system the program uses.
//
//   bench_windows_copy_to_end --aliases FILE [--expect N]
//
// Prints one line of key=value: click_ms (the whole click: the clipboard is owned when
// it returns), click_cpu_ms, rss_before_kib, peak_kib (the process's peak working set
// right after the click), paste_ms (another program's first read of CF_UNICODETEXT: this
// program started again as that other program, --paste), records and complete (as
// bench_copy_to_end counts them, on the pasted text), utf16_bytes (the pasted text's
// size), rss_pasted_kib (the working set after that paste),
// rss_replaced_kib (once another program, this one started again with --replace, has
// written the clipboard in its turn), peak_after_kib (the peak working set by then). Exits
// 1 when the copy is not complete.

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "copy_commands/copy_commands.h"
#include "platform/display_choice/display_for_platform.h"
#include "platform/engines/engine_factory.h"
#include "platform/query/query.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/qt_clipboard.h"

namespace {

using namespace tableclip;
using Clock = std::chrono::steady_clock;

class NoProgress : public Wait {
 public:
  bool Waiting(const WaitState&) override { return true; }
  void Done() noexcept override {}
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuMs() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  const auto ms = [](FILETIME t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           1e4;
  };
  return ms(kernel) + ms(user);
}

PROCESS_MEMORY_COUNTERS Memory() {
  PROCESS_MEMORY_COUNTERS m{};
  GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
  return m;
}
long Kib(SIZE_T bytes) { return static_cast<long>(bytes / 1024); }

// What a paste reads: the records (CR LF outside quotes), whether the text starts as the
// generator's does and ends with a record, its length in code units, and how long
// GetClipboardData took (the rendering, when the text was only offered).
struct Pasted {
  long long records = 0;
  bool starts_right = false;
  bool ends_with_record = false;
  long long units = 0;
  double ms = 0;
};

// The child's side: the paste, written to `out` as one line.
int PasteInto(const char* out) {
  Pasted p;
  const auto start = Clock::now();
  if (!OpenClipboard(nullptr)) return 1;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      p.ms = Ms(Clock::now() - start);
      bool quoted = false;
      long long i = 0;
      for (; text[i] != L'\0'; ++i) {
        if (text[i] == L'"') {
          quoted = !quoted;
        } else if (text[i] == L'\n' && !quoted && i > 0 && text[i - 1] == L'\r') {
          ++p.records;
        }
      }
      p.units = i;
      p.starts_right = std::wcsncmp(text, L"1001\t", 5) == 0;
      p.ends_with_record = i >= 2 && text[i - 2] == L'\r' && text[i - 1] == L'\n';
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  FILE* f = std::fopen(out, "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "%lld %d %d %lld %.1f\n", p.records, p.starts_right ? 1 : 0,
               p.ends_with_record ? 1 : 0, p.units, p.ms);
  return std::fclose(f) == 0 ? 0 : 1;
}

// The child's side: another program's copy.
int Replace() {
  HWND other = CreateWindowExW(0, L"STATIC", L"other", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
  if (!OpenClipboard(other)) return 1;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4 * sizeof(wchar_t));
  std::memcpy(GlobalLock(block), L"new", 4 * sizeof(wchar_t));
  GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
  DestroyWindow(other);
  return 0;
}

// Runs this program again with `args` as another process, answering this thread's
// messages (the owner window's) until it ends, and a little after (what was posted).
void RunChild(const std::wstring& args) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" " + args;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &child)) {
    std::fprintf(stderr, "bench_windows_copy_to_end: cannot start the child\n");
    std::exit(1);
  }
  while (MsgWaitForMultipleObjects(1, &child.hProcess, FALSE, INFINITE, QS_ALLINPUT) !=
         WAIT_OBJECT_0) {
    QApplication::processEvents();
  }
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    Sleep(10);
  }
}

Pasted Paste() {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring out = std::wstring(dir) + L"tableclip-bench-paste.txt";
  RunChild(L"--paste \"" + out + L"\"");
  Pasted p;
  if (FILE* f = _wfopen(out.c_str(), L"r")) {
    int starts = 0, ends = 0;
    if (std::fscanf(f, "%lld %d %d %lld %lf", &p.records, &starts, &ends, &p.units, &p.ms) == 5) {
      p.starts_right = starts != 0;
      p.ends_with_record = ends != 0;
    }
    std::fclose(f);
    _wremove(out.c_str());
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--paste") == 0) return PasteInto(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--replace") == 0) return Replace();
  std::string aliases;
  long long expect = -1;
  int threads = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--aliases") == 0) {
      aliases = argv[i + 1];
    } else if (std::strcmp(argv[i], "--expect") == 0) {
      expect = std::atoll(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      threads = std::atoi(argv[i + 1]);
    }
  }
  if (aliases.empty()) {
    std::fprintf(stderr, "usage: bench_windows_copy_to_end --aliases FILE [--expect N]\n");
    return 2;
  }
  QApplication app(argc, argv);

  TQuery query(u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment());
  query.SetAliasSettings(AliasSettings{aliases, {}});
  if (threads > 0) query.SetCopyThreads(threads);
  TDataSource source;
  source.SetDataSet(&query);
  TDBGrid grid;
  grid.SetDataSource(&source);
  grid.SetOptions(grid.Options() - dgEditing + dgRowSelect);
  grid.resize(800, 23 * grid.RowHeight());
  grid.show();
  query.SetDatabaseName(u"DBDEMOS");
  query.SQL().Clear();
  query.SQL().Add(u"select * from customer.db");
  query.Open();
  QApplication::processEvents();

  QtClipboard clipboard(DisplayForPlatform());
  const long rss_before = Kib(Memory().WorkingSetSize);
  const double cpu_start = CpuMs();
  const auto click_start = Clock::now();
  NoProgress progress;
  SpeedButton2Click(grid, clipboard, progress);
  const auto click_end = Clock::now();
  const double cpu_end = CpuMs();
  const long peak = Kib(Memory().PeakWorkingSetSize);
  QApplication::processEvents();
  const Pasted pasted = Paste();
  const long rss_pasted = Kib(Memory().WorkingSetSize);
  RunChild(L"--replace");
  const long rss_replaced = Kib(Memory().WorkingSetSize);
  const long peak_after = Kib(Memory().PeakWorkingSetSize);

  const bool complete =
      pasted.ends_with_record && pasted.starts_right && (expect < 0 || pasted.records == expect);
  std::printf(
      "click_ms=%.1f click_cpu_ms=%.1f rss_before_kib=%ld peak_kib=%ld paste_ms=%.1f "
      "records=%lld complete=%s utf16_bytes=%lld rss_pasted_kib=%ld rss_replaced_kib=%ld "
      "peak_after_kib=%ld\n",
      Ms(click_end - click_start), cpu_end - cpu_start, rss_before, peak, pasted.ms, pasted.records,
      complete ? "yes" : "no", pasted.units * 2, rss_pasted, rss_replaced, peak_after);
  std::fflush(stdout);
  return complete ? 0 : 1;
}
