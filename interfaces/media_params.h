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
    VEXIL_INTERFACE_ID(IMediaParamInfo, "6D6CBB60-A223-44AA-842F-A2F06750BE6D");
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

// The callback through which a plug-in's own editor reports gestures on its parameters: a
// control grabbed (capture begins), values moved, the control let go. Indices are the plug-in's
// parameter indices; values are in the parameter's own range. The plug-in's editor thread.
struct IMediaParamsUICallback : IUnknown {
    VEXIL_INTERFACE_ID(IMediaParamsUICallback, "B8E0480A-E08D-4A5D-9228-248017032368");
    virtual HRESULT OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* indices) = 0;
    virtual HRESULT OnParamsChanged(std::uint32_t count, const std::uint32_t* indices,
                                    const float* values) = 0;
    virtual HRESULT OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* indices) = 0;

protected:
    ~IMediaParamsUICallback() = default;
};

// Registers the host's gesture callback with a plug-in; null unregisters it.
struct IMediaParamsSetUICallback : IUnknown {
    VEXIL_INTERFACE_ID(IMediaParamsSetUICallback, "F5011136-C416-48B9-8C35-E7C5F9AA6FDF");
    virtual HRESULT SetUICallback(IMediaParamsUICallback* callback) = 0;

protected:
    ~IMediaParamsSetUICallback() = default;
};

// A plug-in's own mapping of a parameter value to the value its display shows.
struct IMediaParamValueMap : IUnknown {
    VEXIL_INTERFACE_ID(IMediaParamValueMap, "311C0422-B0E0-400C-8E48-1A4C1F415657");
    virtual HRESULT MapToDisplayValue(std::uint32_t index, float value, float* display) = 0;
    // The inverse: the parameter value whose display value is `display`.
    virtual HRESULT MapFromDisplayValue(std::uint32_t index, float display, float* value) {
        (void)index, (void)display, (void)value;
        return E_NOTIMPL;
    }

protected:
    ~IMediaParamValueMap() = default;
};
