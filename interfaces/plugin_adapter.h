// IPlugInAdapter: the control face of the plug-in adapter component, the outside filter that
// loads plug-ins which cannot be created directly. A filter that answers it came through the
// adapter. The adapter itself is not part of the program; only this face is. Caller's thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

// The adapter component's class, created as a filter.
inline constexpr CLSID CLSID_PlugInAdapter =
    platform::com::guidOf("28DE1F77-5A76-4C2B-B7B6-7A200896298E");

struct IPlugInAdapter : IUnknown {
    VEXIL_INTERFACE_ID(IPlugInAdapter, "6F26DE72-0BDA-4368-BED0-262DDABC6067");
    // 0 after creation for an audio effect, 1 when registered as a soft synth in a rack, 2 for a
    // MIDI effect.
    virtual HRESULT SetMode(std::int32_t mode) = 0;
    // What the wrapped plug-in is; kinds 1 and 3 wrap soft synths.
    virtual HRESULT GetWrapperKind(std::int32_t* kind) = 0;
    // ANSI text, terminated, at most 255 characters.
    virtual HRESULT SetPlugInName(const char* name) = 0;
    // Fills `name` (ANSI, terminated within `size` bytes).
    virtual HRESULT GetPlugInName(char* name, std::uint32_t size) = 0;
    virtual HRESULT SetPlugInClass(const CLSID* plugInClass) = 0;
    // The size of the state block the next IPersistStream::Load reads.
    virtual HRESULT SetStateSize(std::uint32_t bytes) = 0;

protected:
    ~IPlugInAdapter() = default;
};
