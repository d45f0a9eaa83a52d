// IOfflineMultiPass: what an audio plug-in offers when it needs to see the
// same audio more than once in offline processing (an analysis pass before
// the pass that writes, say). The host asks for the pass count and opens
// each pass over a range; every frame the plug-in delivers in any pass
// becomes part of that range's result.
#pragma once

#include <cstdint>

#include "platform/com/property_pages.h"
#include "platform/com/unknown.h"

struct IOfflineMultiPass : IUnknown {
    VEXIL_INTERFACE_ID(IOfflineMultiPass, "F7FDEB83-B94C-11CF-BBF8-00AA00A8658E");
    using InterfaceBase = IUnknown;
    // The plug-in's property pages (as ISpecifyPropertyPages gives them); the host does not
    // call it here.
    virtual HRESULT GetPages(CAUUID* pages) = 0;
    // Passes needed over the same audio, at least 1.
    virtual HRESULT GetPassCount(std::int32_t* passes) = 0;
    // Pass `pass` (from 0) over `frames` frames starting at the absolute frame `start`.
    virtual HRESULT BeginPass(std::int32_t pass, std::int32_t start, std::int32_t frames) = 0;

protected:
    ~IOfflineMultiPass() = default;
};
