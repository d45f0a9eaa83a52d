// Shared pieces of the standard controls: the per-window state record, the Qt widget that shows
// a control (placed over its client area, taking neither input nor focus: input reaches the
// control as messages) and the notifications to the parent. Internal to platform/ui.
#pragma once

#include <QFont>
#include <QWidget>

#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {

struct ControlState {
    virtual ~ControlState() = default;
    QWidget* view = nullptr;  // owned by the window's widget
};

// The control's state, made by `make` on first use; dropped at WM_NCDESTROY.
ControlState* controlState(HWND hwnd);
void setControlState(HWND hwnd, std::unique_ptr<ControlState> state);
void dropControlState(HWND hwnd);
template <typename T>
T* stateAs(HWND hwnd) {
    return dynamic_cast<T*>(controlState(hwnd));
}

// A fresh state record of type T for the control (at WM_CREATE).
template <typename T>
T* makeState(HWND hwnd) {
    auto state = std::make_unique<T>();
    T* s = state.get();
    setControlState(hwnd, std::move(state));
    return s;
}

// Puts `view` over the control's client area and gives it the dialog's font.
void hostView(HWND hwnd, ControlState& state, QWidget* view);
void fitView(HWND hwnd);

// The font of the dialog a control sits on (the application font elsewhere).
QFont controlFont(HWND hwnd);
// Remembered per dialog by the dialog code.
void setDialogFont(HWND dialog, const QFont& font);
void forgetDialogFont(HWND dialog);

// WM_ERASEBKGND of a control or dialog: asks the parent (the dialog itself for WM_CTLCOLORDLG)
// for a brush with `ctlColorMessage`; a brush given fills the client area and, with the text
// colour chosen on the DC, colours the control's view. Without one, the class background.
LRESULT eraseWithCtlColor(HWND hwnd, WPARAM dc, UINT ctlColorMessage);

// The top row a list asks for on WM_VSCROLL or WM_MOUSEWHEEL (three rows a notch); the caller
// clamps it. Other messages keep `top`.
int scrolledTop(UINT msg, WPARAM wParam, int top, int page, int count);

// WM_COMMAND to the parent with the control's id and `code`.
void notifyParent(HWND hwnd, UINT code);
// WM_NOTIFY to the parent; the header's sender fields are filled in.
LRESULT notifyParentNm(HWND hwnd, NMHDR* header);

// The window text as stored, without sending a message (a control's own procedure reads it
// while answering WM_GETTEXT and friends).
std::u16string controlText(HWND hwnd);

// The window's style bits (GWL_STYLE).
inline DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

QString toQString(const std::u16string& s);
std::u16string fromQString(const QString& s);

// The procedures (one source each).
LRESULT buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT scrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT trackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT tabControlProc(HWND, UINT, WPARAM, LPARAM);
LRESULT treeViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT tooltipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT progressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT dialogClassProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace platform::ui::detail
