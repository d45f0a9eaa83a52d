// CCmdSlide: moves the selected events and clips, and optionally the selected markers, by an
// amount in measures, ticks, seconds or frames; nothing slides before time 0. A clip selected
// as a whole moves by its offset. Time-locked markers move only when the user agrees. Runs from
// the menu through CEditSlideDlg, or from scripts as "EditSlide40"/"EditSlide".
// CEditSlideDlg: the slide options. User-interface thread only.
#pragma once

#include <cstdint>
#include <set>

#include "model/time/xtime.h"
#include "ui/commands/command.h"
#include "ui/commands/map_visitor.h"
#include "ui/commands/selection.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CSeq;

class CCmdSlideProps {
public:
    enum Units : std::int32_t { kMeasures = 0, kTicks = 1, kSeconds = 2, kFrames = 3 };

    CPropInt amount{0, INT32_MIN, INT32_MAX};
    CPropEnum<Units> units{kMeasures, kMeasures, kFrames};
    CPropBool events{TRUE};
    CPropBool markers{FALSE};
};

// The dialog's values, kept between runs for the program's run.
CCmdSlideProps& GetSlideOptions();

// A units list of measures, ticks, seconds and frames: filled with `units` chosen, and read
// back (false when nothing is chosen).
void FillTimeUnitsList(HWND dialog, int id, std::int32_t units);
bool ReadTimeUnitsList(HWND dialog, int id, std::int32_t* units);

// When a marker of the selection's range is locked to real time, asks once (text 17006, Yes, No,
// Cancel) whether locked markers move too; false for Cancel.
bool AskToMoveLockedMarkers(CSelection* selection, BOOL* moveLocked);
// Moves marker `index` of the selection's project by `step` (a locked one only with
// moveLocked), storing it back in place.
void MoveMarkerBy(CSelection* selection, int index, const CXTime& step, BOOL moveLocked);

class CEditSlideDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 202;
    static constexpr int kAmount = 1060, kUnits = 1061, kEvents = 1007, kMarkers = 1010;

    CEditSlideDlg(CCmdSlideProps* options, BOOL hasEvents, BOOL hasMarkers);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CCmdSlideProps* m_options;
    BOOL m_hasEvents;
    BOOL m_hasMarkers;
};

class CCmdSlide : public CCommand,
                  public CCmdSlideProps,
                  public IForEachEvent,
                  public ISelectionMapVisitor,
                  public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32835;
    static constexpr UINT kLockedMarkerQuestion = 17006;

    explicit CCmdSlide(CSeq* seq);

    CString GetScriptName() override { return u"EditSlide40"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CStream* stream) override;
    // A marker of the selection's range.
    int Visit(CSelection* selection, int index) override;

    void SetOptions(const CCmdSlideProps& options) { static_cast<CCmdSlideProps&>(*this) = options; }
    void SetMoveLockedMarkers(BOOL move) { m_moveLockedMarkers = move; }
    const CXTime& GetStep() const { return m_step; }

private:
    // Whether the stream is left to the stream visit: a clip selected whole, audio, an envelope.
    bool MovesAsAWhole(CTrkEvtSelection* selection, CStream* stream);

    CXTime m_step;
    CXTime m_from;
    BOOL m_moveLockedMarkers = FALSE;
    // The stream whose events the walk is moving one by one.
    CStream* m_eventStream = nullptr;
    // The streams whose selected events the walk moved one by one.
    std::set<CStream*> m_walkedStreams;
};
