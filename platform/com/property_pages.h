// ISpecifyPropertyPages: an object names the property pages that edit it. The list is a
// counted array of page class identifiers, allocated with CoTaskMemAlloc and freed by the
// caller with CoTaskMemFree.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct CAUUID {
    std::uint32_t cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
    VEXIL_INTERFACE_ID(ISpecifyPropertyPages, "B196B28B-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT GetPages(CAUUID* pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};
