// CCmdLoopRemix: the one undoable command through which a clip's loop
// settings change (beats, tempo, root note, pitch, per-slice values, the
// loop markers, slice detection, looping and the remix). It has no menu item: the entry
// points below, one per kind of change, build the settings, run the command
// against one clip through the change journal and push it on the document's
// history. A refused change (wrong clip, no events, a MIDI clip for an
// audio-only kind, a limit passed) answers FALSE and pushes nothing.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "ui/commands/command.h"

class CStream;
class IProjectDocument;

struct LOOP_REMIX_SETTINGS {
    std::int32_t bLoop = 0;
    std::int32_t bRemix = 0;
    std::int32_t bRootNoteSet = 0;
    std::int32_t bMidiClip = 0;
    std::int32_t nBeats = 0;
    double dTempo = 0.0;
    // 0 A, 1 A#, 2 B, 3 C, ... 11 G#.
    std::int32_t nRootNote = 0;
    double dPitchRatio = 0.0;
    float fSliceGain = 1.0f;
    float fSlicePan = 0.5f;
    std::int32_t nSliceSemitones = 0;
    double dSliceCents = 0.0;
    std::int32_t nSlice = -1;
    std::int32_t nSliceGrid = 0;
    std::int32_t nTransientSensitivity = 0;
    std::int32_t nMarker = -1;
    std::int64_t tMarker = -1;
    std::int64_t tClipStart = -1;
    std::int64_t tClipLength = -1;
    std::uint32_t nClipValue = 0;
    CString strName;
    std::uint32_t nAttr1 = 0;
    std::uint32_t nAttr2 = 0;
};

class CCmdLoopRemix : public CCommand {
public:
    enum EKind : std::int32_t {
        InsertMarker = 0,
        RemoveMarker = 1,
        DeleteMarker = 2,
        DeletedMarkerEdit = 3,
        MoveMarker = 4,
        PurgeMarkers = 5,
        SetLoop = 8,
        SetRemix = 9,
        SetRootNoteFlag = 10,
        SetBeats = 11,
        SetRootNote = 12,
        SetTempo = 13,
        SetPitch = 14,
        SetSliceGain = 15,
        SetSlicePan = 16,
        SetSliceDetection = 17,
        SetSlicePitch = 18,
        SetSliceFine = 19,
        ApplyAll = 20,
    };

    // Copies what it needs from the settings (defaults without; the pitch
    // ratio then 1.0).
    CCmdLoopRemix(const LOOP_REMIX_SETTINGS* settings, EKind kind);

    // The name string of the kind; empty outside 0..20.
    CString GetName() override;
    // Swap under the sequence's edit guard; a remix clip's audio events are
    // validated again and the document hears hint 15 with the track id.
    BOOL Undo() override;
    BOOL Redo() override;
    std::uint32_t GetCommandId() override { return 0; }
    BOOL DoIt(CSelection* working) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    virtual BOOL Run(CStream* stream, IProjectDocument* document);

    // The string id of a kind's name; 0 outside the table.
    static std::uint32_t NameId(std::int32_t kind);

private:
    BOOL AfterSwap(BOOL swapped);
    // Looping of a clip and the remix of an audio clip, on the duplicate stream.
    BOOL SetLooping(CStream* s, bool midi);
    BOOL SetAudioRemix(CStream* s);
    // A whole settings record: looping and remix, the loop's values, then
    // the clip's name, attribute words, place, length and clip value.
    BOOL ApplyWholeRecord(CStream* s);

    CStream* m_pStream = nullptr;
    CStream* m_pDupStream = nullptr;
    IProjectDocument* m_document = nullptr;
    EKind m_eKind;
    LOOP_REMIX_SETTINGS m_settings;
};

// The OK/Cancel question (string 17715) asked before looping or slicing a
// clip that hides part of its content; true for OK. The default asks with a
// message box; null puts the default back.
using LoopHiddenContentQuestion = bool (*)();
void SetLoopHiddenContentQuestion(LoopHiddenContentQuestion question);

// The entry points: TRUE when the change was made and pushed.
BOOL InsertLoopMarker(CStream* stream, std::int64_t tick, IProjectDocument* document);
BOOL RemoveLoopMarker(CStream* stream, std::int32_t index, IProjectDocument* document);
BOOL DeleteLoopMarker(CStream* stream, std::int32_t index, IProjectDocument* document);
BOOL EditDeletedLoopMarker(CStream* stream, std::int32_t index, IProjectDocument* document);
BOOL MoveLoopMarker(CStream* stream, std::int32_t index, std::int64_t tick, IProjectDocument* document);
BOOL PurgeLoopMarkers(CStream* stream, IProjectDocument* document);
BOOL ApplyLoopRemixSettings(CStream* stream, BOOL loop, BOOL selectAfterwards, IProjectDocument* document);
BOOL SetLoopRemixEnabled(CStream* stream, BOOL remix, IProjectDocument* document);
BOOL SetLoopRootNoteFlag(CStream* stream, BOOL on, IProjectDocument* document);
BOOL SetLoopBeats(CStream* stream, std::int32_t beats, double tempo, IProjectDocument* document);
BOOL SetLoopRootNote(CStream* stream, std::int32_t rootNote, IProjectDocument* document);
BOOL SetLoopTempo(CStream* stream, double tempo, IProjectDocument* document);
BOOL ApplyLoopRemixToStream(CStream* stream, double ratio, IProjectDocument* document);
BOOL SetLoopSliceGain(CStream* stream, std::int32_t slice, float gain, IProjectDocument* document);
BOOL SetLoopSlicePan(CStream* stream, std::int32_t slice, float pan, IProjectDocument* document);
BOOL SetLoopSliceDetection(CStream* stream, std::int32_t grid, std::int32_t sensitivity, IProjectDocument* document);
BOOL SetLoopSlicePitch(CStream* stream, std::int32_t slice, std::int32_t semitones, IProjectDocument* document);
BOOL SetLoopSliceFine(CStream* stream, std::int32_t slice, double cents, IProjectDocument* document);
BOOL ApplyLoopSettings(CStream* stream, LOOP_REMIX_SETTINGS* settings, IProjectDocument* document);
