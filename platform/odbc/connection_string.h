#pragma once

// An ODBC connection string as the alias writes it: `KEY=value` pairs joined by `;`,
// a value in braces when it holds `;` or `}` (`Driver={MariaDB Unicode}`, `}}` for a `}`
// inside). Keys ignore case and surrounding blanks.
//
// A password is never taken from it: the alias file is no place for a secret. The
// credentials come from the data source's own settings, the driver's option files or an
// integrated login.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tableclip {

struct ConnectionPair {
  std::string key;    // blanks around it removed
  std::string value;  // braces removed, `}}` read as `}`
};

// The pairs of `connection`; nullopt when a braced value does not end.
std::optional<std::vector<ConnectionPair>> ParseConnectionString(std::string_view connection);

// Whether `pairs` set a password: a PWD or Password key (any case), or one in a braced
// value that is itself a connection string (a driver's nested options).
bool HoldsPassword(const std::vector<ConnectionPair>& pairs);

// The value of the first pair whose key is `key` (any case), if any.
std::optional<std::string> FindValue(const std::vector<ConnectionPair>& pairs,
                                     std::string_view key);

// The login timeout the string sets (a key naming a timeout of the login or the
// connection, in seconds: LoginTimeout, ConnectTimeout, CONN_TIMEOUT, Timeout...), if any.
std::optional<std::chrono::seconds> LoginTimeoutOf(const std::vector<ConnectionPair>& pairs);

}  // namespace tableclip
