// ConnectionAttributesEx: the attribute record of the envelope menus and the
// clip commands: a parameter connection's attributes with a display name and
// the envelope stream bound to them (the edit commands bind the stream,
// commands::MergeEnvelopes). User-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/automation.h"
#include "platform/system/cstring.h"
#include "ui/shell/attributes/connection_attributes.h"

class CStream;

struct ConnectionAttributesEx {
    CONNECTION_ATTRIBUTES attributes = connection_attributes::Fresh();
    // Kept for the envelope menus.
    std::int32_t Position = -1;
    std::int32_t Flag = 0;
    CString Name;
    CStream* Stream = nullptr;
};
