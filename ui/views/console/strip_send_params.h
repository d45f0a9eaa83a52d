// The parameter kinds a console strip's send controls are bound to; the send's stream id is the
// parameter index.
#pragma once

#include "platform/com/guid.h"

namespace strip_send {

inline constexpr GUID kLevel = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
inline constexpr GUID kPan = platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
inline constexpr GUID kEnable = platform::com::guidOf("E86E49D7-898C-462F-9880-66DBD395A0AD");
inline constexpr GUID kPrePost = platform::com::guidOf("E1B532A8-5AB9-47D5-8CD8-539F6888F3D6");
inline constexpr GUID kLfe = platform::com::guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F");

}  // namespace strip_send
