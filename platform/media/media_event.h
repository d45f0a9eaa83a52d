// The graph's event contracts: IMediaEvent, through which the application
// takes the events filters raise, and IMediaEventSink, through which a
// filter raises one, with the event codes the program looks at.
#pragma once

#include <cstdint>

#include "platform/com/dispatch.h"

using LONG_PTR = std::intptr_t;

// The stream has reached its end at every renderer.
inline constexpr LONG EC_COMPLETE = 0x01;
// The user ended playback (parameter 1 is 0).
inline constexpr LONG EC_USERABORT = 0x02;
// An error stopped the stream (parameter 1 is its status code).
inline constexpr LONG EC_ERRORABORT = 0x03;

struct IMediaEvent : IDispatch {
    VEXIL_INTERFACE_ID(IMediaEvent, "56A868B6-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IDispatch;
    // A handle that is signalled while events are waiting; 0 when the graph offers none.
    virtual HRESULT GetEventHandle(std::uintptr_t* handle) = 0;
    // The oldest waiting event, waiting up to timeoutMs for one (-1: for ever);
    // E_ABORT when none came in time.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
    virtual HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) = 0;
    virtual HRESULT CancelDefaultHandling(LONG code) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEvent() = default;
};

struct IMediaEventSink : IUnknown {
    VEXIL_INTERFACE_ID(IMediaEventSink, "56A868A2-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IUnknown;
    virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEventSink() = default;
};
