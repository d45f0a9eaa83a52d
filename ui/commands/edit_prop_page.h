// The editing page of the global options sheet: the drag-and-drop options
// and the program's automatic-crossfade switch. The sheet works on a copy:
// BeginEditOptions fills it from the stored options before the sheet opens,
// CommitEditOptions writes it back after OK. User-interface thread only.
#pragma once

#include "ui/commands/drag_drop_options.h"

struct CEditOptions {
    CDragDropOptions drop;
    CPropBool AutoCrossfade{FALSE};
};

// Reads the stored drag-and-drop options (remembering the linking option)
// and copies them, with the application's automatic-crossfade setting.
void BeginEditOptions(CEditOptions* copy);
// The copy goes back into the options, which are written; a changed
// automatic-crossfade setting goes to the application, which stores it.
void CommitEditOptions(const CEditOptions& copy);

class CEditPropPage final : public CDragDropPropPage {
public:
    static constexpr UINT kTemplate = 775;
    static constexpr int kAutoCrossfade = 2004;

    // As the options sheet creates it by name: no options, outside a drop.
    CEditPropPage();
    CEditPropPage(CEditOptions* options, int context, BOOL transposing);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateEnabling() override;

    CEditOptions* m_edit;
    // The crossfade box is off for good: a drop whose selection holds no audio.
    bool m_crossfadeLocked = false;
};
