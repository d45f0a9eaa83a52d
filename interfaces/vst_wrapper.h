// IVSTWrapper: the face of a plug-in that runs another plug-in inside itself and must be told
// the host's processing buffer size before it streams. Only the operation the host calls is
// declared. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IVSTWrapper : IUnknown {
    VEXIL_INTERFACE_ID(IVSTWrapper, "9BAFC345-6774-4DC1-A92C-BBD6FA78BA60");
    virtual HRESULT SetBufferSize(std::uint32_t frames) = 0;

protected:
    ~IVSTWrapper() = default;
};
