#pragma once

// The ODBC API as the engine uses it: the driver manager's headers, the handles owned,
// and texts between our UTF-8 / UTF-16 and the API's wide characters. SQLWCHAR is a
// 16-bit UTF-16 code unit both with the Linux driver manager and on Windows, so every
// text crosses the API as UTF-16 and no driver's idea of a character set comes into it.

// Windows' sql.h takes its types from windows.h, which the build includes first there.
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <string_view>

namespace tableclip {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR must be a UTF-16 code unit");

// `text` as the API's wide characters, borrowed.
inline SQLWCHAR* WideArgument(std::u16string& text) {
  return reinterpret_cast<SQLWCHAR*>(text.data());
}
inline std::u16string_view WideText(const SQLWCHAR* text, std::size_t length) {
  return {reinterpret_cast<const char16_t*>(text), length};
}

// A handle of `Type`, freed with SQLFreeHandle.
template <SQLSMALLINT Type>
struct FreeHandle {
  void operator()(void* handle) const { SQLFreeHandle(Type, handle); }
};
using EnvironmentHandle = std::unique_ptr<void, FreeHandle<SQL_HANDLE_ENV>>;
using ConnectionHandle = std::unique_ptr<void, FreeHandle<SQL_HANDLE_DBC>>;
using StatementHandle = std::unique_ptr<void, FreeHandle<SQL_HANDLE_STMT>>;

inline bool Succeeded(SQLRETURN result) { return SQL_SUCCEEDED(result); }

}  // namespace tableclip
