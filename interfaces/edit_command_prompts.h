// IEditCommandPrompts: the option dialogs that edit commands run but that belong to the dialogs
// library, which ranks above the commands: the transpose options, the glitch limits, the split
// rule, the unlink method, the one-value prompt of the track commands, the track output dialog
// the project's loop and play range and its options sheet, the kind of track to insert and the option of applying a
// track's audio or MIDI effects, and the clone and sort dialogs. The dialogs library implements it and the program
// registers it with the commands (SetEditCommandPrompts, ui/commands/edit_prompts.h); without
// one those commands cannot ask and end as cancelled. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CProperty;
class CSelection;
class CSeq;
class IProjectDocument;
struct CSplitClipsOptions;

// The transpose dialog's values after OK: the offset with its range, the two switches, the
// audio method code (2 or 5) and the audio shift with its range and steps.
struct TransposeChoice {
    std::int32_t offset = 0;
    std::int32_t offsetMin = -127;
    std::int32_t offsetMax = 127;
    BOOL diatonic = FALSE;
    BOOL audio = FALSE;
    std::int32_t method = 2;
    double shift = 0.0;
    double shiftMin = -2.0;
    double shiftMax = 2.0;
    double smallStep = 0.1;
    double largeStep = 0.5;
};

// The glitch dialog's values after OK: each test's switch and its limit with the limit's range;
// the duration is in milliseconds.
struct DeglitchChoice {
    BOOL useDuration = FALSE;
    BOOL usePitch = FALSE;
    BOOL useVelocity = FALSE;
    std::int32_t duration = 0;
    std::int32_t durationMin = 0;
    std::int32_t durationMax = 0;
    std::int32_t pitch = 127;
    std::int32_t pitchMin = 0;
    std::int32_t pitchMax = 127;
    std::int32_t velocity = 0;
    std::int32_t velocityMin = 0;
    std::int32_t velocityMax = 127;
};

// The loop and play range dialog's values: the range switch, the switch that returns the now
// time to From on stop (the dialog keeps it equal to the range switch), the loop switch and the
// range's bounds in whole ticks.
struct ShuttleChoice {
    BOOL rangeOn = FALSE;
    BOOL rewindToFrom = FALSE;
    BOOL loop = FALSE;
    std::int32_t from = 0;
    std::int32_t thru = 0;
};

// The clone dialog's values: what the copies take over (events, optionally linked to the
// source's clips, settings, effects), how many copies and the track number, counted from 1, at
// which the first goes (1 to one past the last track).
struct CloneChoice {
    BOOL events = TRUE;
    BOOL settings = TRUE;
    BOOL effects = TRUE;
    BOOL linked = FALSE;
    std::int32_t repetitions = 1;
    std::int32_t firstPosition = 1;
};

class IEditCommandPrompts {
public:
    virtual ~IEditCommandPrompts() = default;
    // Runs the program's one transpose dialog; selectionHoldsAudio clears and disables its
    // diatonic switch. The dialog's answer (IDOK fills choice).
    virtual std::intptr_t RunTranspose(BOOL selectionHoldsAudio, TransposeChoice* choice) = 0;
    // Leaves the values a script ran the transpose command with (offset, diatonic and audio
    // switches) in the program's one transpose dialog, which then reopens showing them.
    virtual void KeepTransposeChoice(const TransposeChoice& choice) = 0;
    // Runs a glitch dialog over the project with the selection's shortest note (ticks), highest
    // key and softest velocity, each -1 when unknown. The dialog's answer (IDOK fills choice).
    virtual std::intptr_t RunDeglitch(CSeq* project, std::int32_t shortest, std::int32_t highest,
                                      std::int32_t softest, DeglitchChoice* choice) = 0;
    // Runs the split dialog over the split command's options for the selection; OK leaves the
    // choice in the options. The dialog's answer.
    virtual std::intptr_t RunSplitClips(CSelection* selection, CSplitClipsOptions* options) = 0;
    // Runs the program's one unlink dialog; OK stores its radio index (0 or 1) in method. The
    // dialog's answer.
    virtual std::intptr_t RunUnlinkClips(std::int32_t* method) = 0;
    // Runs the one-value dialog over the property with the caption and label strings and the help
    // id, without a parent; OK leaves the entered value in the property. The dialog's answer.
    virtual std::intptr_t RunSingleValue(CProperty* value, UINT captionId, UINT labelId, DWORD helpId) = 0;
    // Runs the track output dialog of the document: bus is an audio track's output bus id, port
    // a MIDI track's output port, each 0x7FFFFFFF when nothing is chosen; the two switches offer
    // the bus list and the port list. OK fills both. The dialog's answer.
    virtual std::intptr_t RunTrackPort(IProjectDocument* document, std::int32_t* bus, std::int32_t* port,
                                       BOOL hasAudioTarget, BOOL hasMidiTarget) = 0;
    // Runs the loop and play range dialog of the document over the choice, its times shown in
    // the program's time format; OK leaves the edited values in choice. The dialog's answer.
    virtual std::intptr_t RunAutoShuttle(IProjectDocument* document, ShuttleChoice* choice) = 0;
    // Runs the project options sheet of the document on a page (-1: the page shown last), which
    // writes its settings back into the project itself after OK.
    virtual void RunProjectOptions(IProjectDocument* document, std::int32_t startPage) = 0;
    // Runs the soft synth insert options dialog over the program's options (the edit commands'
    // GetSoftSynthInsertOptions); OK stores them. The dialog's answer.
    virtual std::intptr_t RunInsertSoftSynthOptions() = 0;
    // Runs the insert-track dialog; OK stores the kind chosen in kind: 0 an audio track, 1 a MIDI
    // track. The dialog's answer.
    virtual std::intptr_t RunInsertTrackType(std::int32_t* kind) = 0;
    // Run the option dialog of applying a track's audio effects or its MIDI effects, whose one
    // switch starts on; OK stores the switch in option. The dialog's answer.
    virtual std::intptr_t RunApplyAudioFx(BOOL* option) = 0;
    virtual std::intptr_t RunApplyMidiFx(BOOL* option) = 0;
    // Runs the clone dialog over the choice for a project of trackCount tracks (without the
    // mains track); OK leaves the edited values in choice. The dialog's answer.
    virtual std::intptr_t RunCloneTrack(std::int32_t trackCount, CloneChoice* choice) = 0;
    // Runs the sort dialog over a sort key (0 name, 1 mute, 2 archive, 3 selection, 4 event
    // count, 5 port, 6 channel) and an order (1 ascending, 0 descending); OK leaves the chosen
    // ones in both. The dialog's answer.
    virtual std::intptr_t RunSortTracks(std::int32_t* key, std::int32_t* order) = 0;
};
