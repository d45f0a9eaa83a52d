/*
 * Shows open, save and folder dialogs through QFileDialog and reports the result in the Windows
 * record layout. GetOpenFileNameW and GetSaveFileNameW send a record with an active hook to
 * runHookedFileDialog and others to runFileDialog, which ends in storeChosenFiles to fill the
 * caller's buffer. CFileDialog owns such a record and its buffers, runs it in DoModal and
 * afterwards reads paths out of the same buffer. While a dialog is attached, its getters ask that
 * dialog first.
 */
#include "platform/ui/common_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include <algorithm>

#include "platform/ui/detail/file_dialog.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/qt/modal_dialog.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

using platform::ui::detail::fromQString;
using platform::ui::detail::toQString;

namespace {

// Kept per thread and cleared when runFileDialog starts, so 0 after a FALSE result means the user
// cancelled, while a nonzero code means a failure.
thread_local DWORD lastDialogError = 0;

// A Qt dialog made on the heap, deleted when the scope ends unless Qt deleted it first (with its
// parent, destroyed by a message the modal loop dispatched).
template <typename T>
struct OwnedDialog {
    QPointer<T> d;
    explicit OwnedDialog(T* dialog) : d(dialog) {}
    ~OwnedDialog() { delete d.data(); }
    OwnedDialog(const OwnedDialog&) = delete;
    OwnedDialog& operator=(const OwnedDialog&) = delete;
    T* operator->() const { return d.data(); }
    explicit operator bool() const { return !d.isNull(); }
};

// The parent is the top-level window around the owner, the same one the callers disable, so a
// control can be passed as owner.
QWidget* ownerWidget(HWND owner) {
    const HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    return root ? platform::ui::qt::widgetOf(root) : nullptr;
}

// Description and pattern pairs of a double-null-terminated filter, as Qt name filters.
QStringList nameFilters(LPCWSTR filter) {
    QStringList out;
    if (!filter) return out;
    const WCHAR* p = filter;
    // An empty description ends the list, so the filter must close with two zeros.
    // "Songs\0*.qzp;*.mid\0\0" gives the single entry "Songs (*.qzp *.mid)", as Qt separates
    // patterns by spaces. A description without a pattern is dropped.
    while (*p) {
        const std::u16string description(p);
        p += description.size() + 1;
        if (!*p) break;
        const std::u16string patterns(p);
        p += patterns.size() + 1;
        QString qtPatterns = toQString(patterns);
        qtPatterns.replace(u';', u' ');
        out << toQString(description) + QStringLiteral(" (") + qtPatterns + QStringLiteral(")");
    }
    return out;
}

// Runs the dialog; false when cancelled.
BOOL runFileDialog(OPENFILENAMEW* ofn, bool open) {
    lastDialogError = 0;
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        lastDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    const QString initialName = toQString(std::u16string(ofn->lpstrFile));
    QString folder = ofn->lpstrInitialDir ? toQString(ofn->lpstrInitialDir) : QString();
    // The folder of the initial name is used only when the caller gave no initial folder; a bare
    // name leaves the choice of folder to Qt.
    if (folder.isEmpty() && initialName.contains(u'/')) folder = QFileInfo(initialName).absolutePath();
    OwnedDialog<QFileDialog> dlg(
        new QFileDialog(ownerWidget(ofn->hwndOwner), ofn->lpstrTitle ? toQString(ofn->lpstrTitle) : QString(), folder));
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (open) {
        // Multiple selection is tested first and wins over OFN_FILEMUSTEXIST. With neither flag
        // the user may type a name that does not exist yet.
        dlg->setFileMode((ofn->Flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                        : (ofn->Flags & OFN_FILEMUSTEXIST)  ? QFileDialog::ExistingFile
                                                            : QFileDialog::AnyFile);
    } else {
        dlg->setFileMode(QFileDialog::AnyFile);
        if (!(ofn->Flags & OFN_OVERWRITEPROMPT)) dlg->setOption(QFileDialog::DontConfirmOverwrite);
    }
    const QStringList filters = nameFilters(ofn->lpstrFilter);
    if (!filters.isEmpty()) {
        dlg->setNameFilters(filters);
        // The record counts filters from 1 and 0 is taken as 1, so 2 selects filters[1]. An index
        // past the end leaves Qt's own selection.
        const DWORD index = ofn->nFilterIndex ? ofn->nFilterIndex : 1;
        if (index <= static_cast<DWORD>(filters.size())) dlg->selectNameFilter(filters[static_cast<qsizetype>(index - 1)]);
    }
    if (ofn->lpstrDefExt && ofn->lpstrDefExt[0]) dlg->setDefaultSuffix(toQString(ofn->lpstrDefExt));
    if (!initialName.isEmpty()) dlg->selectFile(QFileInfo(initialName).fileName());

    const HWND root = ofn->hwndOwner ? GetAncestor(ofn->hwndOwner, GA_ROOT) : nullptr;
    const bool reenable = root && IsWindowEnabled(root);
    if (reenable) EnableWindow(root, FALSE);
    QStringList chosen;
    // The same dialog is shown again until it gives an acceptable choice, keeping what the user
    // had set. The loop ends with `chosen` empty on a cancel or when the dialog was destroyed
    // while it ran, which is why `dlg` is tested before it is used.
    for (;;) {
        if (platform::ui::qt::runModalDialog(dlg.d, root) != QDialog::Accepted || !dlg) break;
        chosen = dlg->selectedFiles();
        if (chosen.isEmpty()) continue;
        // A folder that does not exist is refused with a message, and the dialog stays.
        const QString parent = QFileInfo(chosen.front()).absolutePath();
        if ((ofn->Flags & OFN_PATHMUSTEXIST) && !QDir(parent).exists()) {
            const std::u16string text = fromQString(parent) + u"\nThe folder does not exist.";
            MessageBoxW(ofn->hwndOwner, text.c_str(), ofn->lpstrTitle, MB_OK | MB_ICONEXCLAMATION);
            // Without this, cancelling after the refusal would return the refused files as the
            // result.
            chosen.clear();
            continue;
        }
        break;
    }
    if (reenable && IsWindow(root)) EnableWindow(root, TRUE);
    if (chosen.isEmpty()) return FALSE;

    std::vector<std::u16string> names;
    for (const QString& f : chosen) names.push_back(fromQString(f));
    if (!platform::ui::detail::storeChosenFiles(ofn, names)) return FALSE;
    if (!filters.isEmpty() && dlg) {
        // The chosen filter goes back in the record's 1-based form, and only after the files were
        // stored; a buffer that was too small leaves nFilterIndex alone.
        const qsizetype index = filters.indexOf(dlg->selectedNameFilter());
        if (index >= 0) ofn->nFilterIndex = static_cast<DWORD>(index + 1);
    }
    return TRUE;
}

}  // namespace

// Writes one file as its full path, several as the folder followed by bare names, each closed by a
// zero and the list by one more. "/a/x.mid" and "/a/y.mid" become "/a\0x.mid\0y.mid\0\0", 16
// characters in all. `chosen` must not be empty, and its files must share the first one's folder,
// because only that folder is written.
BOOL platform::ui::detail::storeChosenFiles(OPENFILENAMEW* ofn, const std::vector<std::u16string>& chosen) {
    const std::u16string& first = chosen.front();
    std::u16string out;
    if (chosen.size() == 1) {
        out = first;
    } else {
        const std::size_t folderEnd = first.rfind(u'/');
        // For files directly under the root the slash itself is the folder, so it is kept instead
        // of leaving an empty string.
        out = folderEnd == std::u16string::npos ? std::u16string() : first.substr(0, folderEnd == 0 ? 1 : folderEnd);
        out.push_back(0);
        for (const std::u16string& f : chosen) {
            const std::size_t slash = f.rfind(u'/');
            out += slash == std::u16string::npos ? f : f.substr(slash + 1);
            out.push_back(0);
        }
    }
    // The extra character is the final zero. On failure the needed length is left in the first two
    // characters, low half first: 70000 (0x11170) is stored as 0x1170 and 1. The offsets and the
    // title are not touched then.
    if (out.size() + 1 > ofn->nMaxFile) {
        lastDialogError = FNERR_BUFFERTOOSMALL;
        if (ofn->nMaxFile >= 2) {
            ofn->lpstrFile[0] = static_cast<WCHAR>((out.size() + 1) & 0xFFFF);
            ofn->lpstrFile[1] = static_cast<WCHAR>(((out.size() + 1) >> 16) & 0xFFFF);
        }
        return FALSE;
    }
    // Copied by length, since a list of several files has zeros inside it.
    std::copy(out.begin(), out.end(), ofn->lpstrFile);
    ofn->lpstrFile[out.size()] = 0;
    const std::size_t slash = first.rfind(u'/');
    const std::size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
    // With several files the names follow the folder and its terminating zero.
    ofn->nFileOffset = static_cast<WORD>(chosen.size() == 1 ? nameAt : std::u16string(ofn->lpstrFile).size() + 1);
    // For "/a/x.mid" the name starts at 3 and the extension at 5. A dot in a folder name, or one
    // that opens the file name as in "/a/.mid", does not count, and the offset is then 0.
    const std::size_t dot = first.rfind(u'.');
    ofn->nFileExtension = static_cast<WORD>(chosen.size() == 1 && dot != std::u16string::npos && dot > nameAt ? dot + 1 : 0);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        const std::u16string title = first.substr(nameAt);
        // A title that does not fit is cut to leave room for its zero, without an error.
        const std::size_t n = std::min<std::size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::copy_n(title.begin(), n, ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}

void platform::ui::detail::setCommonDialogError(DWORD code) { lastDialogError = code; }

namespace {
// All three conditions are needed: a hook pointer without its flags is ignored and the plain
// dialog runs.
bool hooked(const OPENFILENAMEW* ofn) {
    return ofn && (ofn->Flags & OFN_EXPLORER) && (ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook;
}
}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) {
    return hooked(ofn) ? platform::ui::detail::runHookedFileDialog(ofn, true) : runFileDialog(ofn, true);
}
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) {
    return hooked(ofn) ? platform::ui::detail::runHookedFileDialog(ofn, false) : runFileDialog(ofn, false);
}
DWORD CommDlgExtendedError() { return lastDialogError; }

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_pParentWnd(pParentWnd) {
    if (lpszFilter) {
        m_filter = lpszFilter;
        // "Songs|*.qzp||" becomes the zero-separated form that nameFilters reads; the string's own
        // terminator adds a further zero behind it.
        std::replace(m_filter.begin(), m_filter.end(), u'|', u'\0');
    }
    if (lpszDefExt) m_defExt = lpszDefExt;
    // The record points into this buffer, so it gets its full size before data() is taken and must
    // not be resized afterwards. The initial name is cut if need be so that the last character
    // stays zero.
    m_file.assign(32768, u'\0');
    if (lpszFileName) {
        const std::u16string name(lpszFileName);
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), m_file.size() - 1), m_file.begin());
    }
    m_fileTitle.assign(1024, u'\0');
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_file.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
    m_ofn.lpstrFileTitle = m_fileTitle.data();
    m_ofn.nMaxFileTitle = static_cast<DWORD>(m_fileTitle.size());
    m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
    // OFN_EXPLORER is always set, so a caller who wants a hook has to supply only OFN_ENABLEHOOK
    // and the function.
    m_ofn.Flags = dwFlags | OFN_EXPLORER;
}

CFileDialog::~CFileDialog() {
    // Attached to a hook dialog that is still open: let go of it, the dialog is not ours.
    if (m_hWnd) UnsubclassWindow();
}

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // By the common-dialog convention a nonzero result rejects the name and keeps the dialog open,
    // so OnFileNameOK returns nonzero to refuse it.
    if (header && header->code == CDN_FILEOK) {
        *pResult = OnFileNameOK() ? 1 : 0;
        return TRUE;
    }
    if (header && header->code == CDN_FOLDERCHANGE) {
        OnFolderChange();
        *pResult = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

namespace {
// The outer dialog's answer to a CDM_ question, or nullopt when no dialog is open.
bool askOpenDialog(HWND hookDialog, UINT question, std::u16string* out) {
    const HWND outer = hookDialog ? ::GetParent(hookDialog) : nullptr;
    if (!outer || !IsWindow(outer)) return false;
    // Asked twice: with size 0 for the length needed, then with a buffer of that length. The text
    // is afterwards cut at its first zero. No length means no answer, and the caller falls back to
    // the record.
    const LRESULT need = SendMessageW(outer, question, 0, 0);
    if (need <= 0) return false;
    std::u16string buffer(static_cast<std::size_t>(need), u'\0');
    SendMessageW(outer, question, static_cast<WPARAM>(need), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(std::u16string(buffer.c_str()).size());
    *out = buffer;
    return true;
}
}  // namespace

LONG_PTR CFileDialog::DoModal() {
    m_ofn.hwndOwner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : GetActiveWindow();
    const BOOL ok = m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn);
    // IDCANCEL covers failures as well as a cancel; CommDlgExtendedError tells them apart.
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
    if (std::u16string open; askOpenDialog(m_hWnd, CDM_GETFILEPATH, &open)) return CString(open);
    const std::u16string first(m_ofn.lpstrFile);
    // Without OFN_ALLOWMULTISELECT the buffer holds one path and what lies behind its zero has no
    // meaning. With it, a nonzero character there means the first string is a folder, and the
    // first name is joined to it.
    if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) || m_ofn.lpstrFile[first.size() + 1] == 0) return CString(first);
    return CString(first + u"/" + std::u16string(m_ofn.lpstrFile + first.size() + 1));
}

CString CFileDialog::GetFileName() const {
    if (std::u16string open; askOpenDialog(m_hWnd, CDM_GETSPEC, &open)) return CString(open);
    const std::u16string path = GetPathName().str();
    const std::size_t slash = path.rfind(u'/');
    return CString(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

CString CFileDialog::GetFileExt() const {
    const std::u16string name = GetFileName().str();
    // The last dot divides the name: "song.v2.mid" has the extension "mid" here and the title
    // "song.v2" in GetFileTitle. Without a dot the extension is empty and the title is the whole
    // name.
    const std::size_t dot = name.rfind(u'.');
    return CString(dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1));
}

CString CFileDialog::GetFileTitle() const {
    const std::u16string name = GetFileName().str();
    const std::size_t dot = name.rfind(u'.');
    return CString(dot == std::u16string::npos ? name : name.substr(0, dot));
}

void* CFileDialog::GetStartPosition() const {
    // A position is a pointer into the result buffer, so it holds only until the dialog runs
    // again. The buffer's start stands for "before the first file".
    return m_ofn.lpstrFile[0] ? const_cast<WCHAR*>(m_ofn.lpstrFile) : nullptr;
}

CString CFileDialog::GetNextPathName(void*& pos) const {
    auto* at = static_cast<const WCHAR*>(pos);
    if (!at) return CString();
    const std::u16string first(m_ofn.lpstrFile);
    if (m_ofn.lpstrFile[first.size() + 1] == 0) {  // a single file: the whole path
        pos = nullptr;
        return CString(first);
    }
    // The first call steps over the folder. With "/a\0x.mid\0y.mid\0\0" it moves from 0 to 3,
    // returns "/a/x.mid" and leaves the position at 9; the next call returns "/a/y.mid" and finds
    // the closing zero at 15, so the position becomes null.
    if (at == m_ofn.lpstrFile) at += first.size() + 1;
    const std::u16string name(at);
    const WCHAR* next = at + name.size() + 1;
    pos = *next ? const_cast<WCHAR*>(next) : nullptr;
    return CString(first + u"/" + name);
}

BOOL platform::ui::PickFolderW(HWND owner, LPCWSTR title, LPCWSTR initialFolder, BOOL editBox, std::u16string* chosen) {
    OwnedDialog<QFileDialog> dlg(new QFileDialog(ownerWidget(owner), title ? toQString(title) : QString()));
    // The name box looked up below is a child of Qt's own dialog, which a native one would not
    // offer.
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setOption(QFileDialog::ShowDirsOnly);
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    if (initialFolder && initialFolder[0]) dlg->setDirectory(toQString(initialFolder));
    // Without the edit box the user picks from the list only.
    if (!editBox) {
        if (auto* edit = dlg->findChild<QWidget*>(QStringLiteral("fileNameEdit"))) edit->setEnabled(false);
    }
    const HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    const bool reenable = root && IsWindowEnabled(root);
    if (reenable) EnableWindow(root, FALSE);
    // `dlg` is tested after the loop and before its files are read, because the dialog can be
    // destroyed along with its owner while it runs.
    const bool ok = platform::ui::qt::runModalDialog(dlg.d, root) == QDialog::Accepted && dlg && !dlg->selectedFiles().isEmpty();
    if (reenable && IsWindow(root)) EnableWindow(root, TRUE);
    if (!ok) return FALSE;
    const QString path = QDir::cleanPath(dlg->selectedFiles().front());
    // A path that is not an existing folder gives FALSE just like a cancel, and *chosen keeps its
    // old value in both cases.
    if (!QFileInfo(path).isDir()) return FALSE;
    if (chosen) *chosen = fromQString(path);
    return TRUE;
}
