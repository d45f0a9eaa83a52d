// CChordPropsDlg: one chord symbol of a track: its time, its name and its six-string fingering
// on the chord grid, with the finger a click places, a new empty fingering, no fingering at all,
// and a strum through the track's output. Names and fingerings are offered from the chord
// library: the group box lists the library's groups, the name box the chords of the group
// chosen, and choosing one copies its name and fingering into the chord. The dialog edits a
// copy; RunChordPropsDialog hands the copy back only when the user confirms. UI thread only.
#pragma once

#include "model/events/event.h"
#include "ui/dialogs/tracks/chord_grid.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_time.h"

class CSeq;
class CStream;
class CTrack;
class ITimePropertyHostProvider;

class CChordPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 229;
    static constexpr int kTime = 1163, kName = 1164, kGroup = 1165, kFrame = 1174, kGrid = 1692;
    static constexpr int kNew = 1178, kRemove = 1179, kStrum = 1180;
    static constexpr int kFirstFinger = 1167, kLastFinger = 1173;
    static constexpr int kAdd = 1175, kDelete = 1176;
    // The group chosen when the dialog starts.
    static constexpr UINT kIdsDefaultGroup = 16973;
    static constexpr std::size_t kMaxName = 128, kMaxGroup = 63;

    // chord: the copy edited (a CHORD event); track: what it sounds through (may be null);
    // library: where names and fingerings are offered from (may be null); timeHost: the
    // project's time format for the time box.
    CChordPropsDlg(CEvent* chord, CTrack* track, CSeq* library, ITimePropertyHostProvider* timeHost, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    CChordGridControl& Grid() { return m_grid; }
    // The time in the box after OK.
    std::int32_t GetTime() const { return m_time.Get(); }

private:
    void RefreshEnabling();
    void ShowFinger();
    void FillGroups();
    void FillNames();
    void OnGroupChosen();
    void OnNameChosen();
    CString TextOf(int id, std::size_t limit) const;

    CEvent* m_chord;
    CSeq* m_library;
    CStream* m_stream = nullptr;  // the chosen group's chords
    CPropTime m_time;
    CChordGridControl m_grid;
    bool m_timeHasFocus = false;
};

// Edits the chord event in the dialog: 1 when the user confirmed (the event then holds the new
// time, name and fingering), 0 otherwise (the event unchanged). Without a readable chord library
// (or without an active project) the user is told (string 16417) and nothing is shown.
int RunChordPropsDialog(CEvent* chord, CTrack* track, CWnd* parent);
