// IPlugInSetupPrompt: the dialog in which the user sets up a plug-in that is about to be applied
// to the selection: the plug-in's own pages, for audio effects the mixing options, OK or
// Cancel, and an audition that runs the command on a copy and takes it back. The plug-in
// dialogs register one; without it no apply command can run interactively.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/system/win_scalars.h"

class CCommand;
class IProjectDocument;

// How an audio effect's result is mixed back: 0 each track to mono, 1 each track to stereo,
// 2 all tracks mixed into one stereo result on the destination track (a track position; one
// past the last track makes a new track). `keep` leaves the processed source ranges in place.
struct PlugInMixingOptions {
    std::int32_t mixMode = 1;
    std::int32_t destination = 0;
    BOOL keep = FALSE;
};

class IPlugInSetupPrompt {
public:
    // Shows the dialog modally; `mixing` is null for effects without mixing options, else the
    // dialog starts from it and leaves the user's choice in it. The dialog may call the
    // command's Audition any number of times. True for OK.
    virtual bool RunPlugInDialog(IProjectDocument* document, const CLSID& clsid,
                                 IUnknown* plugin, const std::u16string& itemName,
                                 CCommand* command, PlugInMixingOptions* mixing) = 0;

protected:
    ~IPlugInSetupPrompt() = default;
};
