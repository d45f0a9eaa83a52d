/*
 * Links a folder combo box among a file dialog's extra controls to the program's user folders, and
 * lines those controls up with the dialog's file-name row. FillFolderList stores each row's number
 * as item data, SelectedFolderRow reads it back, and UserFolderOfRow turns it into a folder. The
 * common dialog itself is the parent of the CFileDialogEx window, so folder queries and centring
 * go through GetParent, while the extra controls are children of m_hWnd. No state is kept here;
 * the windows are read afresh on each call.
 */
#include "ui/dialogs/files/user_folder_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/dialogs/file_dialog_ex.h"
#include "ui/shell/quorvane_app.h"

namespace file_dialogs {
namespace {

// An entry's position in kRows is the row number that FillFolderList stores and UserFolderOfRow
// takes, so reordering the table renumbers the rows for callers.
struct FolderRow {
    UINT textId;
    CQuorvaneApp::UserFolder folder;
};
// The texts: projects, templates, play lists, control panels.
constexpr FolderRow kRows[kFolderRows] = {{17139, CQuorvaneApp::kWrkFolder},
                                          {17149, CQuorvaneApp::kTplFolder},
                                          {17136, CQuorvaneApp::kPlayListFolder},
                                          {17134, CQuorvaneApp::kPanelFolder}};

HWND folderList(HWND hookDialog) { return hookDialog ? ::GetDlgItem(hookDialog, kFolderList) : nullptr; }

// A child's rectangle in the client coordinates of `in`.
RECT placeIn(HWND child, HWND in) {
    RECT r{};
    ::GetWindowRect(child, &r);
    // GetWindowRect answers in screen coordinates, which is what the null source window of
    // MapWindowPoints stands for.
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ::MapWindowPoints(nullptr, in, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace

CUserPath* UserFolderOfRow(int row) {
    // SelectedFolderRow answers -1 when nothing is chosen, and the range check lets callers pass
    // that straight in.
    if (row < 0 || row >= kFolderRows) return nullptr;
    auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp());
    return app ? &app->GetUserFolder(kRows[row].folder) : nullptr;
}

BOOL FillFolderList(HWND hookDialog, int row) {
    const HWND list = folderList(hookDialog);
    if (!list) return FALSE;
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < kFolderRows; ++i) {
        // CB_ADDSTRING returns the position the text was given, and the row number is attached to
        // that position.
        const LRESULT at = ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(kRows[i].textId)));
        ::SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    }
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    return TRUE;
}

int SelectedFolderRow(HWND hookDialog) {
    const HWND list = folderList(hookDialog);
    if (!list) return -1;
    const LRESULT sel = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR) return -1;
    return static_cast<int>(::SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

CString CurrentDialogFolder(const CFileDialogEx& dialog) {
    const HWND outer = dialog.m_hWnd ? ::GetParent(dialog.m_hWnd) : nullptr;
    if (!outer) return CString();
    // Asked without a buffer, the common dialog returns the length it needs, terminating null
    // included; a negative answer is an error.
    const LRESULT need = ::SendMessageW(outer, CDM_GETFOLDERPATH, 0, 0);
    if (need <= 0) return CString();
    std::u16string buffer(static_cast<std::size_t>(need), u'\0');
    ::SendMessageW(outer, CDM_GETFOLDERPATH, static_cast<WPARAM>(need), reinterpret_cast<LPARAM>(buffer.data()));
    // Cuts the text at its first null, so the terminator counted in `need` does not become part of
    // the folder.
    buffer.resize(std::u16string(buffer.c_str()).size());
    return CString(buffer);
}

void TypeFolderIntoNameBox(const CFileDialogEx& dialog, const CString& folder) {
    CWnd* edit = dialog.GetFileNameEdit();
    if (!edit) return;
    const HWND box = edit->GetSafeHwnd();
    ::SetFocus(box);
    ::SetWindowTextW(box, folder.GetString());
    ::SendMessageW(box, EM_SETSEL, 0, -1);
    // The text and selection are set by sent messages, which finish before the posted keys are
    // taken from the queue, so Enter finds the complete path in the box.
    constexpr UINT kScrollCaret = 0x00B7;
    ::SendMessageW(box, kScrollCaret, 0, 0);
    ::PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
    ::PostMessageW(box, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001u));
}

void LayOutExtraControls(const CFileDialogEx& dialog, std::initializer_list<ColumnRule> rules, int shiftWith,
                         int shiftLike) {
    const HWND extra = dialog.m_hWnd;
    CWnd* edit = dialog.GetFileNameEdit();
    CWnd* label = dialog.GetFileNameLabel();
    if (!extra || !edit) return;
    // The box itself when it sits straight in the dialog, else the combo box that holds it.
    HWND field = edit->GetSafeHwnd();
    const HWND fieldParent = ::GetParent(field);
    WCHAR cls[16] = {};
    ::GetClassNameW(fieldParent, cls, 16);
    // #32770 is the system's window class for dialogs, so any other class here means the edit sits
    // inside another control, whose full rectangle then defines the column.
    if (std::u16string(cls) != u"#32770") field = fieldParent;
    const RECT column = placeIn(field, extra);
    // Without a label control, the label column falls back to the left edge of the field.
    const int labelLeft = label ? placeIn(label->GetSafeHwnd(), extra).left : column.left;
    int shift = 0;
    bool shifted = false;
    // Targets are collected first and applied in a second pass, because `shiftWith` may come
    // before `shiftLike` among the children and its distance is known only after the whole walk.
    std::vector<std::pair<HWND, RECT>> moves;
    for (HWND child = ::GetWindow(extra, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(child);
        const RECT r = placeIn(child, extra);
        RECT to = r;
        const ColumnRule* rule = nullptr;
        for (const ColumnRule& one : rules) {
            if (one.id == id) rule = &one;
        }
        if (rule) {
            switch (rule->place) {
                case ColumnPlace::kSpan: to = {column.left, r.top, column.right, r.bottom}; break;
                case ColumnPlace::kLabel: to = {labelLeft, r.top, labelLeft + (r.right - r.left), r.bottom}; break;
                // With a column from 100 to 300, a control 50 wide goes to 302..352.
                case ColumnPlace::kRightOfColumn:
                    to = {column.right + 2, r.top, column.right + 2 + (r.right - r.left), r.bottom};
                    break;
            }
        } else if (id == kUnnamedControl) {
            to = {labelLeft, r.top, labelLeft + (r.right - r.left), r.bottom};
        } else if (id != shiftWith || shiftWith == 0) {
            continue;
        }
        // A control that goes from left 10 to left 80 gives a shift of 70, which the second pass
        // applies to `shiftWith`.
        if (id == shiftLike && shiftLike != 0) {
            shift = to.left - r.left;
            shifted = true;
        }
        moves.emplace_back(child, to);
    }
    for (auto& [child, to] : moves) {
        // This replaces a target that a rule gave the same control. If `shiftLike` was not among
        // the placed controls, the control stays where it is.
        if (shiftWith != 0 && ::GetDlgCtrlID(child) == shiftWith) {
            const RECT r = placeIn(child, extra);
            to = {r.left + (shifted ? shift : 0), r.top, r.right + (shifted ? shift : 0), r.bottom};
        }
        ::SetWindowPos(child, nullptr, to.left, to.top, to.right - to.left, to.bottom - to.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CFolderListFileDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CFileDialogEx::WindowProc(message, wParam, lParam);
    if (message == WM_SIZE) LayOut();
    return result;
}

void CFolderListFileDialog::CenterOnOwner() {
    const HWND outer = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    CWnd* owner = GetParentWndArg();
    if (!outer || !owner || !owner->GetSafeHwnd()) return;
    RECT o{}, r{};
    ::GetWindowRect(owner->GetSafeHwnd(), &o);
    ::GetWindowRect(outer, &r);
    // An owner 1000 wide at left 200 and a dialog 600 wide give 200 + 400 / 2 = 400. A dialog
    // larger than its owner gets a negative offset and sticks out evenly on both sides.
    const int w = r.right - r.left, h = r.bottom - r.top;
    ::SetWindowPos(outer, nullptr, o.left + ((o.right - o.left) - w) / 2, o.top + ((o.bottom - o.top) - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace file_dialogs
