// IEventPropsDialogs: the dialogs of the preferences and dialogs library that the event list
// opens on one event: the bank/patch picker of a patch event and the chord properties dialog of
// a chord. The dialogs library implements it and the program registers it with the event list
// at start-up. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CEvent;
class CSeq;
class CTrack;

class IEventPropsDialogs {
public:
    // The picker for the patch event of the track (by id): field 0 the bank-select method,
    // 1 the bank, 2 the patch. Writes the chosen bank and patch into the event; FALSE when
    // cancelled (the event unchanged).
    virtual BOOL EditEventBankPatch(CSeq* project, std::int32_t trackId, CEvent* event, int field) = 0;
    // The chord dialog for the track's chord event; stores the edited chord into the event;
    // FALSE when cancelled.
    virtual BOOL RunChordPropsDialog(CTrack* track, CEvent* event) = 0;

protected:
    ~IEventPropsDialogs() = default;
};
