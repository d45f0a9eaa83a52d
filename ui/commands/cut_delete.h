// CCmdCutOrDelete: removes the selected material from the project as one
// undoable step; cut first fills the program's clipboard by the copy's
// rules. Whole clips leave as wholes, clips the range covers in part are
// trimmed or split at its edges, and partly selected streams lose their
// events one by one (events with a length cut at From and Thru). Tempo,
// meter/key entries and markers of the range go as asked, and with the
// gap closed everything after the range moves earlier by its length.
// CCmdCut and CCmdDelete add their names and ids. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/containers/ptr_set.h"
#include "model/time/xtime.h"
#include "ui/commands/clipboard_fill.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"

class CClip;
class CSeq;
class CTrack;

// The cut and delete options, in their fixed order.
class CCmdCutOrDeleteProps {
public:
    CPropBool EventsAndClips{TRUE};
    CPropBool Tempos{TRUE};
    CPropBool MeterKey{TRUE};
    CPropBool Markers{TRUE};
    CPropBool ClipAutomation{TRUE};
    CPropBool TrackBusAutomation{TRUE};
    CPropBool DeleteHole{FALSE};  // close the gap
    CPropBool HoleShift{TRUE};    // must be on as well for the gap to close
    CPropBool HoleWholeMeasures{FALSE};
    void CopyOptionsFrom(const CCmdCutOrDeleteProps& other);
};

// The options the cut/delete dialog last confirmed, for the whole run of the
// program (never stored).
CCmdCutOrDeleteProps& LastCutOptions();

class CCmdCutOrDelete : public CCommand, public CCmdCutOrDeleteProps, public IForEachEvent,
                        public IForEachStream, public IForEachTrack {
public:
    CCmdCutOrDelete(CSeq* seq, BOOL cut);
    ~CCmdCutOrDelete() override;

    // Values after the command's name: EventsAndClips, Tempos, MeterKey,
    // Markers, DeleteHole, then an ignored value and HoleWholeMeasures.
    // Five or seven values; others raise script error 3.
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    // The cut or delete dialog on the options last chosen; OK runs the
    // command with what the user left ticked.
    BOOL RunInteractive(CSelection* selection) override;
    // Undo and redo; audio that changed under a playing transport makes it
    // pause and go on once so the engine takes the swapped audio.
    BOOL Undo() override;
    BOOL Redo() override;
    // A selection of envelope streams only is swapped without the guard.
    BOOL CanSwapUnguarded(CSelection* selection) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

    // The drag edit's removal: empties the collected clones, treats only the
    // filter's tracks (null: all) and collects every whole clone.
    BOOL CutForDrag(CSelection* selection, const CSet<std::int32_t>* trackFilter,
                    BOOL nonInteractive);

    // The selection's event, stream and track walks: events go, emptied
    // streams leave, tracks reach the clipboard.
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CStream* stream) override;
    int Visit(CSelection* selection, CTrack* track) override;
    // The two passes over the range's tempo and meter/key entries (copy,
    // then remove) and the markers.
    int OnTempo(CSelection* selection, int index);
    int OnMeter(CSelection* selection, int index);
    int OnMarker(CSelection* selection, int index);

    BOOL IsCut() const { return m_cut; }
    void SetNonInteractive(BOOL on) { m_mode.nonInteractive = on; }
    void SetDirectDelete(BOOL on) { m_directDelete = on; }

protected:
    // Whether the command's options exclude the stream.
    bool Excluded(CStream* stream) const;
    int StartStream(CSelection* selection, CStream* stream, std::int32_t index);
    int CutOneEvent(CStream* stream, std::int32_t index);
    // Splits the clip of `stream` at the range's edges (both inside) or
    // trims it (one inside).
    int TrimSourceClip(CStream* stream, bool startIn, bool endIn);
    // A stream made or kept by the command leaves the project: the journal
    // forgets it and it is destroyed.
    void DropAndDestroy(CStream* stream);
    void CloseGap();
    // The events of the current stream marked for removal leave in one pass.
    void FlushRemovals();
    // Hands the current clone its gathered events; false (message shown)
    // when it refused them.
    bool FinishCurrentClone();

    CSeq* m_seq;
    BOOL m_cut;
    CXTime m_from;
    CXTime m_thru;
    CXTime m_end;
    CXTime m_holeFrom;
    CXTime m_holeThru;
    BOOL m_directDelete = FALSE;
    BOOL m_copied = FALSE;
    BOOL m_resort = FALSE;
    BOOL m_dataInClone = FALSE;
    BOOL m_hasAudio = FALSE;
    int m_tempoPass = 0;
    int m_meterPass = 0;
    CDict<CStream*, CStream*>* m_streamMap = nullptr;  // one DoIt
    CSet<CStream*>* m_removal = nullptr;                // one DoIt
    clipboard_fill::FillMode m_mode;
    CStream* m_currentStream = nullptr;
    CStream* m_currentClone = nullptr;
    clipboard_fill::CCloneEvents m_cloneEvents;
    CSelection* m_working = nullptr;  // during DoIt
    // Indexes of the current stream's events that leave when the walk
    // leaves the stream, ascending.
    std::vector<std::int32_t> m_pendingRemovals;
};

class CCmdCut final : public CCmdCutOrDelete {
public:
    static constexpr std::uint32_t kCommandId = 57635;
    explicit CCmdCut(CSeq* seq) : CCmdCutOrDelete(seq, TRUE) {}
    CString GetScriptName() override { return CString(u"EditCut40"); }
    std::uint32_t GetCommandId() override { return kCommandId; }
};

class CCmdDelete final : public CCmdCutOrDelete {
public:
    static constexpr std::uint32_t kCommandId = 32800;
    explicit CCmdDelete(CSeq* seq) : CCmdCutOrDelete(seq, FALSE) {}
    CString GetScriptName() override { return CString(u"EditDelete40"); }
    std::uint32_t GetCommandId() override { return kCommandId; }
    // Runs with all nine options copied from `options`.
    virtual BOOL RunWithOptions(CSelection* selection, const CCmdCutOrDeleteProps& options);
};

// The Delete key of the editing views: deletes the selected events and clips
// at once (no dialog, no map entries, no gap closed) and puts the command on
// the selection's document's undo history. FALSE when nothing was deleted.
BOOL DoDeleteSelection(CSelection* selection, BOOL nonInteractive);
