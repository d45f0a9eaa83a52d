// ITrackStripStates: the track view's strip states as commands below the
// views change them. A strip of kind 0 is a track strip keyed by the track
// id; hiding one takes its track out of the document's selection. The track
// view registers the implementation (SetTrackStripStates,
// ui/commands/cmd_freeze_synths.h) while one of its frames is open; without
// one no strip is shown or hidden. The strips changed are those of the track
// view of `document`; S_FALSE when that document has no track view open.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class IProjectDocument;

class ITrackStripStates {
public:
    virtual HRESULT SetStripState(IProjectDocument* document, std::int32_t kind, std::int32_t id, BOOL visible) = 0;

protected:
    ~ITrackStripStates() = default;
};
