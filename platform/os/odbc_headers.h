#pragma once

// The ODBC driver manager's headers. Windows' sql.h takes its types (HWND, INT64, …) from
// windows.h without including it; the driver managers of other systems need nothing first.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>
