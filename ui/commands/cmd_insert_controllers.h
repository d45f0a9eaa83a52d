// CCmdInsertControllers: writes a series of MIDI events of one kind (pitch wheel, controller,
// RPN or NRPN) on one channel into each selected MIDI track: a straight ramp from a begin value
// to an end value spread evenly over From..Thru, or one event when the values or the times are
// equal. Events of the same kind, channel and number already in the range go first. With no
// track selected the document's current track receives the series (made, with a clip, when it
// does not exist). The settings live for the program's run; the menu runs the series dialog,
// scripts call "EditControlFill". User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/commands/series_dialogs.h"

class CCmdInsertControllers : public CCommand, public IForEachTrack {
public:
    static constexpr std::uint32_t kCommandId = 32897;
    static constexpr std::uint32_t kNoMemoryText = 17146;

    CCmdInsertControllers() = default;

    CString GetScriptName() override { return u"EditControlFill"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    // Six values: From, Thru, number, channel, begin and end value of a controller series;
    // seven: the same and the kind. A number outside the kind's field raises error 14.
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CTrack* track) override;

    // The program's settings, made on first use.
    static CInsertControllersSettings& Settings();

private:
    // Writes the series into the track; 0 to go on, 2 to stop.
    int FillTrack(CTrack* track);
};
