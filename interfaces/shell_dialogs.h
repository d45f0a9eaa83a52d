// IShellDialogs: the set-up dialogs and the dropout report that the main window runs but the
// preferences-and-dialogs library owns. That library implements it and the program registers it
// (SetShellDialogs, ui/shell/main_frame_commands.h); a dialog the implementation does not offer
// leaves its command disabled. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CWnd;

class IShellDialogs {
public:
    enum class Dialog : std::int32_t {
        kMidiPorts,      // the MIDI devices dialog
        kAudioOptions,   // the audio options sheet, on its default page
        kIniFiles,       // the INI files dialog
        kScreenColors,   // the screen colours dialog
        kGlobalOptions,  // the global options sheet, on its default page
        kMeterOptions,   // meter ballistics and peak hold
    };

    // Whether the dialog exists in this program.
    virtual BOOL HasDialog(Dialog which) = 0;
    // Runs it modally over the parent; the dialog's own answer (the audio options sheet
    // answers 0 when every open project should hear of the change).
    virtual std::intptr_t RunDialog(Dialog which, CWnd* parent) = 0;
    // The dropout report. The show-again box starts as *showAgain and is stored back there;
    // the answer is IDOK or IDCANCEL.
    virtual std::intptr_t RunDropoutReport(BOOL* showAgain, CWnd* parent) = 0;

protected:
    ~IShellDialogs() = default;
};
