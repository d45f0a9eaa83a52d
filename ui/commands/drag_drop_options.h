// The drag-and-drop options: how a drop treats the material already at its
// destination, whether a replaced or slid length is rounded to whole
// measures, whether the user is asked at each drop and whether copies become
// linked clips. One options object for the program's run, stored as DWORDs
// under "DragDrop", shown at a drop or by the document's options command by
// the page CDragDropPropPage. User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/paste_command.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

struct CDragDropOptions {
    CPropEnum<CPasteArgs::Existing> DropBehavior{CPasteArgs::kBlend, CPasteArgs::kBlend,
                                                 CPasteArgs::kSlide};
    CPropBool MeasureAlign{FALSE};
    CPropBool AskEveryTime{TRUE};
    CPropBool LinkedClipsWhenPossible{FALSE};
};
CDragDropOptions& DragDropOptions();

// A drop's page context: the drop's copy flag (0 move, 1 copy), or 2 outside
// a drop.
inline constexpr int kDragContextMove = 0;
inline constexpr int kDragContextCopy = 1;
inline constexpr int kDragContextOptions = 2;

// Writes the four options (save) or reads them with their defaults: blend,
// aligned, asked, not linked.
void LoadOrSaveDragDropOptions(BOOL save);
// Reads the options and remembers the linking option as stored.
void SnapshotDragDropOptions();
// Writes the options; a move's page and a transposing copy's cannot change
// the stored linking option, which is put back first.
void CommitDragDropOptions(int context, BOOL transposing);
// The options sheet of a drop; TRUE on OK (options written). Cancel leaves
// what the page set in memory, unwritten.
BOOL AskDragDropOptions(int context, BOOL transposing);
// The document's Drag and Drop Options command.
void RunDragDropOptionsCommand();

class CDragDropPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 170;
    static constexpr int kBlend = 1015;
    static constexpr int kReplace = 1016;
    static constexpr int kSlide = 1017;
    static constexpr int kAlignReplace = 1019;
    static constexpr int kAlignSlide = 1014;
    static constexpr int kAskEveryTime = 1018;
    static constexpr int kLinked = 1011;

    CDragDropPropPage(CDragDropOptions* options, int context, BOOL transposing);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    // A page of the same controls on another template.
    CDragDropPropPage(UINT templateId, CDragDropOptions* options, int context, BOOL transposing);
    // Reads the controls and enables the alignment box of the behaviour.
    virtual void UpdateEnabling();

    CDragDropOptions* m_options;
    int m_context;
    BOOL m_transposing;
};
