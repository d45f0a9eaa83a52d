// The folder list of the program's Open and Save As dialogs: four rows (projects, templates,
// play lists, control panels), each standing for one of the user's folders. Choosing a row
// sends the common dialog to that folder the way a user would: the folder's path typed into the
// file-name box and Enter pressed. The layout helper keeps the dialog's extra controls in the
// file-name row's column. UI thread only.
#pragma once

#include <initializer_list>

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"
#include "ui/framework/dialogs/file_dialog_ex.h"

class CUserPath;

namespace file_dialogs {

inline constexpr int kFolderList = 1741;
inline constexpr int kFolderRows = 4;
// An extra control without an id (a label).
inline constexpr int kUnnamedControl = 0xFFFF;

// The user folder of a row (0 projects, 1 templates, 2 play lists, 3 control panels); null
// outside 0..3 or without the program's application object.
CUserPath* UserFolderOfRow(int row);
// Fills the folder list of the dialog's extra controls and selects `row`; FALSE without the list.
BOOL FillFolderList(HWND hookDialog, int row);
// The selected row, -1 when none (or no list).
int SelectedFolderRow(HWND hookDialog);
// The folder the common dialog shows.
CString CurrentDialogFolder(const CFileDialogEx& dialog);
// Types `folder` into the file-name box, selects it and presses Enter there (posted, so the
// common dialog navigates once the caller's handler returns).
void TypeFolderIntoNameBox(const CFileDialogEx& dialog, const CString& folder);

// Where a control of the extra-controls window goes in the file-name row's column.
enum class ColumnPlace {
    kSpan,              // the column's left edge and width
    kLabel,             // the label column's left edge, own width
    kRightOfColumn,     // two pixels right of the column's right edge
};
struct ColumnRule {
    int id;
    ColumnPlace place;
};
// Moves the extra controls: each control named by a rule as it says, every control without an
// id to the label column. Tops and heights stay. `shiftWith` (id, or 0) moves by the same
// horizontal distance as the control `shiftLike` moved.
void LayOutExtraControls(const CFileDialogEx& dialog, std::initializer_list<ColumnRule> rules, int shiftWith = 0,
                         int shiftLike = 0);

// The base of the Open and Save As dialogs: centred on the owner at the start, and the extra
// controls laid out again after every resize (the default handling first).
class CFolderListFileDialog : public CFileDialogEx {
public:
    using CFileDialogEx::CFileDialogEx;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void CenterOnOwner();
    virtual void LayOut() = 0;
};

}  // namespace file_dialogs
