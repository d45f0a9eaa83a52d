/*
 * Runs dialog templates modally or modeless and routes their messages to the object's virtual
 * handlers. The object's pointer travels as the creation parameter, is stored in the window's user
 * data at WM_INITDIALOG and is looked up there for each later message. The current dialog and the
 * help hook are process-wide; DoModal saves both and puts them back, so that a dialog opened from
 * another one unwinds correctly.
 */
#include "audio/engine/ui/aud_config_dialog.h"

#include <cwctype>

#include "foundation/ui/drawing.h"
#include "platform/system/format.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/window_hooks.h"

namespace {

HWND g_currentDialog = nullptr;
HHOOK g_helpHook = nullptr;

bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

}  // namespace

CAudConfigDialog::CAudConfigDialog(HINSTANCE instance, UINT resource, HWND owner)
    : instance_(instance), resource_(resource), owner_(owner) {}

CAudConfigDialog::~CAudConfigDialog() {
    // A window that outlives its object must not call into it.
    if (window_ && IsWindow(window_)) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
}

HWND CAudConfigDialog::CurrentDialogWindow() { return g_currentDialog; }

LONG_PTR CAudConfigDialog::DoModal(bool helpHook) {
    const HWND previous = g_currentDialog;
    HHOOK hook = nullptr;
    if (helpHook) hook = SetWindowsHookExW(WH_MSGFILTER, &CAudConfigDialog::HelpFilter, nullptr, 0);
    // The outer hook is remembered because a nested run replaces it. If no hook could be set, the
    // dialog still runs and g_helpHook stays as it was.
    const HHOOK outerHook = g_helpHook;
    if (hook) g_helpHook = hook;
    const LONG_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(resource_), owner_,
                                            &CAudConfigDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    if (hook) {
        UnhookWindowsHookEx(hook);
        g_helpHook = outerHook;
    }
    // WM_NCDESTROY has already cleared the current dialog by now; this makes the outer dialog the
    // target of F1 again.
    g_currentDialog = previous;
    window_ = nullptr;
    return result;
}

HWND CAudConfigDialog::CreateModeless() {
    return CreateDialogParamW(instance_, MAKEINTRESOURCEW(resource_), owner_, &CAudConfigDialog::DialogProc,
                              reinterpret_cast<LPARAM>(this));
}

LONG_PTR CAudConfigDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CAudConfigDialog*>(lParam);
        g_currentDialog = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        if (!self) return FALSE;
        self->window_ = window;
        CenterWindowInWorkArea(window, FALSE);
        return self->OnInitDialog() ? TRUE : FALSE;
    }
    auto* self = reinterpret_cast<CAudConfigDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is stored yet; they
    // get the default handling. The same holds once WM_NCDESTROY has cleared the user data.
    if (!self) return 0;
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == kAudDialogHelpCommand)
                self->OnHelp();
            else
                self->OnCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            return 0;
        case WM_ENTERIDLE:
            // Passes the idle notice on with this dialog's window as its source. It is posted, so
            // the modal loop does not wait for the owner to handle it.
            if (self->owner_) PostMessageW(self->owner_, WM_ENTERIDLE, wParam, reinterpret_cast<LPARAM>(window));
            return 0;
        case WM_NCDESTROY:
            // A dialog opened later may have taken over as the current one; closing this window
            // must not clear that entry.
            if (g_currentDialog == window) g_currentDialog = nullptr;
            self->window_ = nullptr;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return 0;
        // The handler's answer becomes the dialog procedure's result, so for most messages 0 asks
        // for the default handling.
        default: return self->OnMessage(window, message, wParam, lParam);
    }
}

LRESULT CAudConfigDialog::HelpFilter(int code, WPARAM wParam, LPARAM lParam) {
    // The hook contract requires negative codes to go on to the next hook unprocessed.
    if (code < 0) return CallNextHookEx(g_helpHook, code, wParam, lParam);
    const auto* m = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && m && m->message == WM_KEYDOWN && m->wParam == VK_F1 &&
        (GetKeyState(VK_CONTROL) & 0x8000) == 0 && (GetKeyState(VK_SHIFT) & 0x8000) == 0) {
        // The message may be addressed to a child control, so the request goes to the current
        // dialog instead. Posting it lets OnHelp run from normal dispatch after the filter has
        // returned; answering 1 consumes the key.
        if (g_currentDialog) PostMessageW(g_currentDialog, WM_COMMAND, kAudDialogHelpCommand, 0);
        return 1;
    }
    return 0;
}

void CAudConfigDialog::SetItemLong(int id, long value) {
    const std::u16string text = platform::text::formatW(u"%ld", value);
    SetDlgItemTextW(window_, id, text.c_str());
}

void CAudConfigDialog::SetItemInt(int id, int value) {
    const std::u16string text = platform::text::formatW(u"%d", value);
    SetDlgItemTextW(window_, id, text.c_str());
}

// Trailing white space is refused, so "12 " fails where " -12" passes. The number of digits is not
// limited: a text that passes need not fit an int.
bool CAudConfigDialog::IsIntegerText(const WCHAR* text) {
    if (!text) return false;
    while (*text && IsSpace(*text)) ++text;
    if (*text == 0) return false;
    if (*text == u'+' || *text == u'-') ++text;
    while (*text >= u'0' && *text <= u'9') ++text;
    return *text == 0;
}

// The buffer must be writable and stays cut up afterwards. ";One;Two" adds "One" and "Two"; a
// closing separator, as in ";One;", adds an empty item after "One".
void CAudConfigDialog::Fill(int id, WCHAR* list, UINT reset, UINT add) {
    SendDlgItemMessageW(window_, id, reset, 0, 0);
    if (!list || list[0] == 0) return;
    const WCHAR separator = list[0];
    WCHAR* part = list + 1;
    for (;;) {
        WCHAR* end = part;
        while (*end && *end != separator) ++end;
        // Must be read before the terminator is written, since afterwards every part looks like
        // the last one.
        const bool last = *end == 0;
        *end = 0;
        SendDlgItemMessageW(window_, id, add, 0, reinterpret_cast<LPARAM>(part));
        if (last) break;
        part = end + 1;
    }
}

void CAudConfigDialog::FillComboBox(int id, WCHAR* list) { Fill(id, list, CB_RESETCONTENT, CB_ADDSTRING); }

void CAudConfigDialog::FillListBox(int id, WCHAR* list) { Fill(id, list, LB_RESETCONTENT, LB_ADDSTRING); }

int CAudConfigDialog::GetCheckedRadio(int first, int last) const {
    // The buttons need consecutive ids in the order of their meaning: with first 100 and button
    // 102 checked the result is 2.
    for (int id = first; id <= last; ++id) {
        if (IsDlgButtonChecked(window_, id) & BST_CHECKED) return id - first;
    }
    return -1;
}

int CAudConfigDialog::RejectField(int id) {
    MessageBeep(static_cast<UINT>(-1));
    const HWND control = GetDlgItem(window_, id);
    // With TRUE the message takes a window handle rather than a direction. Unlike a bare SetFocus
    // it also keeps the dialog's default button in step with the focus.
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    SendMessageW(control, EM_SETSEL, 0, 32767);
    return 0;
}
