#pragma once

// The two texts of the application's error box, kept free of any window so that they
// are tested on their own.

#include <exception>
#include <string>
#include <string_view>

namespace tableclip {

// The application title derived from the executable's file name: the name (without its
// directory) up to its first full stop, the first letter in upper case and every letter
// after it in lower case (ASCII letters; others are kept).
//   "/usr/bin/tableclip" -> "Tableclip"    "TABLECLIP.EXE" -> "Tableclip"
// On Windows '\' and a drive's ':' end the directory too (platform/os/file_names.h):
//   "C:\Program Files\tableclip\tableclip.exe" -> "Tableclip"
std::u16string ApplicationTitle(std::u16string_view executable_path);

// The text the error box shows for `error`: the message of the innermost nested
// exception that has a non-empty one (tableclip::Exception's Message(), "メモリが足りません"
// for std::bad_alloc, else what() read as UTF-8), with "." appended when its last
// character's code is above U+002E.
//   "Query1: ... できません" -> "Query1: ... できません."    "Done." -> "Done."
// An exception without any message gives empty text.
std::u16string ErrorBoxText(std::exception_ptr error);

}  // namespace tableclip
