// A drag's data held in memory, format by format: what another program's drag brings, built
// without the toolkit's own types (which stay inside the window layer). UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/ole_drop.h"

class COleMemDataObject {
public:
    COleMemDataObject();
    ~COleMemDataObject();
    COleMemDataObject(const COleMemDataObject&) = delete;
    COleMemDataObject& operator=(const COleMemDataObject&) = delete;

    // Offers the bytes in a registered format (replacing what it offered before); a format with
    // no MIME type of its own is left out.
    void SetData(CLIPFORMAT format, const std::vector<std::uint8_t>& bytes);
    // The data object a drop target reads; valid while this object lives.
    COleDataObject* GetDataObject() { return &m_object; }

private:
    std::unique_ptr<QMimeData> m_mime;
    COleDataObject m_object;
};
