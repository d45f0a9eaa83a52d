// What the plug-in dialog and the preset sheet need to audition a command: the command's own
// test and its audition run (the edit commands' library implements this for its commands), and
// the transport's playing state with a way to stop it, since a second press of the audition
// button stops the audition that is playing. User-interface thread.
#pragma once

#include "platform/system/win_scalars.h"

class CPlugInDlg;
class CPresetAuditionPropertySheet;
class IProjectDocument;

class IAuditionCommand {
public:
    virtual BOOL CanAudition() = 0;
    // Plays the command's result on a stretch of the selection and takes it back; exactly one
    // of `dialog` and `sheet` is given. FALSE when nothing could be played.
    virtual BOOL Audition(CPlugInDlg* dialog, CPresetAuditionPropertySheet* sheet, IProjectDocument* document) = 0;

protected:
    ~IAuditionCommand() = default;
};

// The sequencer's transport (false without an engine), and stopping it (nothing without one).
bool IsTransportPlaying();
bool IsTransportRecording();
void StopTransportForAudition();
