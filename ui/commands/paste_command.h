// Paste: the program's clipboard copied into a project at a time and track as
// one undo step. CCmdPaste is the record the caller keeps; it owns an undo
// group holding, in order, the optional step that clears or slides the
// material already there (CCmdSlideOrWipe) and the worker CCmdPasteImp, which
// does the paste through the change journal. A run that fails takes back
// whatever the group already did, so the project is as before.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/containers/ptr_set.h"
#include "interfaces/undo_action.h"
#include "model/time/xtime.h"
#include "platform/com/guid.h"
#include "ui/commands/command.h"

class CSeq;
class CStream;
class CTrack;
class CEvent;
class CUndoComposite;
class CSelection;
class CTrkEvtSelection;

// Every option of one paste, in the constructor's order. The defaults are
// what the document's Paste command passes.
struct CPasteArgs {
    enum Existing : std::int32_t { kBlend = 0, kReplace = 1, kSlide = 2 };
    enum Method : std::int32_t { kNewClips = 0, kExistingClips = 1 };

    const CXTime* pasteTime = nullptr;  // null: time 0 of the project
    std::int32_t trackId = -1;
    std::int32_t unused3 = 0;
    std::int32_t unused4 = -1;
    std::int32_t existing = kBlend;
    BOOL toOneTrack = FALSE;
    std::int32_t repetitions = 1;
    BOOL alignToMeasures = FALSE;
    const CXTime* interval = nullptr;  // null: zero
    std::int32_t method = kNewClips;
    BOOL eventsAndClips = TRUE;
    BOOL clipAutomation = TRUE;
    BOOL trackBusAutomation = TRUE;
    BOOL tempos = TRUE;
    BOOL meterKey = TRUE;
    BOOL markers = TRUE;
    BOOL chromatic = FALSE;
    std::int32_t transpose = 0;
    const CDict<std::int32_t, std::int32_t>* givenTrackMap = nullptr;
    BOOL linkRepetitions = TRUE;
    BOOL ask = TRUE;
    std::int32_t stringOffset = 0;
    BOOL autoCrossfade = FALSE;
    std::int32_t crossfadeInCurve = 1;
    std::int32_t crossfadeOutCurve = 1;
    BOOL linkToSource = FALSE;
    BOOL keepClipsWhole = FALSE;
    BOOL noLinks = TRUE;
};

// What the paste dialog gives back after OK.
struct CPasteChoices {
    CXTime pasteTime;
    std::int32_t trackIndex = 0;
    BOOL busMode = FALSE;
    std::int32_t busNumber = 1;
    BOOL toOneTrack = FALSE;
    std::int32_t repetitions = 1;
    CXTime interval;
    std::int32_t method = CPasteArgs::kNewClips;
    std::int32_t existing = CPasteArgs::kBlend;
    BOOL alignToMeasures = FALSE;
    BOOL linkRepetitions = FALSE;
    BOOL linkToSource = FALSE;
    BOOL eventsAndClips = TRUE;
    BOOL clipAutomation = TRUE;
    BOOL trackBusAutomation = TRUE;
    BOOL tempos = TRUE;
    BOOL meterKey = TRUE;
    BOOL markers = TRUE;
};

// The paste dialog as the paste run sees it: filled with the proposed
// values, shown modally, read back on OK. The user interface registers it.
class IPasteDialogHost {
public:
    virtual ~IPasteDialogHost() = default;
    // FALSE when the dialog cannot be made (message 17146 shown).
    virtual BOOL Attach(CSelection* selection) = 0;
    // The destination track position the dialog proposes: the document's
    // current track when its view has the focus, else
    // ClipboardFirstTrackPosition.
    virtual std::int32_t ProposedTrackIndex(CSelection* selection) = 0;
    // Shows the dialog over `proposed`; TRUE on OK with the choices written.
    virtual BOOL Run(CSelection* selection, CPasteChoices* choices) = 0;
};
// The position in the project of the clipboard's first track id; -1 when the
// project has no such track, 0 when the clipboard has no tracks.
std::int32_t ClipboardFirstTrackPosition(CSeq* project);
void SetPasteDialogHost(IPasteDialogHost* host);
IPasteDialogHost* GetPasteDialogHost();

// The length from the start of the measure holding `start` to the end of the
// measure holding start + length (at least one measure; an end on a bar line
// is not rounded up), bound to the project's converter.
CXTime AlignLengthToMeasures(CSeq* project, const CXTime& start, const CXTime& length);

class CCmdPasteImp final : public CCommand {
public:
    static constexpr std::uint32_t kCommandId = 57637;

    CCmdPasteImp(CSeq* project, const CPasteArgs& args);
    ~CCmdPasteImp() override;

    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL CanSwapUnguarded(CSelection* selection) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

    // The destination of clipboard track `clipTrack` at position i.
    std::int32_t DestTrackIdFor(CTrack* clipTrack, std::int32_t i);

    CPasteArgs& Args() { return m_args; }
    CXTime& PasteTime() { return m_pasteTime; }
    CXTime& Interval() { return m_interval; }
    CDict<std::int32_t, std::int32_t>& TrackMap() { return m_trackMap; }
    BOOL HasGivenMap() const { return m_hasGivenMap; }
    std::int32_t& DestIndex() { return m_destIndex; }
    void SetDirectRun(BOOL notify) {
        m_directRun = TRUE;
        m_notifyViews = notify;
    }
    BOOL IsDirectRun() const { return m_directRun; }
    void SetBus(BOOL busMode, std::int32_t busNumber) {
        m_busMode = busMode;
        m_busNumber = busNumber;
    }
    CSeq* GetProject() const { return m_project; }

private:
    struct RunState;
    BOOL PasteTrack(RunState& run, CTrack* clipTrack, std::int32_t i);
    CTrack* DestinationTrack(RunState& run, CTrack* clipTrack, std::int32_t i);
    // Whether a new track for `clipTrack` copies all its settings; when not,
    // `port` is the only setting it takes.
    bool ChooseNewTrackPort(CTrack* clipTrack, std::int32_t* port) const;
    BOOL NewClip(RunState& run, CStream* s, CTrack* dest, std::int32_t k,
                 std::vector<CStream*>* linkedSet);
    BOOL PasteIntoExisting(RunState& run, CTrack* clipTrack, CStream* s, CTrack* dest);
    // Copies a track or bus envelope of the clipboard into the matching
    // envelope of `dest` (made when there is none), moved by `shift` uticks.
    BOOL PasteTrackAutomation(CTrack* dest, CStream* s, std::int64_t shift);
    void TransposeEvent(CSeq* project, CEvent* event, std::int32_t tick) const;
    void OffsetString(CEvent* event) const;
    void FinishEvents(CStream* stream, bool boundedOnly);
    BOOL PasteTempos(CSeq* edited, const CXTime& base);
    BOOL PasteMeters(CSeq* edited, const CXTime& base);
    BOOL PasteMarkers(CSeq* edited, const CXTime& base);
    std::int64_t IntervalTicks() const;

    CPasteArgs m_args;
    CSeq* m_project;
    CXTime m_pasteTime;
    CXTime m_interval;
    std::int32_t m_destIndex = -1;
    CDict<std::int32_t, std::int32_t> m_trackMap;
    BOOL m_hasGivenMap = FALSE;
    CSet<CStream*> m_createdStreams;
    BOOL m_directRun = FALSE;
    BOOL m_notifyViews = TRUE;
    CTrkEvtSelection* m_workingSelection = nullptr;
    BOOL m_busMode = FALSE;
    std::int32_t m_busNumber = 1;
};

class CCmdPaste final : public CUndoAction {
public:
    CCmdPaste(CSeq* project, const CPasteArgs& args);
    ~CCmdPaste() override;

    // The menu text of the Paste command.
    CString GetName() override;
    BOOL IsDone() override;
    BOOL IsUndone() override;
    // Values after the command's name: paste time, track index, to one
    // track, repetitions, interval, method, events and clips, tempos,
    // meter/key, markers (10); then existing, an ignored value and align to
    // measures (13); then link repetitions (14).
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Undo() override;
    BOOL Redo() override;

    // The document's Paste command: may show the paste dialog.
    BOOL RunInteractive(CSelection* selection);
    // The drag-and-drop edit's paste: the constructor's options, no dialog.
    BOOL RunDirect(CSelection* selection, BOOL notify);
    // Whether pasting is possible now: not recording, and a clipboard.
    static BOOL CanPaste(CSelection* selection);
    // Clears or slides the material in the destination region; the step joins
    // the group. TRUE also when there is nothing to do.
    BOOL PrepareExisting(CSelection* selection);

    CUndoComposite* GetComposite() const { return m_composite; }
    CCmdPasteImp* GetWorker() const { return m_worker; }

private:
    // Runs the worker and hands it to the group; on failure the group is
    // rolled back so that an executed clearing step does not stay behind.
    BOOL RunWorker(CSelection* selection);
    void BuildTrackMap(std::int32_t first);

    BOOL m_ask;
    CUndoComposite* m_composite = nullptr;
    CCmdPasteImp* m_worker = nullptr;
};

// The short script forms of paste: 8 values (paste time, repetitions, an
// unused value, events and clips, tempos, meter/key, markers) or, to one
// track, 9 (the destination track index last) become the full form's 11
// words: the interval is the clipboard's length in whole ticks, new clips
// (FALSE), and TRUE or FALSE for the to-track switch.
// Another count raises script error 3.
std::vector<std::u16string> PasteShortFormToFull(std::int32_t argc, const WCHAR* const* argv,
                                                 BOOL toOneTrack, std::int32_t currentTrackIndex);

// The position of a track id in the project's order; -1 when absent.
std::int32_t TrackPositionOf(CSeq* seq, std::int32_t id);
// Whether any track of the project holds an audio event.
BOOL ProjectHasAudio(CSeq* seq);
