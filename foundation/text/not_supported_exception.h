// The framework's "not supported" exception: thrown by a constructor whose
// object cannot work on this system; the caller catches it and goes on
// without the object. Any thread.
#pragma once

#include <exception>

class CNotSupportedException : public std::exception {
public:
    const char* what() const noexcept override { return "not supported"; }
};
