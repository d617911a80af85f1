/*
 * Gives what() the message in UTF-8 and keeps the UTF-16 original.
 */
#include "platform/base/errors.h"

#include "record_text/utf.h"

namespace tableclip {

Exception::Exception(std::u16string message)
    : std::runtime_error(Utf16ToUtf8(message)), message_(std::move(message)) {}

}  // namespace tableclip
