// Lets GoogleTest print CString values as text in failure messages.
#pragma once

#include <ostream>
#include <string>

#include "platform/system/cstring.h"
#include "platform/system/text.h"

inline void PrintTo(const CString& s, std::ostream* os) {
    *os << '"' << platform::text::toUtf8(s.str()) << '"';
}
