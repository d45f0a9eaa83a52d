// IClickNode: the click source of a project's processing graph as the
// transport drives it: whether it is ready, and its count-in, which clicks
// for a number of samples before the project's audio plays. User-interface
// thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

class IClickNode {
public:
    // The node's state word: 0 when it is ready to click.
    virtual std::int32_t GetState() = 0;
    // Mode 1 counts in for `samples`; mode 0 (with 0 samples) switches the
    // count-in off.
    virtual HRESULT SetCountIn(std::int32_t mode, std::int64_t samples) = 0;

protected:
    ~IClickNode() = default;
};
