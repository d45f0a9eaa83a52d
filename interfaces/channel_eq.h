// IChannelEq: the built-in channel EQ of one audio track or bus node as the
// console reaches it through IAudioBus::GetChannelEq: switched on and off,
// its parameter object and processing object, and its mode (0: the EQ runs
// before the node's effects, 1: after them). The EQ is off until switched
// on. Not reference counted: the node owns it. User-interface thread.
#pragma once

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/win_scalars.h"

struct IEqProxy;

class IChannelEq {
public:
    // TRUE switches the EQ on (making it the first time), FALSE off. S_OK
    // when it acted on the EQ, 1 when switching off an EQ never made.
    virtual HRESULT SetEqEnabled(BOOL on) = 0;
    // 1 while the EQ is off, 0 while on.
    virtual HRESULT IsEqBypassed() = 0;
    // The EQ's parameter object, with a reference for the caller; E_POINTER
    // for a null out.
    virtual HRESULT GetEqParams(IEqProxy** out) = 0;
    // The EQ's processing object (the one its property pages edit), with a
    // reference; E_POINTER for a null out, a failure while the EQ has never
    // been switched on.
    virtual HRESULT GetEqFilter(IUnknown** out) = 0;
    // 0 or 1; E_POINTER for a null out, E_INVALIDARG for another mode.
    virtual HRESULT GetEqMode(int* mode) = 0;
    virtual HRESULT SetEqMode(int mode) = 0;

protected:
    ~IChannelEq() = default;
};
