// Track property records: one undo step that sets one strip setting (volume, pan, mute, archive,
// key, velocity or time offset, output, channel, bank or patch) on a group of tracks. Unlike the
// journal's commands they copy no project data: each record keeps, per target track, the value
// the track had before its last redo; undo writes those back and redo reads them again and writes
// the new value, so a record stays right when something else changed a track in between.
// The targets are the selected tracks (whole, or through selected events) in track order, else
// the document's current track. The Track menu runs a record after a prompt and pushes it onto
// the document's undo history; the script built-ins run it through RunFromScript.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <new>
#include <set>

#include "interfaces/undo_action.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CProperty;
class CSelection;
class CSeq;
class CTrack;
class IProjectDocument;

namespace track_edit {
// The document's current track id; -1 for a document without one.
std::int32_t CurrentTrackId(IProjectDocument* document);
// The project's track with the id, or null.
CTrack* TrackWithId(CSeq* seq, std::int32_t id);
}  // namespace track_edit

class CTrackPropUndoAction : public CUndoAction {
public:
    static constexpr std::int32_t kNew = 0;
    static constexpr std::int32_t kDone = 1;
    static constexpr std::int32_t kUndone = 2;
    // An output value that leaves the tracks of its kind as they are.
    static constexpr std::int32_t kUnchanged = 0x7FFFFFFF;

    // The tracks a record would act on: FALSE without a document, or with nothing selected and
    // no current track; the flags tell the kinds found.
    static BOOL FindTargets(CSelection* selection, BOOL* hasMidiTarget, BOOL* hasAudioTarget);
    // The menu run: Prompt, then the push onto the document's undo history (a failed push
    // undoes the change). The record is deleted unless the history keeps it.
    static BOOL RunRecord(CTrackPropUndoAction* record, CSelection* selection);
    // Enable tests: something selected or a current track id; a target that is a MIDI track.
    static BOOL HasSelectionOrCurrent(CSelection* selection);
    static BOOL FindsMidiTarget(CSelection* selection);

    BOOL IsDone() override { return m_state == kDone ? TRUE : FALSE; }
    BOOL IsUndone() override { return m_state == kUndone ? TRUE : FALSE; }
    // Two values (value, track position); the value goes through ScriptValue.
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Undo() override;
    BOOL Redo() override;

    // Collects the targets and redoes; FALSE when there is nothing to act on.
    virtual BOOL Apply(CSelection* selection);
    virtual BOOL CollectTargets(CSelection* selection);
    // Saves the selected tracks, then selects the track a script names (position -1: every
    // track; past the last: the last; below -1: none).
    virtual BOOL SelectForScript(CSelection* selection, std::int32_t position);
    virtual BOOL RestoreSelection(CSelection* selection);
    virtual void GetValue(CTrack* track, std::uint64_t* value) = 0;
    virtual void SetValue(CTrack* track, std::uint64_t value) = 0;
    virtual BOOL RefreshStrips();
    // The menu's prompt; FALSE when cancelled or nothing changed.
    virtual BOOL Prompt(CSelection* selection) {
        (void)selection;
        return FALSE;
    }

    // What tests and callers read.
    std::int32_t GetState() const { return m_state; }
    const std::map<std::int32_t, std::uint64_t>& GetTargets() const { return m_targets; }
    BOOL HasMidiTarget() const { return m_hasMidiTarget; }
    BOOL HasAudioTarget() const { return m_hasAudioTarget; }
    std::uint64_t GetNewValue() const { return m_newValue; }
    void SetNewValue(std::uint64_t value) { m_newValue = value; }
    void SetSecondValue(std::uint64_t value) { m_secondValue = value; }

    // The 8-byte value forms: a double, or a 32-bit integer in the low half.
    static std::uint64_t FromDouble(double value);
    static double ToDouble(std::uint64_t value);
    static std::uint64_t FromInt(std::int32_t value) { return static_cast<std::uint32_t>(value); }
    static std::int32_t ToInt(std::uint64_t value) { return static_cast<std::int32_t>(value & 0xFFFFFFFFu); }

protected:
    // The view hint after every undo and redo, and whether the strips are refreshed then.
    virtual std::int32_t GetHint() const { return 6; }
    virtual bool RefreshesStripsAfterChange() const { return false; }
    // The new value of a script run's number.
    virtual std::uint64_t ScriptValue(std::int32_t value) { return FromInt(value); }
    // Steps 3 to 6 of a script run: select, apply, put the selection back.
    CScriptValue ApplyForScript(CSelection* selection, std::int32_t position);
    // One value (position -1) or two (value, position); another count raises the script's
    // argument-count error and answers FALSE.
    BOOL ReadValueAndPosition(std::int32_t argc, const WCHAR* const* argv, CScriptContext* context,
                              std::int32_t* value, std::int32_t* position);
    // The run with one or two values (value, position -1 by default) of the mute and archive
    // records.
    CScriptValue RunActiveFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                     CScriptContext* context);
    // Notification (and strip refresh) after a change.
    void AfterChange();
    // A prompt for one integer: initial value, range, caption and label strings, help id, the
    // recorded script text, what is added to the entered number before it is stored, and whether
    // the number is a 0..127 level.
    struct IntPrompt {
        std::int32_t initial, min, max;
        UINT caption, label;
        DWORD help;
        const WCHAR* script;
        std::int32_t storedOffset;
        bool level;
    };
    // Asks, stores the new value, hands the script text on and applies; FALSE when cancelled.
    BOOL PromptAndApply(CSelection* selection, const IntPrompt& prompt);
    // The one-value prompt over a property; TRUE after OK.
    BOOL AskProperty(CProperty* value, UINT caption, UINT label, DWORD help);
    // Stores the number as the new value, hands the script text on and applies.
    BOOL ApplyEntered(CSelection* selection, std::int32_t stored, const WCHAR* script);
    // Asks for one integer through the one-value prompt; FALSE when cancelled.
    BOOL PromptInt(std::int32_t initial, std::int32_t min, std::int32_t max, UINT caption, UINT label, DWORD help,
                   std::int32_t* out);

    std::uint64_t m_newValue = 0;
    std::uint64_t m_secondValue = 0;
    std::int32_t m_state = kNew;
    std::map<std::int32_t, std::uint64_t> m_targets;
    std::set<std::int32_t> m_savedSelection;
    BOOL m_hasMidiTarget = FALSE;
    BOOL m_hasAudioTarget = FALSE;
    IProjectDocument* m_document = nullptr;
};

// The menu run of a record class: a new record through RunRecord.
template <class Record>
class CTrackPropMenuRecord : public CTrackPropUndoAction {
public:
    static BOOL Run(CSelection* selection) { return RunRecord(new (std::nothrow) Record(), selection); }
};

// A MIDI strip setting: the item is enabled when a target is a MIDI track.
template <class Record>
class CTrackMidiSettingRecord : public CTrackPropMenuRecord<Record> {
public:
    static BOOL CanRun(CSelection* selection) { return CTrackPropUndoAction::FindsMidiTarget(selection); }
};

// Volume (0..1); a script's or the prompt's 0..127 is scaled by 1/127 and held to 0..1.
class CCmdTrackVolume final : public CTrackPropMenuRecord<CCmdTrackVolume> {
public:
    static constexpr std::uint32_t kCommandId = 32925;
    static BOOL CanRun(CSelection* selection);
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;

protected:
    std::uint64_t ScriptValue(std::int32_t value) override;
};

// Pan (0..1), as volume.
class CCmdTrackPan final : public CTrackPropMenuRecord<CCmdTrackPan> {
public:
    static constexpr std::uint32_t kCommandId = 32926;
    static BOOL CanRun(CSelection* selection);
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;

protected:
    std::uint64_t ScriptValue(std::int32_t value) override;
};

// Mute: the new value is active (1 unmuted, 0 muted, -1 toggle); old values are mute states.
class CCmdTrackMute final : public CTrackPropMenuRecord<CCmdTrackMute> {
public:
    static constexpr std::uint32_t kCommandId = 32916;
    static BOOL CanRun(CSelection* selection);
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Redo() override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;

protected:
    bool RefreshesStripsAfterChange() const override { return true; }
};

// Archive: the same active convention; an archived track loses its solo. The Track menu's
// archive itself belongs to the track-state edits: only the enable test is this record's.
class CCmdTrackArchive final : public CTrackPropUndoAction {
public:
    static constexpr std::uint32_t kCommandId = 32917;
    static BOOL CanRun(CSelection* selection);
    CString GetName() override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Redo() override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;
};

// The integer strip settings of MIDI tracks.
class CCmdTrackKeyPlus final : public CTrackMidiSettingRecord<CCmdTrackKeyPlus> {
public:
    static constexpr std::uint32_t kCommandId = 32920;
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;

protected:
    bool RefreshesStripsAfterChange() const override { return true; }
};

class CCmdTrackVelPlus final : public CTrackMidiSettingRecord<CCmdTrackVelPlus> {
public:
    static constexpr std::uint32_t kCommandId = 32921;
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;

protected:
    bool RefreshesStripsAfterChange() const override { return true; }
};

class CCmdTrackTimePlus final : public CTrackMidiSettingRecord<CCmdTrackTimePlus> {
public:
    static constexpr std::uint32_t kCommandId = 32922;
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;
};

// Channel: the prompt's 1..16 store 0..15 and 0 stores -1; a script gives the stored value.
class CCmdTrackChan final : public CTrackMidiSettingRecord<CCmdTrackChan> {
public:
    static constexpr std::uint32_t kCommandId = 32919;
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;

protected:
    std::int32_t GetHint() const override { return 9; }
};

class CCmdTrackBank final : public CTrackMidiSettingRecord<CCmdTrackBank> {
public:
    static constexpr std::uint32_t kCommandId = 32923;
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;

protected:
    std::int32_t GetHint() const override { return 10; }
};

class CCmdTrackPatch final : public CTrackMidiSettingRecord<CCmdTrackPatch> {
public:
    static constexpr std::uint32_t kCommandId = 32924;
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;

protected:
    std::int32_t GetHint() const override { return 11; }
};

// Output: an audio track's output bus (new value) and a MIDI track's output port (second
// value); kUnchanged in either leaves the tracks of that kind alone. Undo and redo refuse while
// recording and pause the transport while outputs change.
class CCmdSetTrackPort final : public CTrackPropMenuRecord<CCmdSetTrackPort> {
public:
    static constexpr std::uint32_t kCommandId = 32918;
    // The question naming the tracks that cannot feed the chosen bus.
    static constexpr std::uint32_t kQuestionUnfed = 17657;
    static BOOL CanRun(CSelection* selection);
    CString GetName() override;
    BOOL Prompt(CSelection* selection) override;
    BOOL Apply(CSelection* selection) override;
    BOOL Undo() override;
    BOOL Redo() override;
    // One value (port) or two (port, position): a negative port names an audio output as the
    // port dialog lists them (-1 the first), any other a MIDI port taken modulo the project's
    // output ports (0 without any). The other kind is left unchanged.
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    void GetValue(CTrack* track, std::uint64_t* value) override;
    void SetValue(CTrack* track, std::uint64_t value) override;

    // Both outputs at once (tests and the prompt).
    void SetOutputs(std::int32_t audioBus, std::int32_t midiPort) {
        m_newValue = FromInt(audioBus);
        m_secondValue = FromInt(midiPort);
    }

protected:
    std::int32_t GetHint() const override { return 9; }
};
