// IFolderTracks: a project's folder-track collection as the data model tells
// it of changes to the track list. The collection belongs to the project and
// is handed to it by whoever makes it; user-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

class IFolderTracks {
public:
    // The track list changed (a track was added, removed or moved); the
    // collection rebuilds. reason 1: the layout of the tracks changed.
    virtual HRESULT Changed(std::int32_t reason) = 0;

protected:
    ~IFolderTracks() = default;
};
