// Our own file dialog for callers that hook it: the standard controls in a dialog of our making,
// the caller's hook dialog below them, and the CDN_ notifications a hook expects.
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/detail/file_dialog.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/window.h"
#include "resources/templates.h"

using platform::ui::detail::fromQString;
using platform::ui::detail::toQString;

namespace {

// One row of the type combo box. WM_INITDIALOG adds the descriptions in vector order to an
// unsorted combo, so a row number is also the index into HookedDialog::types, and nFilterIndex is
// that number plus one.
struct FileType {
    std::u16string description;
    QStringList patterns;  // "*.wav", "*"
};

// The state of one running dialog. It lives on the stack of runHookedFileDialog for the length of
// the modal loop; `ofn` is the caller's record, which also receives the result.
struct HookedDialog {
    OPENFILENAMEW* ofn = nullptr;
    bool open = true;
    std::vector<FileType> types;
    QString folder;
    HWND outer = nullptr;
    HWND hook = nullptr;
    QStringList override;  // a wildcard typed into the name box replaces the type's patterns
    // Set after CDN_INITDONE, so that text put into the name box during the setup is not reported
    // as an edit.
    bool initialised = false;
    // The client size and the controls' places (client coordinates) once laid out, in the
    // dialog's child order: a resize moves and stretches them from there.
    SIZE baseClient{};
    std::vector<std::pair<HWND, RECT>> basePlaces;
};

// Finds the state again by window, since outerProc is handed the record just once, as the lParam
// of WM_INITDIALOG. The map does not own what it points to.
std::map<HWND, HookedDialog*>& dialogs() {
    static std::map<HWND, HookedDialog*> map;
    return map;
}

// Null before WM_INITDIALOG has registered the window and again after WM_DESTROY; outerProc leaves
// messages of those phases unhandled.
HookedDialog* stateOf(HWND outer) {
    auto it = dialogs().find(outer);
    return it == dialogs().end() ? nullptr : it->second;
}

// The filter is a run of zero-terminated strings in pairs, closed by an empty string:
// "Sounds\0*.wav;*.aif\0\0" gives one type "Sounds" with the patterns "*.wav" and "*.aif". A null
// filter gives no types, and fillList then shows every file.
std::vector<FileType> parseTypes(LPCWSTR filter) {
    std::vector<FileType> out;
    if (!filter) return out;
    const WCHAR* p = filter;
    while (*p) {
        FileType t;
        t.description = p;
        p += t.description.size() + 1;
        // A last description without a pattern string is dropped.
        if (!*p) break;
        const std::u16string patterns(p);
        p += patterns.size() + 1;
        for (const QString& one : toQString(patterns).split(u';', Qt::SkipEmptyParts)) t.patterns << one.trimmed();
        out.push_back(std::move(t));
    }
    return out;
}

std::u16string nameText(HWND outer) { return platform::ui::windowText(GetDlgItem(outer, edt1)); }

// The selected row, or -1 without a selection, as when the filter gave no types. Callers test for
// it before indexing `types` or setting nFilterIndex.
int currentType(HWND outer) {
    const LRESULT sel = SendDlgItemMessageW(outer, cmb1, CB_GETCURSEL, 0, 0);
    return sel == CB_ERR ? -1 : static_cast<int>(sel);
}

// The path a name stands for: as typed when absolute, else inside the current folder.
QString resolve(const HookedDialog& d, const std::u16string& name) {
    const QString typed = toQString(name);
    if (typed.startsWith(u'/')) return QDir::cleanPath(typed);
    // cleanPath also folds the dots: in the folder "/a/b" the name "../c.wav" gives "/a/c.wav".
    return QDir::cleanPath(d.folder + u'/' + typed);
}

// Rebuilds the list from the current folder: the parent entry unless at the root, then the
// subfolders, then the matching files. The trailing slash on folders is what listChosen tells them
// from files by, and the list box does not sort, so this order stays.
void fillList(HookedDialog& d) {
    const HWND list = GetDlgItem(d.outer, lst1);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    QDir dir(d.folder);
    std::vector<std::u16string> entries;
    if (!dir.isRoot()) entries.push_back(u"../");
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        entries.push_back(fromQString(sub) + u"/");
    // A typed wildcard wins over the selected type's patterns; with neither, "*" matches every
    // file.
    QStringList patterns = d.override;
    const int type = currentType(d.outer);
    if (patterns.isEmpty() && type >= 0 && type < static_cast<int>(d.types.size())) patterns = d.types[type].patterns;
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    // Set only after the subfolders were listed: QDir applies name filters to QDir::Dirs entries
    // as well, so "*.wav" would otherwise hide the folders.
    dir.setNameFilters(patterns);
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) entries.push_back(fromQString(file));
    for (const std::u16string& e : entries) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
    SetDlgItemTextW(d.outer, stc4, fromQString(d.folder).c_str());
}

// Sends a CDN_ notification to the hook dialog; its answer.
LRESULT notifyHook(HookedDialog& d, UINT code, LPWSTR file = nullptr) {
    // Without a hook window the answer is 0, which accept() takes as consent.
    if (!d.hook || !IsWindow(d.hook)) return 0;
    OFNOTIFYW n{};
    n.hdr.hwndFrom = d.hook;
    n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(d.hook));
    n.hdr.code = code;
    n.lpOFN = d.ofn;
    n.pszFile = file;
    return SendMessageW(d.hook, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// Stores the one-based index first, so the hook finds it in lpOFN when CDN_TYPECHANGE arrives. The
// typed wildcard must go before fillList, where it would hide the new type's patterns.
void typeChosen(HookedDialog& d) {
    const int type = currentType(d.outer);
    if (type >= 0) d.ofn->nFilterIndex = static_cast<DWORD>(type + 1);
    d.override.clear();
    fillList(d);
    notifyHook(d, CDN_TYPECHANGE);
}

// Copies text (with its terminator, cut to the buffer) and answers the size it needs.
LRESULT answerText(const std::u16string& text, WPARAM size, LPARAM buffer) {
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    if (out && size > 0) {
        // `size` counts characters and one is kept for the terminator: "music" into a buffer of 4
        // stores "mus" and the zero, and the answer is still 6. With a null buffer or a size of 0
        // nothing is written and only the needed size is answered.
        const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        std::copy_n(text.begin(), n, out);
        out[n] = 0;
    }
    return static_cast<LRESULT>(text.size() + 1);
}

bool hasWildcard(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

// The extension a name typed without one gets: the selected type's, when it names one, else the
// caller's default.
QString extensionFor(const HookedDialog& d) {
    // No default extension from the caller means that none is added, even if the selected type
    // names one.
    if (!d.ofn->lpstrDefExt) return QString();
    const int type = currentType(d.outer);
    if (type >= 0 && type < static_cast<int>(d.types.size()) && !d.types[type].patterns.isEmpty()) {
        const QString first = d.types[type].patterns.front();
        // "*.wav" gives "wav", while "*", "*.*" and "*.w?v" name no single extension and fall
        // through to the caller's default. Only the type's first pattern counts.
        if (first.startsWith(QStringLiteral("*.")) && !first.mid(2).contains(u'*') && !first.contains(u'?'))
            return first.mid(2);
    }
    return toQString(d.ofn->lpstrDefExt);
}

// Acts on the text of the name box, for the OK button and for a double click on a file. A wildcard
// refilters the list and a folder is entered, both leaving the dialog open; file names are
// checked, stored in the caller's record and offered to the hook before the dialog ends.
void accept(HookedDialog& d) {
    const std::u16string typed = nameText(d.outer);
    if (typed.empty()) return;
    if (hasWildcard(typed)) {
        // The typed text stays the filter through folder changes, until a type is chosen.
        d.override = QStringList{toQString(typed)};
        fillList(d);
        return;
    }
    // With several files allowed, names typed in quotes ("a.wav" "b.wav") are chosen together.
    if ((d.ofn->Flags & OFN_ALLOWMULTISELECT) && d.open && typed.size() > 1 && typed.front() == u'"' &&
        typed.find(u"\" \"") != std::u16string::npos) {
        std::vector<std::u16string> chosen;
        // Takes the text between each pair of quotes. In "a.wav" "b.wav" the first pair is at 0
        // and 6, which yields a.wav; the search goes on from 7 and finds the next opening quote at
        // 8. An unclosed quote ends the walk, and an empty pair adds nothing.
        for (std::size_t at = 0; (at = typed.find(u'"', at)) != std::u16string::npos;) {
            const std::size_t end = typed.find(u'"', at + 1);
            if (end == std::u16string::npos) break;
            if (end > at + 1) chosen.push_back(fromQString(resolve(d, typed.substr(at + 1, end - at - 1))));
            at = end + 1;
        }
        // The names are all checked before any is stored, so one missing file leaves the dialog
        // open and the caller's buffer as it was.
        for (const std::u16string& file : chosen) {
            if ((d.ofn->Flags & OFN_FILEMUSTEXIST) && !QFileInfo::exists(toQString(file))) {
                const std::u16string text = file + u"\nThe file does not exist.";
                MessageBoxW(d.outer, text.c_str(), d.ofn->lpstrTitle, MB_OK | MB_ICONEXCLAMATION);
                return;
            }
        }
        if (chosen.empty()) return;
        const int type = currentType(d.outer);
        if (type >= 0) d.ofn->nFilterIndex = static_cast<DWORD>(type + 1);
        // When the names cannot be stored the dialog ends as a cancel, and the hook gets no
        // CDN_FILEOK.
        if (!platform::ui::detail::storeChosenFiles(d.ofn, chosen)) {
            EndDialog(d.outer, IDCANCEL);
            return;
        }
        // Sent after storing, so the hook can read the chosen names through lpOFN; a nonzero
        // answer keeps the dialog open.
        if (notifyHook(d, CDN_FILEOK) != 0) return;
        EndDialog(d.outer, IDOK);
        return;
    }
    QString path = resolve(d, typed);
    // Tested before an extension is added, so that typing the folder name "sounds" enters it
    // instead of asking for "sounds.wav".
    if (QFileInfo(path).isDir()) {
        d.folder = path;
        SetDlgItemTextW(d.outer, edt1, u"");
        fillList(d);
        notifyHook(d, CDN_FOLDERCHANGE);
        return;
    }
    const QFileInfo info(path);
    // "take" with the type "*.wav" becomes "take.wav", while "take.aif" keeps its own suffix. This
    // comes before the checks below so that they look at the final name.
    if (info.suffix().isEmpty()) {
        const QString ext = extensionFor(d);
        if (!ext.isEmpty()) path += u'.' + ext;
    }
    const LPCWSTR caption = d.ofn->lpstrTitle;
    const QString parent = QFileInfo(path).absolutePath();
    if ((d.ofn->Flags & OFN_PATHMUSTEXIST) && !QDir(parent).exists()) {
        const std::u16string text = fromQString(parent) + u"\nThe folder does not exist.";
        MessageBoxW(d.outer, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (d.open && (d.ofn->Flags & OFN_FILEMUSTEXIST) && !QFileInfo::exists(path)) {
        const std::u16string text = fromQString(path) + u"\nThe file does not exist.";
        MessageBoxW(d.outer, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Saving only. Any answer but Yes returns to the dialog with the typed name still in place.
    if (!d.open && (d.ofn->Flags & OFN_OVERWRITEPROMPT) && QFileInfo::exists(path)) {
        const std::u16string text = fromQString(path) + u"\nThe file exists already. Replace it?";
        if (MessageBoxW(d.outer, text.c_str(), caption, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
    }
    const int type = currentType(d.outer);
    if (type >= 0) d.ofn->nFilterIndex = static_cast<DWORD>(type + 1);
    if (!platform::ui::detail::storeChosenFiles(d.ofn, {fromQString(path)})) {
        EndDialog(d.outer, IDCANCEL);
        return;
    }
    // The hook may refuse the name; the dialog then stays.
    if (notifyHook(d, CDN_FILEOK) != 0) return;
    EndDialog(d.outer, IDOK);
}

// `open` is true for a double click. A single click on a folder does nothing; on a file it only
// fills in the name, which a double click then accepts as the OK button would.
void listChosen(HookedDialog& d, bool open) {
    const HWND list = GetDlgItem(d.outer, lst1);
    const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR) return;
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0);
    // One more than the length, for the terminator. The max turns an error answer of -1 into a
    // length of 0, which leaves a buffer of one zero.
    std::u16string entry(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(entry.data()));
    // Cuts the terminator off, so that back() below sees the last character of the text and finds
    // a folder's slash.
    entry.resize(std::u16string(entry.c_str()).size());
    if (!entry.empty() && entry.back() == u'/') {
        if (!open) return;
        // The parent entry needs no case of its own: "/a/b" joined with "../" is cleaned to "/a",
        // and the trailing slash of a subfolder goes the same way.
        d.folder = QDir::cleanPath(d.folder + u'/' + toQString(entry));
        fillList(d);
        notifyHook(d, CDN_FOLDERCHANGE);
        return;
    }
    SetDlgItemTextW(d.outer, edt1, entry.c_str());
    // The name box is filled first, so a hook that answers with CDM_GETSPEC or CDM_GETFILEPATH
    // gets the new selection.
    notifyHook(d, CDN_SELCHANGE);
    if (open) accept(d);
}

// Puts the hook dialog under the Cancel button, at least as wide as the client area, then enlarges
// the outer dialog where the hook does not fit. It needs both windows to exist already.
void layOut(HookedDialog& d) {
    RECT outer{}, client{}, ok{};
    GetWindowRect(d.outer, &outer);
    GetClientRect(d.outer, &client);
    GetWindowRect(GetDlgItem(d.outer, IDCANCEL), &ok);
    POINT below{0, ok.bottom};
    ScreenToClient(d.outer, &below);
    RECT hook{};
    GetWindowRect(d.hook, &hook);
    const int hookHeight = hook.bottom - hook.top, hookWidth = hook.right - hook.left;
    SetWindowPos(d.hook, nullptr, 0, below.y + 4, std::max<int>(hookWidth, client.right), hookHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The missing height, with gaps of 4 above and 6 below the hook: with Cancel ending at 300, a
    // hook 80 high and a client height of 330, it is 300 + 4 + 80 + 6 - 330 = 60. The frame around
    // the client area keeps its size, so the same amount is added to the window's outer size.
    const int extra = std::max(0, below.y + 4 + hookHeight + 6 - static_cast<int>(client.bottom));
    const int wider = std::max(0, hookWidth - static_cast<int>(client.right));
    if (extra || wider)
        SetWindowPos(d.outer, nullptr, 0, 0, outer.right - outer.left + wider, outer.bottom - outer.top + extra,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Notes where everything lies once the dialog is laid out.
void keepBasePlaces(HookedDialog& d) {
    RECT client{};
    GetClientRect(d.outer, &client);
    d.baseClient = {client.right, client.bottom};
    d.basePlaces.clear();
    for (HWND child = GetWindow(d.outer, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(child, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        // GetWindowRect answers in screen coordinates; the noted places must be relative to the
        // client area, or moving the dialog would make them wrong.
        MapWindowPoints(nullptr, d.outer, corners, 2);
        d.basePlaces.emplace_back(child, RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y});
    }
}

// A resize grows the file list both ways; the name and type rows stretch and follow the bottom,
// the buttons keep to the bottom right corner, and the hook dialog spans the new width below.
// The hook dialog moves last: its own WM_SIZE lays its controls out against the standard ones
// (the name box's column), which must already be in their new places then.
void followSize(HookedDialog& d, int width, int height) {
    // Nothing is noted until keepBasePlaces has run, so sizes that arrive during creation or from
    // layOut's own enlargement move nothing.
    if (d.basePlaces.empty()) return;
    // Measured from the base size, not from the previous one, so repeated resizes do not add up
    // errors. From 560 x 400 to 600 x 380, dx is 40 and dy is -20.
    const int dx = width - d.baseClient.cx, dy = height - d.baseClient.cy;
    std::optional<RECT> hookPlace;
    for (const auto& [child, r] : d.basePlaces) {
        if (!IsWindow(child)) continue;
        if (child == d.hook) {
            hookPlace = RECT{r.left, r.top + dy, std::max<int>(r.right, width), r.bottom + dy};
            continue;
        }
        RECT to = r;
        const int id = GetDlgCtrlID(child);
        if (id == lst1) {
            to = {r.left, r.top, r.right + dx, r.bottom + dy};
        } else if (id == stc4) {
            to = {r.left, r.top, r.right + dx, r.bottom};
        } else if (id == edt1 || id == cmb1) {
            to = {r.left, r.top + dy, r.right + dx, r.bottom + dy};
        } else if (id == IDOK || id == IDCANCEL || id == pshHelp) {
            to = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
        } else {
            // The two labels beside the name and type boxes follow their rows down but keep their
            // width.
            to = {r.left, r.top + dy, r.right, r.bottom + dy};
        }
        SetWindowPos(child, nullptr, to.left, to.top, to.right - to.left, to.bottom - to.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (hookPlace)
        SetWindowPos(d.hook, nullptr, hookPlace->left, hookPlace->top, hookPlace->right - hookPlace->left,
                     hookPlace->bottom - hookPlace->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns TRUE for a message it handled. State exists only from WM_INITDIALOG to WM_DESTROY; the
// messages between are passed on to the functions above.
LONG_PTR outerProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* d = reinterpret_cast<HookedDialog*>(lParam);
        d->outer = dialog;
        // Registered before the controls are filled, so that messages these send back to the
        // dialog find their state.
        dialogs()[dialog] = d;
        for (const FileType& t : d->types)
            SendDlgItemMessageW(dialog, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.description.c_str()));
        // An index of 0 selects the first type, and one past the end the last: 9 with three types
        // gives row min(9, 3) - 1 = 2.
        const DWORD index = d->ofn->nFilterIndex ? d->ofn->nFilterIndex : 1;
        if (!d->types.empty())
            SendDlgItemMessageW(dialog, cmb1, CB_SETCURSEL, std::min<std::size_t>(index, d->types.size()) - 1, 0);
        // Only the part after the last slash goes into the name box: "/music/a.wav" shows as
        // "a.wav".
        const std::u16string initial(d->ofn->lpstrFile);
        const std::size_t slash = initial.rfind(u'/');
        SetDlgItemTextW(dialog, edt1, (slash == std::u16string::npos ? initial : initial.substr(slash + 1)).c_str());
        // Runs after the type has been selected, because it reads the patterns through the combo's
        // selection.
        fillList(*d);
        // The hook dialog: the caller's template, else an empty one, with the record as its data.
        auto hookProc = reinterpret_cast<LPOFNHOOKPROC>(d->ofn->lpfnHook);
        if ((d->ofn->Flags & OFN_ENABLETEMPLATE) && d->ofn->lpTemplateName) {
            d->hook = CreateDialogParamW(nullptr, d->ofn->lpTemplateName, dialog, hookProc,
                                         reinterpret_cast<LPARAM>(d->ofn));
        } else {
            resources::DialogTemplate empty;
            // DS_CONTROL makes the child dialog's controls part of the outer dialog's keyboard
            // navigation.
            empty.style = WS_CHILD | WS_VISIBLE | DS_CONTROL;
            d->hook = CreateDialogIndirectParamW(nullptr, &empty, dialog, hookProc, reinterpret_cast<LPARAM>(d->ofn));
        }
        // A hook dialog that cannot be made fails the whole call: the -1 is not IDOK, so
        // runHookedFileDialog returns FALSE.
        if (!d->hook) {
            platform::ui::detail::setCommonDialogError(CDERR_INITIALIZATION);
            EndDialog(dialog, -1);
            return TRUE;
        }
        ShowWindow(d->hook, SW_SHOW);
        layOut(*d);
        keepBasePlaces(*d);
        // Sent once the layout is done and its places are noted, so the hook finds the standard
        // controls where they will stand.
        notifyHook(*d, CDN_INITDONE);
        d->initialised = true;
        return TRUE;
    }
    HookedDialog* d = stateOf(dialog);
    if (!d) return FALSE;
    switch (msg) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK && code == BN_CLICKED) {
            accept(*d);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        if (id == pshHelp && code == BN_CLICKED) {
            notifyHook(*d, CDN_HELP);
            return TRUE;
        }
        if (id == cmb1 && (code == CBN_SELCHANGE || code == CBN_SELENDOK)) {
            typeChosen(*d);
            return TRUE;
        }
        if (id == lst1 && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            listChosen(*d, code == LBN_DBLCLK);
            return TRUE;
        }
        if (id == edt1 && code == EN_CHANGE && d->initialised) {
            // An edit of the name box is announced as the end of an edit in the combo box cmb13,
            // the control that hooks know from Explorer-style dialogs. It goes to the outer dialog
            // itself, where this procedure has no case for it, so it reaches code that has
            // subclassed that window.
            NMHDR edited{GetDlgItem(dialog, edt1), static_cast<UINT_PTR>(cmb13), CBEN_ENDEDITW};
            SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(cmb13), reinterpret_cast<LPARAM>(&edited));
            return TRUE;
        }
        return FALSE;
    }
    // The CDM_ requests carry the buffer size in wParam and the buffer in lParam. A dialog
    // procedure's return value only says whether it handled the message, so the length answered
    // goes through DWLP_MSGRESULT.
    case CDM_GETSPEC:
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answerText(nameText(dialog), wParam, lParam));
        return TRUE;
    // Resolves the name as it is typed at this moment; the extension that accept() may add is not
    // included.
    case CDM_GETFILEPATH:
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT,
                          answerText(fromQString(resolve(*d, nameText(dialog))), wParam, lParam));
        return TRUE;
    case CDM_GETFOLDERPATH:
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answerText(fromQString(d->folder), wParam, lParam));
        return TRUE;
    case WM_SIZE:
        followSize(*d, LOWORD(lParam), HIWORD(lParam));
        return FALSE;
    case WM_DESTROY:
        dialogs().erase(dialog);
        return FALSE;
    default:
        return FALSE;
    }
}

// Builds the standard part of the dialog in dialog units; layOut makes room for the hook
// afterwards. The order of the add calls is the tab order, and the ids are the ones followSize and
// outerProc go by.
resources::DialogTemplate outerTemplate(const OPENFILENAMEW* ofn, bool open) {
    resources::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT |
              ((ofn->Flags & OFN_ENABLESIZING) ? WS_THICKFRAME : 0);
    t.cx = 280;
    t.cy = 176;
    t.caption = ofn->lpstrTitle ? std::u16string(ofn->lpstrTitle) : std::u16string(open ? u"Open" : u"Save As");
    t.pointSize = 8;
    auto add = [&t](int id, const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int cx, int cy,
                    DWORD exStyle = 0) {
        resources::DialogItem item;
        item.id = id;
        item.className = cls;
        item.text = text;
        item.style = WS_CHILD | WS_VISIBLE | style;
        item.exStyle = exStyle;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        t.items.push_back(std::move(item));
    };
    add(stc4, u"STATIC", u"", SS_LEFT, 6, 6, 268, 10);
    add(lst1, u"LISTBOX", u"", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 18, 268, 100);
    // A static label passes its mnemonic on to the next control, so each label must come directly
    // before its box.
    add(stc3, u"STATIC", u"File &name:", SS_LEFT, 6, 126, 52, 10);
    add(edt1, u"EDIT", u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 124, 150, 12);
    add(stc2, u"STATIC", u"Files of &type:", SS_LEFT, 6, 144, 52, 10);
    add(cmb1, u"COMBOBOX", u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 142, 150, 100);
    add(IDOK, u"BUTTON", open ? u"&Open" : u"&Save", BS_DEFPUSHBUTTON | WS_TABSTOP, 218, 123, 56, 14);
    add(IDCANCEL, u"BUTTON", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 218, 141, 56, 14);
    if (ofn->Flags & OFN_SHOWHELP) add(pshHelp, u"BUTTON", u"&Help", BS_PUSHBUTTON | WS_TABSTOP, 218, 159, 56, 14);
    return t;
}

}  // namespace

BOOL platform::ui::detail::runHookedFileDialog(OPENFILENAMEW* ofn, bool open) {
    setCommonDialogError(0);
    // The buffer is required on the way in as well: it supplies the initial name and later
    // receives the result.
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        setCommonDialogError(CDERR_INITIALIZATION);
        return FALSE;
    }
    HookedDialog d;
    d.ofn = ofn;
    d.open = open;
    d.types = parseTypes(ofn->lpstrFilter);
    const QString initialName = toQString(std::u16string(ofn->lpstrFile));
    // The starting folder is the caller's initial directory, else the folder part of the initial
    // name, else the current directory.
    d.folder = ofn->lpstrInitialDir && ofn->lpstrInitialDir[0] ? toQString(ofn->lpstrInitialDir) : QString();
    if (d.folder.isEmpty() && initialName.contains(u'/')) d.folder = QFileInfo(initialName).absolutePath();
    if (d.folder.isEmpty()) d.folder = QDir::currentPath();
    // Kept absolute and clean, since resolve() and listChosen join names straight onto it.
    d.folder = QDir::cleanPath(QDir(d.folder).absolutePath());
    const resources::DialogTemplate t = outerTemplate(ofn, open);
    const LONG_PTR result =
        DialogBoxIndirectParamW(nullptr, &t, ofn->hwndOwner, &outerProc, reinterpret_cast<LPARAM>(&d));
    // Usually WM_DESTROY has removed the entry already; erasing again does no harm and leaves no
    // pointer to `d` behind when it goes out of scope.
    dialogs().erase(d.outer);
    return result == IDOK ? TRUE : FALSE;
}
