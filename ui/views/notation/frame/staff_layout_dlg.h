// CStaffLayoutDlg: the staff view's dialog for the notation settings of the tracks it shows: the
// clef or staff kind of each track (two staves split at a key, or a percussion staff), the split
// key, the tablature staff and the tablature presets, and three display switches shared by the
// project's staff views. Its changes go into the tracks at once and the view shows them while the
// dialog is up. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"

class CStaffView;
class CTabPreset;
class CTrack;

class CStaffLayoutDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 601;
    static constexpr int kTrackList = 1586;
    static constexpr int kClef = 1587;
    static constexpr int kSplitKey = 1588;
    static constexpr int kPercussion = 1589;
    static constexpr int kBeamRests = 1590;
    static constexpr int kShowPedalEvents = 1591;
    static constexpr int kShowChordGrids = 1592;
    static constexpr int kFontButton = 1593;
    static constexpr int kFont = 1594;
    static constexpr int kTabProperties = 1595;
    static constexpr int kTabPreset = 1597;
    static constexpr int kShowTab = 1863;

    // The clef list's items: treble, bass, two staves, alto, tenor, treble and bass an octave
    // lower, five-line and one-line percussion.
    enum ClefItem : int {
        kItemTreble, kItemBass, kItemTwoStaves, kItemAlto, kItemTenor, kItemTrebleLow, kItemBassLow,
        kItemPercussionFive, kItemPercussionOne, kClefItemCount
    };

    CStaffLayoutDlg(CStaffView* view, BOOL beamRests, BOOL showPedalEvents, BOOL showChordGrids);
    ~CStaffLayoutDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    BOOL BeamRests() const { return m_beamRests.Get(); }
    BOOL ShowPedalEvents() const { return m_showPedalEvents.Get(); }
    BOOL ShowChordGrids() const { return m_showChordGrids.Get(); }

private:
    std::int32_t SelectedRow() const;
    CTrack* SelectedTrack() const;
    // Shows the selected row's clef, split key and tablature switch.
    void ShowRow();
    void ChooseClef(int item);
    void TakeSplitKey();
    void ToggleTablature();
    void ApplyPreset();
    // The tablature settings dialog for the selected track; its presets are listed again after.
    void EditTablatureSettings();
    // The percussion bindings of the selected track in a sheet; a sheet not confirmed leaves them
    // as they were. 3 when the bindings could not be kept.
    LONG_PTR EditPercussion();
    // The font chooser for the font of the font list; a chosen font is the project's staff views'
    // at once (kept with the other settings on OK).
    void ChooseFont();
    // The view's staves built again from its tracks and every view told of the track.
    void Changed(CTrack* track);

    CStaffView* m_view;
    std::unique_ptr<CTabPreset> m_preset;
    CPropPitch m_splitKey{60, 0, 0, 127};
    CPropBool m_beamRests;
    CPropBool m_showPedalEvents;
    CPropBool m_showChordGrids;
};

// The staff view's staff layout command (33020): the dialog over the view's rows. On OK the three
// switches are stored in the project's staff settings and saved (a changed pedal switch is told
// to the other staff views), the tablature of shown tracks whose staff shows it and whose strings
// were never chosen (or are due a full pass) is generated, and the views lay out again. Answers
// the dialog's result.
LONG_PTR RunStaffLayoutDialog(CStaffView* view);
