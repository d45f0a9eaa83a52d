// The published media-parameter faces beside IMediaParams: the description of
// each parameter (IMediaParamInfo) and punch-in/punch-out of a parameter
// (IMediaParamsCapture). Parameter collections and plug-ins implement them;
// parameter connections call them on the automation library's threads.
#pragma once

#include <cstdint>

#include "interfaces/aud_param_collection.h"
#include "interfaces/automation.h"

// Envelope and capture times of these faces are in 100-ns units.
inline constexpr GUID GUID_TIME_REFERENCE =
    platform::com::guidOf("93AD712B-DAA0-4FFE-BC81-B0CE500FCDD9");

// Curve capabilities of a parameter (MP_PARAMINFO::mopCaps).
inline constexpr std::uint32_t MP_CAPS_CURVE_JUMP = 0x1;
inline constexpr std::uint32_t MP_CAPS_CURVE_LINEAR = 0x2;
inline constexpr std::uint32_t MP_CAPS_CURVE_SQUARE = 0x4;
inline constexpr std::uint32_t MP_CAPS_CURVE_INVSQUARE = 0x8;
inline constexpr std::uint32_t MP_CAPS_CURVE_SINE = 0x10;

struct IMediaParamInfo : IUnknown {
    VEXIL_INTERFACE_ID(IMediaParamInfo, "6D6CBB60-A223-44AA-842F-A2F06750BE6E");
    virtual HRESULT GetParamCount(std::uint32_t* count) = 0;
    virtual HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) = 0;
    virtual HRESULT GetParamText(std::uint32_t index, WCHAR** text) = 0;
    virtual HRESULT GetNumTimeFormats(std::uint32_t* count) = 0;
    virtual HRESULT GetSupportedTimeFormat(std::uint32_t index, GUID* format) = 0;
    virtual HRESULT GetCurrentTimeFormat(GUID* format, std::int64_t* timeData) = 0;

protected:
    ~IMediaParamInfo() = default;
};

// Bit 0 of flags: capture now (the control is grabbed); clear: the time given
// opens or closes a capture window.
struct IMediaParamsCapture : IUnknown {
    VEXIL_INTERFACE_ID(IMediaParamsCapture, "970FED79-6DEB-4EC4-A6EE-F72C6BA545CC");
    virtual HRESULT BeginCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) = 0;
    virtual HRESULT EndCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) = 0;

protected:
    ~IMediaParamsCapture() = default;
};
