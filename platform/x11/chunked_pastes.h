#pragma once

// Large pastes of the X clipboard, served in chunks the X server passes on cheaply.
//
// A text larger than one X request goes to the reader incrementally (the INCR protocol:
// a property per chunk, each written when the reader has deleted the one before). Qt
// makes each chunk as large as a request may be, 16 MiB with BIG-REQUESTS; the server
// cannot hand a reply that large to the reader's socket in one go and keeps moving the
// rest of it about, so a paste of 200 MB took about 1.45 times as long as from a program
// sending 1 MiB chunks (measured under Xvfb; 1 MiB and 4 MiB chunks pasted alike, 256 KiB
// ones were slower again). Qt offers no setting for the chunk size, so the text's large
// pastes are answered here; everything else stays Qt's. X11 only: the X11 display system
// and the keeper serve their pastes through it.

namespace tableclip {

// From now on, while this program owns CLIPBOARD, a request for its text (UTF8_STRING,
// text/plain, text/plain;charset=utf-8, and STRING and TEXT, which Qt sends as Latin-1)
// whose UTF-8 needs more than one chunk is answered here, from a share of the very bytes
// Qt would send (the clipboard's data object's), so the reader gets what Qt would give it,
// and a paste in progress keeps its bytes when the clipboard is replaced meanwhile. STRING
// and TEXT are converted a chunk at a time, exactly as Qt converts the whole (a character
// outside Latin-1 is '?', one per UTF-16 unit): a paste costs a chunk of memory, never a
// converted copy of the text. The requestor's window is made to report its property
// changes to us by adding PropertyChange to what this connection selects on it, and that
// addition is taken back when the window's last transfer ends: the event masks Qt chose
// for its own windows and the root stay as they were. A reader that stops taking chunks for
// 5 s is given up, as Qt gives up on its own transfers. Until the application is about
// to quit: a transfer started here could not finish once the event loop has ended.
//
// MULTIPLE (several targets in one request, each into a property of its own) is answered
// here whole, whatever the text's size: Qt would convert the whole text once per pair and
// keep each conversion while its transfer lasts, so a hundred STRING pairs cost a hundred
// copies. Each of the text's forms is served as a single request for it is (a large text in
// chunks, a small one whole), TARGETS lists those forms, and other targets are refused.
//
// Does nothing off X11; once per application object is enough, later calls do nothing.
void ServeLargePastesInChunks();

}  // namespace tableclip
