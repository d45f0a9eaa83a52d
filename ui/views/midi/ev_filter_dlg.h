// CEventListManagerDlg: the modal dialog in which the user chooses the event kinds the event
// list shows. Each box shows one kind and hides or shows it in the list at once; three group
// buttons switch the MIDI kinds, the other kinds and the notation kinds together. The choice
// lives in the list's kind filter, so Cancel keeps what was changed. User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"

class CEventView;

class CEventListManagerDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 567;
    static constexpr int kBoxes = 18;
    static constexpr int kMidiGroup = 1757, kOtherGroup = 1758, kNotationGroup = 1759;

    struct Box {
        int id;
        std::uint8_t kind;
    };
    // The boxes in their order: MIDI 0-7, other 8-14, notation 15-17.
    static const Box* GetBoxes();

    CEventListManagerDlg(CEventView* view, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // A group takes its new state from its first box: checked, the whole group is hidden.
    void switchGroup(int first, int last);

    CEventView* m_view;
};
