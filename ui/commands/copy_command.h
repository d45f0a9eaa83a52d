// CCmdCopy: copies the selected material of a project into the program's own
// clipboard record: a private project holding settings-only clones of the
// contributing tracks, clones of the selected streams (whole clips sharing
// or copying their data, partial selections event by event), the tempo
// entries of the range, and, as asked, meter/key entries (the measure of
// From becomes measure 1) and markers (times from From). Copy never changes
// the project and never enters the undo history. User-interface thread.
#pragma once

#include <cstdint>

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

// The copy options, in their fixed order.
class CCmdCopyProps {
public:
    CPropBool EventsAndClips{TRUE};
    CPropBool Tempos{TRUE};  // decides the clipboard's tempo flag only
    CPropBool MeterKey{TRUE};
    CPropBool Markers{TRUE};
    CPropBool ShareClipData{TRUE};  // whole clones share the source's event data
    CPropBool ClipAutomation{TRUE};
    CPropBool TrackBusAutomation{TRUE};
};

// The options the copy dialog last confirmed, for the whole run of the
// program (never stored).
CCmdCopyProps& LastCopyOptions();

// Sets a Boolean option.
void SetPropBool(CPropBool& option, BOOL on);

class CCmdCopy final : public CCommand, public CCmdCopyProps, public IForEachEvent,
                       public IForEachTrack {
public:
    static constexpr std::uint32_t kCommandId = 57634;

    explicit CCmdCopy(CSeq* seq);
    ~CCmdCopy() override;

    // Copy keeps nothing to undo: the document deletes it after the run.
    BOOL IsDone() override { return FALSE; }
    BOOL IsUndone() override { return FALSE; }
    BOOL Undo() override { return FALSE; }
    BOOL Redo() override { return FALSE; }
    CString GetScriptName() override { return CString(u"EditCopy40"); }
    std::uint32_t GetCommandId() override { return kCommandId; }
    // Values after the command's name: EventsAndClips, Tempos, MeterKey,
    // Markers, then an ignored value, then ShareClipData (off when not
    // given). Other counts raise script error 3.
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    // Offers the kinds the selection holds in the copy dialog (none when it
    // offers one kind of map entries only, nothing at all when it offers
    // nothing) and copies what the user left ticked.
    BOOL RunInteractive(CSelection* selection) override;
    // Fills the clipboard; TRUE also when nothing was copied (the clipboard
    // is then empty). FALSE when the clipboard could not be filled.
    BOOL Do(CSelection* selection) override;
    BOOL Prepare(CSelection*, CDuperSwapper*) override { return TRUE; }

    // The drag source's copy: empties the collected sets, copies only the
    // tracks of the filter (null: all) and collects every whole clone.
    BOOL CopyForDrag(CSelection* selection, const CSet<std::int32_t>* trackFilter,
                     BOOL nonInteractive);

    // The selection's event and track walks.
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CTrack* track) override;
    // The walks over the tempo, meter/key and marker entries of the range.
    int OnTempo(CSelection* selection, int index);
    int OnMeter(CSelection* selection, int index);
    int OnMarker(CSelection* selection, int index);

    void SetNonInteractive(BOOL on) { m_mode.nonInteractive = on; }

private:
    int StartStream(CSelection* selection, CStream* stream);
    int CopyOneEvent(CStream* stream, std::int32_t index);
    // Grows End past a last selected controller, then cuts a
    // range-selected clone's clip down to the copied range.
    void CutCloneToRange(CSelection* selection, CStream* source, CStream* clone);
    // Hands the current clone its gathered events; false (message shown)
    // when it refused them.
    bool FinishCurrentClone();

    CSeq* m_seq;
    CXTime m_from;
    CXTime m_thru;
    CXTime m_end;
    BOOL m_copied = FALSE;
    CDict<CStream*, CStream*>* m_streamMap = nullptr;  // one Do
    clipboard_fill::FillMode m_mode;
    CStream* m_currentStream = nullptr;
    CStream* m_currentClone = nullptr;
    clipboard_fill::CCloneEvents m_cloneEvents;
};
