// clipboard_text OUTPUT: writes the CF_UNICODETEXT of the Windows clipboard to OUTPUT as
// UTF-16LE code units, without the terminating NUL and without any conversion, as
// another Windows program would read it. Exits 1 when the clipboard holds no text or
// stays open elsewhere for two seconds.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clipboard_text OUTPUT\n");
    return 2;
  }
  // Another program may hold the clipboard open for a moment (under wine its X11 bridge
  // does as a selection changes); programs that paste try again, and so does this one.
  bool opened = false;
  for (int i = 0; i < 40 && !(opened = OpenClipboard(nullptr)); ++i) Sleep(50);
  if (!opened) return 1;
  int status = 1;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      if (FILE* out = _wfopen(argv[1], L"wb")) {
        const std::size_t units = std::wcslen(text);
        status = std::fwrite(text, sizeof(wchar_t), units, out) == units ? 0 : 1;
        std::fclose(out);
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return status;
}
