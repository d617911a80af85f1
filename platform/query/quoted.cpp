/*
 * Puts UTF-8 text between single quotes as UTF-16; a path becomes UTF-8 first, then goes the same
 * way.
 */
#include "platform/query/quoted.h"

#include "platform/base/utf8_path.h"
#include "record_text/utf.h"

namespace tableclip {

std::u16string Quoted(std::string_view text) { return u"'" + Utf8ToUtf16(text) + u"'"; }

std::u16string QuotedPath(const std::filesystem::path& path) { return Quoted(Utf8FromPath(path)); }

}  // namespace tableclip
