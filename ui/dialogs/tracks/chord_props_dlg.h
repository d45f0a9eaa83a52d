// CChordPropsDlg: one chord symbol of a track: its name and its six-string fingering on the
// chord grid, with the finger a click places, a new empty fingering, no fingering at all, and a
// strum through the track's output. The dialog edits a copy; RunChordPropsDialog hands the copy
// back only when the user confirms. UI thread only.
#pragma once

#include "model/events/event.h"
#include "ui/dialogs/tracks/chord_grid.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CTrack;

class CChordPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 229;
    static constexpr int kName = 1164, kGroup = 1165, kFrame = 1174, kGrid = 1692;
    static constexpr int kNew = 1178, kRemove = 1179, kStrum = 1180;
    static constexpr int kFirstFinger = 1167, kLastFinger = 1173;
    static constexpr int kAdd = 1175, kDelete = 1176;

    // chord: the copy edited (a CHORD event); track: what it sounds through (may be null).
    CChordPropsDlg(CEvent* chord, CTrack* track, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    CChordGridControl& Grid() { return m_grid; }

private:
    void RefreshEnabling();
    void ShowFinger();

    CEvent* m_chord;
    CChordGridControl m_grid;
};

// Edits the chord event in the dialog: 1 when the user confirmed (the event then holds the new
// name and fingering), 0 otherwise (the event unchanged).
int RunChordPropsDialog(CEvent* chord, CTrack* track, CWnd* parent);
