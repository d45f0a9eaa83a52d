// The Generate Tablature command of the staff view and its dialog. The dialog offers the shown
// tracks that the selection includes and the generation settings of the one chosen (method,
// fret window, first MIDI channel and whether channel 10 is passed over); the settings go into
// that track's tablature layout, and the command gives the selected notes of that track strings
// afresh as one undoable edit. Notes still sounding where the selection starts keep their
// strings and guide the first placements. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/tablature/fret_box.h"
#include "ui/views/notation/tablature/gen_tab.h"

class CSeq;

class CGenerateTabDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 602;
    static constexpr int kTrackList = 1586;
    static constexpr int kMethod = 1864;
    static constexpr int kSpan = 1865;
    static constexpr int kLowestFret = 1866;
    static constexpr int kFretBox = 1867;
    static constexpr int kChannel = 1868;
    static constexpr int kHighestFret = 1869;
    static constexpr int kSkipChannel10 = 1885;

    CGenerateTabDlg(const std::vector<std::int32_t>& trackIds, CSeq* project, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    std::int32_t Method() const { return m_method; }
    std::int32_t Span() const { return m_span.Get(); }
    std::int32_t LowestFret() const { return m_lowest.Get(); }
    // Counted from 1.
    std::int32_t Channel() const { return m_channel.Get(); }
    BOOL SkipChannel10() const { return m_skip.Get(); }
    std::int32_t HighestFret() const { return m_highest; }
    // The index in the list of the chosen track.
    std::int32_t ChosenIndex() const { return m_index; }
    // The picture of the hand window.
    const CFretBoxCtl& FretBox() const { return *m_fretBox; }

    // What the dialog starts with for a track without a layout; OK updates it. Kept while the
    // program runs, never saved.
    struct Remembered {
        std::int32_t span = 4;
        std::int32_t lowest = 0;
        std::int32_t channel = 11;
        BOOL skip = FALSE;
        std::int32_t method = 2;
        std::int32_t index = 0;
    };
    static Remembered& Memory();

private:
    void LoadTrack(std::int32_t index);
    void StoreIntoTrack(std::int32_t index);
    void ClampRanges();
    void EnableForMethod();
    void ShowValues();

    std::vector<std::int32_t> m_ids;
    CSeq* m_project;
    std::int32_t m_method = 2;
    std::int32_t m_highest = 21;
    std::int32_t m_index = 0;
    CPropInt m_span{4, 2, 21};
    CPropInt m_lowest{0, 0, 21};
    CPropInt m_channel{11, 1, 16};
    CPropBool m_skip{FALSE};
    std::unique_ptr<CFretBoxCtl> m_fretBox = std::make_unique<CFretBoxCtl>(4, 0);
};

class CCmdGenerateTab : public CCommand, public IForEachEvent {
public:
    static constexpr std::uint32_t kCommandId = 33279;

    // The shown tracks of the view (borrowed).
    explicit CCmdGenerateTab(const notation::TrackSet* tracks);

    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    std::int32_t ChosenTrack() const { return m_trackId; }

private:
    CTrack* ChosenInView() const;

    const notation::TrackSet* m_tracks;
    CGenTab m_generator;
    CSeq* m_project = nullptr;
    std::int32_t m_trackId = -1;
    std::int32_t m_selectionStart = 0;
};
