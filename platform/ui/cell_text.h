#pragma once

// What a grid cell shows of a field's text, and what its tooltip shows.
//
// A cell shows the text on one line, each line break (CR LF, CR or LF) as a space, and
// at most kMaxShownLength characters of it. A text wider than its cell is cut at a whole
// character and ends in "…", numbers too: a number cut short always shows the mark, so
// that it never reads as another number ("1000000" in a narrow cell is "1000…", never
// "100000"). The tooltip of a cut cell holds the whole value, its line breaks kept, as
// plain text (a value that looks like markup shows as typed).

#include <QFontMetricsF>
#include <QString>
#include <cstddef>
#include <string_view>

namespace tableclip {

// A cell shows at most this much of its text: enough to fill any screen, and a megabyte
// memo does not slow the drawing down.
inline constexpr std::size_t kMaxShownLength = 1000;
// A tooltip holds at most this much of a value; a longer one ends in "…".
inline constexpr std::size_t kMaxTipLength = 10000;
// The bytes of a field's text that DisplayText and TipText read: the grid reads no more
// of a value than these, so that a field of hundreds of megabytes is never copied whole
// to be shown.
inline constexpr std::size_t kShownBytes = 3 * kMaxShownLength + 3;
inline constexpr std::size_t kTipBytes = 4 * kMaxTipLength + 1;

// The one-line text a cell shows for the field text `utf8`, before any cut to the
// cell's width. Only a head of the text is converted: no code unit drawn takes more than
// three bytes, and a cut character past what is drawn does not matter.
QString DisplayText(std::string_view utf8);

// `text` as drawn in `width` pixels: itself when it fits, else cut and ending in "…"
// (just "…" when not even one character fits).
QString FittedText(const QString& text, const QFontMetricsF& metrics, int width);

// The pixels `text` needs, rounded up, so that a cell that wide shows it whole.
int TextWidth(const QString& text, const QFontMetricsF& metrics);

// The tooltip for a field whose whole text is `utf8`, or its first kTipBytes bytes or
// more: rich text that shows the text exactly, line breaks included, cut after
// kMaxTipLength characters.
QString TipText(std::string_view utf8);

}  // namespace tableclip
