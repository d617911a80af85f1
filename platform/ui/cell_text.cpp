#include "platform/ui/cell_text.h"

#include <algorithm>
#include <cmath>

namespace tableclip {

QString DisplayText(std::string_view utf8) {
  const QString text =
      QString::fromUtf8(utf8.data(), static_cast<qsizetype>(std::min(utf8.size(), kShownBytes)));
  QString shown;
  shown.reserve(static_cast<qsizetype>(std::min<std::size_t>(text.size(), kMaxShownLength)));
  for (qsizetype i = 0; i < text.size() && static_cast<std::size_t>(shown.size()) < kMaxShownLength;
       ++i) {
    QChar c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    if (c == u'\r' || c == u'\n') c = u' ';
    shown.append(c);
  }
  return shown;
}

int TextWidth(const QString& text, const QFontMetricsF& metrics) {
  return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
}

QString FittedText(const QString& text, const QFontMetricsF& metrics, int width) {
  if (TextWidth(text, metrics) <= width) return text;
  // Qt cuts at grapheme boundaries, so no glyph is ever drawn in part.
  const QChar mark(0x2026);
  // Qt cuts at grapheme boundaries, so no glyph is ever drawn in part. Its measure may
  // round a pixel the other way than ours: then it is asked for a pixel less.
  for (int w = width; w >= std::max(0, width - 2); --w) {
    const QString cut = metrics.elidedText(text, Qt::ElideRight, w);
    if (cut.endsWith(mark) && cut.size() > 1) return cut;
  }
  return QString(mark);
}

QString TipText(std::string_view utf8) {
  QString plain =
      QString::fromUtf8(utf8.data(), static_cast<qsizetype>(std::min(utf8.size(), kTipBytes - 1)));
  if (static_cast<std::size_t>(plain.size()) > kMaxTipLength || utf8.size() >= kTipBytes) {
    plain.truncate(static_cast<qsizetype>(kMaxTipLength));
    if (plain.back().isHighSurrogate()) plain.chop(1);
    plain.append(QChar(0x2026));
  }
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  // Rich text always, so that a value that looks like markup is not taken for it.
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + plain.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace tableclip
