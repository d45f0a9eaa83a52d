// Dialogs made from the resource module's templates: the dialog window class, creation by
// number or from a template record, the modal loop, keyboard navigation (IsDialogMessageW) and
// the dialog-item helpers. Dialog units convert to pixels through the base units of the
// template's font: x * baseX / 4 and y * baseY / 8. UI thread only.
#pragma once

#include "platform/ui/controls.h"

namespace resources {
struct DialogTemplate;
}

inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
    IDCLOSE = 8, IDHELP = 9;
inline constexpr DWORD DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_NOIDLEMSG = 0x100, DS_CONTROL = 0x400, DS_CENTER = 0x800;
inline constexpr UINT DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;
// The dialog's extra words: the message result a dialog procedure sets for its caller.
inline constexpr int DWLP_MSGRESULT = 0;

using DLGPROC = LONG_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Creation. The dialog gets the template's caption and style (without WS_VISIBLE until
// WM_INITDIALOG has run), one child per template item in template order, then WM_INITDIALOG
// (wParam: the first tab stop, which gets the focus when the procedure returns TRUE).
// A template name is MAKEINTRESOURCEW(number) of the resource module; nullptr when there is
// none or a control's class is unknown.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParamW(HINSTANCE instance, const resources::DialogTemplate* dialog, HWND parent,
                                DLGPROC proc, LPARAM param);
// Modal: disables the owner, runs its own message loop until EndDialog, then destroys the dialog
// and enables the owner. Returns EndDialog's result, -1 when the dialog could not be made.
LONG_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
LONG_PTR DialogBoxIndirectParamW(HINSTANCE instance, const resources::DialogTemplate* dialog, HWND parent,
                                 DLGPROC proc, LPARAM param);
// Ends a modal dialog once its loop regains control; a modeless dialog only hides.
BOOL EndDialog(HWND dialog, LONG_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// Keyboard: Tab and Shift+Tab go through the tab stops, arrows through the group, Enter presses
// the focused push button or else the default one (IDOK without one), Escape sends IDCANCEL.
// Returns TRUE when the message was for this dialog (it has then been handled).
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

BOOL MapDialogRect(HWND dialog, RECT* rect);
// Base units of the system's dialog font: LOWORD horizontal, HIWORD vertical.
LONG GetDialogBaseUnits();

// Items.
HWND SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// translated (may be null) is FALSE when the text is not a number in range.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);

namespace platform::ui {
// Base units of a dialog (those of its template's font); {0, 0} for a window that is not one.
SIZE dialogBaseUnits(HWND dialog);
// Base units of a font given by face name and point size (at the layer's 96 dots per inch).
SIZE fontBaseUnits(const char16_t* faceName, int pointSize);
// Replaces the dialog procedure of a dialog of this layer (the one its default procedure calls)
// and answers the one it had, which the new one calls on; null for a window that is no dialog
// (nothing is replaced then).
DLGPROC replaceDialogProc(HWND dialog, DLGPROC proc);
// The window runs a modal loop of its own now: a modal dialog (or property sheet) between the
// start and the end of its loop.
bool isInModalLoop(HWND window);
}  // namespace platform::ui
