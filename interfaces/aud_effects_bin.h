// IAudEffectsBin: the audio side of a bus's effects chain beside IFxChain:
// the built-in channel EQ (switched on and off, placed first or last) and the
// parameters of the chain's plug-ins, addressed by user index. The plug-in
// host's chain implements it. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"
#include "platform/system/win_scalars.h"

struct IEqProxy;
struct IParamConnectionGroup;

class IAudEffectsBin {
public:
    // S_OK when it acted on an inserted EQ, 1 when there is no EQ to act on.
    virtual HRESULT EnableBuiltInEq(BOOL on) = 0;
    // 1 when there is no EQ in the chain or it is bypassed, else 0.
    virtual BOOL IsBuiltInEqOff() = 0;
    // The EQ's proxy (no reference added), made when the chain has none.
    virtual HRESULT GetEqProxy(IEqProxy** out) = 0;
    // The inserted EQ's plug-in object, with a reference.
    virtual HRESULT GetEqFilter(IUnknown** out) = 0;
    // 0: the EQ runs first, 1: last.
    virtual HRESULT GetEqPosition(std::uint32_t* atEnd) = 0;
    virtual HRESULT SetEqPosition(std::uint32_t atEnd) = 0;
    virtual HRESULT SetParamsAdvised(BOOL advised) = 0;
    virtual HRESULT GetParamName(std::int32_t plugIn, std::uint32_t param, WCHAR* buffer,
                                 std::uint32_t* length) = 0;
    virtual HRESULT GetParamValue(std::int32_t plugIn, std::uint32_t param, float* value) = 0;
    virtual HRESULT GetParamText(std::int32_t plugIn, std::uint32_t param, float normalised,
                                 WCHAR* buffer, std::uint32_t* length) = 0;
    virtual HRESULT SetParamValue(std::int32_t plugIn, std::uint32_t param, float value,
                                  std::uint32_t mode) = 0;
    virtual HRESULT BeginEndCapture(std::int32_t plugIn, std::uint32_t param, BOOL begin) = 0;
    virtual HRESULT GetParamGroup(std::int32_t plugIn, std::uint32_t param,
                                  IParamConnectionGroup** group) = 0;
    virtual HRESULT GetParamCount(std::int32_t plugIn, std::uint32_t* count) = 0;
    // 1 when the owning bus carries surround, else 0.
    virtual HRESULT IsSurround(BOOL* surround) = 0;

protected:
    ~IAudEffectsBin() = default;
};
