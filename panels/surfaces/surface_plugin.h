// ISurfacePlugIn: the interface every control-surface plug-in implements, as the host calls it.
// Plug-ins are in-process servers installed on the machine; the method order is their binary
// contract. The host calls every method on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

struct HWND__;

struct ISurfacePlugIn : IUnknown {
    VEXIL_INTERFACE_ID(ISurfacePlugIn, "933A0E58-A8FC-491E-9F4A-DC85B7CC1BE5");
    // Four slots the host never calls; a plug-in answers E_NOTIMPL there unless it gives them a
    // meaning of its own.
    virtual HRESULT ReservedSlot3() = 0;
    virtual HRESULT ReservedSlot4() = 0;
    virtual HRESULT ReservedSlot5() = 0;
    virtual HRESULT ReservedSlot6() = 0;
    // The status text in an 8-bit buffer: the length is the buffer's size going in and the
    // text's length coming out.
    virtual HRESULT GetStatusLine(char* text, std::uint32_t* length) = 0;
    // A channel or system message from the surface's input port.
    virtual HRESULT AcceptShortMessage(std::uint32_t message) = 0;
    // A system-exclusive message; the bytes are valid during the call only.
    virtual HRESULT AcceptLongMessage(std::uint32_t length, const std::uint8_t* bytes) = 0;
    // The surface starts; `host` reaches the host's objects, `mainFrame` may be null. A failure
    // makes the host release the surface.
    virtual HRESULT Attach(IUnknown* host, HWND__* mainFrame) = 0;
    // The surface stops; called before the host releases it.
    virtual HRESULT Detach() = 0;
    // Update displays and lights; a failure is only counted.
    virtual HRESULT Refresh(std::uint32_t changeMask, std::uint32_t cookie) = 0;
    // The input channels (bit n for channel n) that must not be passed on, and a further flag
    // that marks the claim as active.
    virtual HRESULT GetPortFilter(std::uint16_t* channelMask, std::int32_t* flag) = 0;

protected:
    ~ISurfacePlugIn() = default;
};
