#include "platform/ui/dialog.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/system/text.h"
#include "platform/ui/detail/modal_dialog_box.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/module_dialogs.h"
#include "platform/ui/window_hooks.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/templates.h"

namespace platform::ui::detail {
namespace {

struct DialogRec {
    DLGPROC proc = nullptr;
    SIZE base{0, 0};
    LONG_PTR result = 0;
    bool ended = false;
    bool modal = false;
    bool looping = false;  // inside its modal loop
    int defId = 0;
    HWND lastFocus = nullptr;
    HFONT font = nullptr;  // the template's font, owned
};

std::map<HWND, std::shared_ptr<DialogRec>>& dialogs() {
    static auto* m = new std::map<HWND, std::shared_ptr<DialogRec>>;
    return *m;
}

std::shared_ptr<DialogRec> dialogOf(HWND hwnd) {
    auto it = dialogs().find(hwnd);
    return it == dialogs().end() ? nullptr : it->second;
}

thread_local std::shared_ptr<DialogRec> pendingDialog;

int mulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    const long long q = (std::llabs(p) * 2 + c) / (2LL * c);  // rounded half away from zero
    return static_cast<int>(p < 0 ? -q : q);
}

LRESULT dlgCode(HWND hwnd, MSG* msg) {
    return hwnd ? SendMessageW(hwnd, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)) : 0;
}

bool usable(HWND hwnd) { return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd); }

// The dialog's children in tab order.
std::vector<HWND> childrenOf(HWND dialog) {
    std::vector<HWND> out;
    for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
    return out;
}

// The control a dialog's own focus moves to: the given one, with an edit's text selected.
void focusControl(HWND dialog, HWND control) {
    if (!control) return;
    if (dlgCode(control, nullptr) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
    SetFocus(control);
    if (auto d = dialogOf(dialog)) d->lastFocus = control;
}

HWND defaultButton(HWND dialog) {
    const LRESULT r = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<std::uintptr_t>(r)) != DC_HASDEFID) return nullptr;
    return GetDlgItem(dialog, LOWORD(static_cast<std::uintptr_t>(r)));
}

void pressButton(HWND dialog, int id, HWND control) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// Defaults of the dialog class, after the dialog procedure has declined a message.
LRESULT dialogDefaults(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto d = dialogOf(hwnd);
    switch (msg) {
        case WM_CLOSE:
            pressButton(hwnd, IDCANCEL, GetDlgItem(hwnd, IDCANCEL));
            return 0;
        case DM_GETDEFID: {
            int id = d ? d->defId : 0;
            if (!id) {
                for (HWND h : childrenOf(hwnd)) {
                    if (dlgCode(h, nullptr) & DLGC_DEFPUSHBUTTON) {
                        id = GetDlgCtrlID(h);
                        break;
                    }
                }
            }
            return id ? static_cast<LRESULT>(MAKELPARAM(id, DC_HASDEFID)) : 0;
        }
        case DM_SETDEFID: {
            if (!d) return FALSE;
            const HWND old = defaultButton(hwnd);
            const HWND next = GetDlgItem(hwnd, static_cast<int>(wParam));
            if (old && old != next && (dlgCode(old, nullptr) & DLGC_DEFPUSHBUTTON)) SendMessageW(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            if (next && (dlgCode(next, nullptr) & DLGC_UNDEFPUSHBUTTON)) SendMessageW(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            d->defId = static_cast<int>(wParam);
            return TRUE;
        }
        case WM_NEXTDLGCTL: {
            HWND to;
            if (LOWORD(static_cast<std::uintptr_t>(lParam))) to = reinterpret_cast<HWND>(wParam);
            else to = GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
            focusControl(hwnd, to);
            return 0;
        }
        case WM_SETFOCUS: {
            HWND to = (d && IsChild(hwnd, d->lastFocus) && usable(d->lastFocus)) ? d->lastFocus : GetNextDlgTabItem(hwnd, nullptr, FALSE);
            if (to) focusControl(hwnd, to);
            return 0;
        }
        case WM_ERASEBKGND: return eraseWithCtlColor(hwnd, wParam, WM_CTLCOLORDLG);
        case WM_NCDESTROY:
            if (d && d->font) DeleteObject(d->font);
            dialogs().erase(hwnd);
            forgetDialogFont(hwnd);
            break;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Messages whose dialog-procedure result is the message's own result.
bool returnsDirectly(UINT msg) {
    return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC);
}

}  // namespace

LRESULT dialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE && pendingDialog) {
        dialogs()[hwnd] = pendingDialog;
        pendingDialog.reset();
    }
    return DefDlgProcW(hwnd, msg, wParam, lParam);
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto d = dialogOf(dialog);
    if (d && d->proc) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        const LONG_PTR handled = d->proc(dialog, msg, wParam, lParam);
        if (handled) return returnsDirectly(msg) ? handled : GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
        if (!IsWindow(dialog)) return 0;
    }
    return dialogDefaults(dialog, msg, wParam, lParam);
}

SIZE platform::ui::fontBaseUnits(const char16_t* faceName, int pointSize) {
    QFont font = QApplication::font();
    if (faceName && faceName[0]) font.setFamily(QString::fromUtf16(faceName));
    if (pointSize > 0) font.setPointSize(pointSize);
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return SIZE{(width / 26 + 1) / 2, fm.height()};
}

DLGPROC platform::ui::replaceDialogProc(HWND dialog, DLGPROC proc) {
    auto d = dialogOf(dialog);
    if (!d) return nullptr;
    const DLGPROC old = d->proc;
    d->proc = proc;
    return old;
}

SIZE platform::ui::dialogBaseUnits(HWND dialog) {
    auto d = dialogOf(dialog);
    return d ? d->base : SIZE{0, 0};
}

LONG GetDialogBaseUnits() {
    const SIZE s = platform::ui::fontBaseUnits(nullptr, 0);
    return static_cast<LONG>(MAKELPARAM(s.cx, s.cy));
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    auto d = dialogOf(dialog);
    if (!d || !rect) return FALSE;
    rect->left = mulDiv(rect->left, d->base.cx, 4);
    rect->right = mulDiv(rect->right, d->base.cx, 4);
    rect->top = mulDiv(rect->top, d->base.cy, 8);
    rect->bottom = mulDiv(rect->bottom, d->base.cy, 8);
    return TRUE;
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const resources::DialogTemplate* t, HWND parent, DLGPROC proc,
                                LPARAM param) {
    if (!t) return nullptr;
    auto rec = std::make_shared<DialogRec>();
    rec->proc = proc;
    rec->base = platform::ui::fontBaseUnits(t->faceName.c_str(), t->pointSize);
    QFont font = QApplication::font();
    if (!t->faceName.empty()) font.setFamily(toQString(t->faceName));
    font.setPointSize(t->pointSize);

    auto map = [&](int x, int y, int cx, int cy) {
        return RECT{mulDiv(x, rec->base.cx, 4), mulDiv(y, rec->base.cy, 8), mulDiv(x + cx, rec->base.cx, 4),
                    mulDiv(y + cy, rec->base.cy, 8)};
    };
    const bool child = (t->style & WS_CHILD) != 0;
    RECT r = map(t->x, t->y, t->cx, t->cy);
    if (!child && parent) {
        POINT o{0, 0};
        ClientToScreen(GetAncestor(parent, GA_ROOT), &o);
        r = RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
    }
    const LONG width = r.right - r.left;
    const LONG height = r.bottom - r.top;
    pendingDialog = rec;
    HWND dlg = CreateWindowExW(t->exStyle, u"#32770", t->caption.c_str(), t->style & ~WS_VISIBLE, r.left, r.top,
                               width, height, parent, nullptr, instance, nullptr);
    pendingDialog.reset();
    if (!dlg) return nullptr;
    // The template gives the client size.
    RECT client;
    GetClientRect(dlg, &client);
    if (client.right != width || client.bottom != height) {
        SetWindowPos(dlg, nullptr, 0, 0, width + (width - client.right), height + (height - client.bottom),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if ((t->style & DS_CENTER) && !child) {
        RECT area{0, 0, 0, 0};
        if (parent) GetWindowRect(GetAncestor(parent, GA_ROOT), &area);
        else SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        RECT wr;
        GetWindowRect(dlg, &wr);
        SetWindowPos(dlg, nullptr, area.left + ((area.right - area.left) - (wr.right - wr.left)) / 2,
                     area.top + ((area.bottom - area.top) - (wr.bottom - wr.top)) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    setDialogFont(dlg, font);
    // The controls get the template's font as a font object too (WM_SETFONT), for their owners'
    // drawing and GetWindowFont.
    rec->font = CreateFontW(-mulDiv(t->pointSize, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                            t->faceName.empty() ? nullptr : t->faceName.c_str());
    SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(rec->font), FALSE);
    for (const resources::DialogItem& item : t->items) {
        const RECT ir = map(item.x, item.y, item.cx, item.cy);
        HWND c = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className.c_str(), item.text.c_str(),
                                 item.style | WS_CHILD, ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, dlg,
                                 reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)), instance, nullptr);
        if (!c) {
            DestroyWindow(dlg);
            return nullptr;
        }
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(rec->font), FALSE);
    }
    const HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg)) {
        focusControl(dlg, GetNextDlgTabItem(dlg, nullptr, FALSE));
    }
    if (!IsWindow(dlg)) return nullptr;
    if ((t->style & WS_VISIBLE) && !rec->ended) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id == 0 || id >= 0x10000) return nullptr;
    // A module's own template first, then the resource module's.
    const resources::DialogTemplate* t = platform::ui::FindModuleDialog(instance, static_cast<std::uint32_t>(id));
    if (!t) t = resources::findDialog(static_cast<std::uint32_t>(id));
    return CreateDialogIndirectParamW(instance, t, parent, proc, param);
}

namespace {

LONG_PTR runDialogBox(HINSTANCE instance, const resources::DialogTemplate* t, HWND parent, DLGPROC proc, LPARAM param,
                      const std::function<bool(HWND, MSG&)>& preTranslate) {
    const HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    HWND dlg = CreateDialogIndirectParamW(instance, t, owner, proc, param);
    if (!dlg) return -1;
    auto rec = dialogOf(dlg);
    rec->modal = true;
    const bool reenable = owner && IsWindowEnabled(owner);
    if (reenable) EnableWindow(owner, FALSE);
    if (!rec->ended) ShowWindow(dlg, SW_SHOWNORMAL);
    // The owner hears WM_ENTERIDLE whenever the loop has nothing to do, unless the dialog asks
    // for quiet.
    platform::ui::ModalLoop loop;
    if (!(styleOf(dlg) & DS_NOIDLEMSG)) loop.idleOwner = owner;
    loop.idleReason = MSGF_DIALOGBOX;
    loop.idleWindow = reinterpret_cast<LPARAM>(dlg);
    rec->looping = true;
    platform::ui::runModalLoop(
        loop, [&] { return rec->ended || !IsWindow(dlg); },
        [dlg, &preTranslate](MSG& m) {
            // The thread's message filters see the message first (a help key, say).
            if (CallMsgFilterW(&m, MSGF_DIALOGBOX)) return true;
            if (preTranslate && (m.hwnd == dlg || IsChild(dlg, m.hwnd)) && preTranslate(dlg, m)) return true;
            return IsDialogMessageW(dlg, &m) != FALSE;
        });
    rec->looping = false;
    if (reenable) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    if (IsWindow(dlg)) DestroyWindow(dlg);
    return rec->ended ? rec->result : -1;
}

}  // namespace

bool platform::ui::isInModalLoop(HWND window) {
    const auto d = window ? dialogOf(window) : nullptr;
    return d && d->looping;
}

LONG_PTR DialogBoxIndirectParamW(HINSTANCE instance, const resources::DialogTemplate* t, HWND parent, DLGPROC proc,
                                 LPARAM param) {
    return runDialogBox(instance, t, parent, proc, param, {});
}

LONG_PTR platform::ui::detail::dialogBoxWithPreTranslate(const resources::DialogTemplate* t, HWND parent, DLGPROC proc,
                                                 LPARAM param, const std::function<bool(HWND, MSG&)>& preTranslate) {
    return runDialogBox(nullptr, t, parent, proc, param, preTranslate);
}

LONG_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id == 0 || id >= 0x10000) return -1;
    return DialogBoxIndirectParamW(instance, resources::findDialog(static_cast<std::uint32_t>(id)), parent, proc, param);
}

BOOL EndDialog(HWND dialog, LONG_PTR result) {
    auto d = dialogOf(dialog);
    if (!d) return FALSE;
    d->result = result;
    d->ended = true;
    if (!d->modal) ShowWindow(dialog, SW_HIDE);
    PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the modal loop
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    const std::vector<HWND> kids = childrenOf(dialog);
    if (kids.empty()) return nullptr;
    const auto n = static_cast<std::ptrdiff_t>(kids.size());
    std::ptrdiff_t at = -1;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (kids[static_cast<std::size_t>(i)] == control) at = i;
    }
    if (at < 0) at = previous ? 0 : n - 1;  // so that the first step lands on the first (or last) child
    for (std::ptrdiff_t k = 1; k <= n; ++k) {
        const std::ptrdiff_t i = ((at + (previous ? -k : k)) % n + n) % n;
        const HWND h = kids[static_cast<std::size_t>(i)];
        if ((styleOf(h) & WS_TABSTOP) && usable(h)) return h;
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    const std::vector<HWND> kids = childrenOf(dialog);
    std::ptrdiff_t at = -1;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (kids[i] == control) at = static_cast<std::ptrdiff_t>(i);
    }
    if (at < 0) return kids.empty() ? nullptr : kids.front();
    // The group runs from the nearest WS_GROUP at or before the control to the next WS_GROUP.
    std::ptrdiff_t first = at;
    while (first > 0 && !(styleOf(kids[static_cast<std::size_t>(first)]) & WS_GROUP)) --first;
    std::ptrdiff_t end = at + 1;
    while (end < static_cast<std::ptrdiff_t>(kids.size()) && !(styleOf(kids[static_cast<std::size_t>(end)]) & WS_GROUP)) ++end;
    const std::ptrdiff_t n = end - first;
    for (std::ptrdiff_t k = 1; k < n; ++k) {
        const std::ptrdiff_t i = first + (((at - first) + (previous ? -k : k)) % n + n) % n;
        const HWND h = kids[static_cast<std::size_t>(i)];
        if (usable(h)) return h;
    }
    return control;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    const HWND focus = msg->hwnd;
    if (msg->message == WM_KEYDOWN) {
        const LRESULT code = dlgCode(focus, msg);
        const auto vk = static_cast<int>(msg->wParam);
        if (!(code & DLGC_WANTALLKEYS)) {
            switch (vk) {
                case VK_TAB:
                    if (code & DLGC_WANTTAB) break;
                    focusControl(dialog, GetNextDlgTabItem(dialog, focus, (GetKeyState(VK_SHIFT) & 0x8000) != 0));
                    return TRUE;
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN: {
                    if (code & DLGC_WANTARROWS) break;
                    const HWND next = GetNextDlgGroupItem(dialog, focus, vk == VK_LEFT || vk == VK_UP);
                    if (next && next != focus) {
                        SetFocus(next);
                        if (auto d = dialogOf(dialog)) d->lastFocus = next;
                        // Arriving on an automatic radio button checks it.
                        if ((dlgCode(next, nullptr) & DLGC_RADIOBUTTON) &&
                            (styleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
                            SendMessageW(next, BM_CLICK, 0, 0);
                        }
                    }
                    return TRUE;
                }
                case VK_RETURN: {
                    HWND button = nullptr;
                    if (dlgCode(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) button = focus;
                    if (button && IsWindowEnabled(button)) {
                        pressButton(dialog, GetDlgCtrlID(button), button);
                        return TRUE;
                    }
                    const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
                    int id = IDOK;
                    if (HIWORD(static_cast<std::uintptr_t>(def)) == DC_HASDEFID) id = LOWORD(static_cast<std::uintptr_t>(def));
                    const HWND target = GetDlgItem(dialog, id);
                    if (!target || IsWindowEnabled(target)) pressButton(dialog, id, target);
                    return TRUE;
                }
                case VK_ESCAPE: {
                    const HWND cancel = GetDlgItem(dialog, IDCANCEL);
                    if (!cancel || IsWindowEnabled(cancel)) pressButton(dialog, IDCANCEL, cancel);
                    return TRUE;
                }
                default: break;
            }
        }
    } else if (msg->message == WM_CHAR) {
        const auto c = static_cast<char16_t>(msg->wParam);
        if ((c == u'\t' || c == u'\r' || c == 0x1B) && !(dlgCode(focus, msg) & (DLGC_WANTALLKEYS | DLGC_WANTTAB))) {
            return TRUE;
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

HWND SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND h = GetDlgItem(dialog, id);
    if (h) SetWindowTextW(h, text);
    return h;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) {
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(h, buffer, maxCount));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    const std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    const std::u16string w(s.begin(), s.end());
    return SetDlgItemTextW(dialog, id, w.c_str()) ? TRUE : FALSE;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND h = GetDlgItem(dialog, id);
    if (!h) return 0;
    std::u16string text = platform::ui::windowText(h);
    std::size_t i = text.find_first_not_of(u' ');
    if (i == std::u16string::npos) return 0;
    bool negative = false;
    if (isSigned && text[i] == u'-') {
        negative = true;
        ++i;
    }
    long long v = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        v = v * 10 + (text[i] - u'0');
        if (v > 0xFFFFFFFFLL) return 0;
    }
    if (digits == 0 || text.find_first_not_of(u' ', i) != std::u16string::npos) return 0;
    if (negative) v = -v;
    if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : v > 0xFFFFFFFFLL) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND h = GetDlgItem(dialog, id);
    return h ? SendMessageW(h, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) return FALSE;
    SendMessageW(h, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id) CheckDlgButton(dialog, id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}
