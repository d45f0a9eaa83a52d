/*
 * Judges a file drag over the main window and opens the matching files when it is dropped.
 * OnDragEnter inspects the file list once and leaves its verdict in m_accept, which OnDragOver
 * then repeats without touching the data again. OnDrop reads the list afresh and filters it by
 * itself, without consulting m_accept.
 */
#include "ui/shell/main_frame_drop_target.h"

#include <unistd.h>

#include <vector>

#include "platform/system/text.h"
#include "ui/shell/quorvane_doc_template.h"

namespace {

// Longest names looked at on entry and opened on a drop, in characters.
constexpr int kLongestLookedAt = 520;
constexpr int kLongestOpened = 260;

}  // namespace

UINT CMainFrameDropTarget::ClipsViewFormat() {
    CString name;
    // The process id is written in hexadecimal, so 4660 gives "ProcessID=1234" and another process
    // gets another format. Registering the same name again returns the same number.
    name.Format(u"Quorvane 7.0 ClipsView ProcessID=%x", static_cast<unsigned>(::getpid()));
    return RegisterClipboardFormatW(name.GetString());
}

bool CMainFrameDropTarget::IsAcceptedFile(const CString& name) {
    static const char16_t* const kExtensions[] = {u".QZP", u".QZB", u".WRK", u".MID", u".MFF", u".KAR", u".BUN"};
    const int dot = name.ReverseFind(u'.');
    // A slash after the last dot means that the dot belongs to a folder: "/a.mid/readme" has no
    // extension and is refused.
    if (dot < 0 || name.Find(u'/', dot) >= 0) return false;
    const std::u16string extension = name.Mid(dot).str();
    for (const char16_t* known : kExtensions) {
        if (platform::text::equalNoCase(extension, std::u16string(known))) return true;
    }
    return false;
}

DROPEFFECT CMainFrameDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD, POINT) {
    // Cleared first, so that each early return below also makes OnDragOver refuse.
    m_accept = FALSE;
    if (!data || wnd != m_frame || data->IsDataAvailable(static_cast<CLIPFORMAT>(ClipsViewFormat())))
        return DROPEFFECT_NONE;
    std::vector<CString> files;
    if (!data->GetFileList(&files)) return DROPEFFECT_NONE;
    for (const CString& file : files) {
        if (file.GetLength() <= kLongestLookedAt && IsAcceptedFile(file)) {
            m_accept = TRUE;
            return DROPEFFECT_COPY;
        }
    }
    return DROPEFFECT_NONE;
}

DROPEFFECT CMainFrameDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, POINT) {
    return m_accept ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

BOOL CMainFrameDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, POINT) {
    std::vector<CString> files;
    if (!data || !data->GetFileList(&files)) return FALSE;
    for (const CString& file : files) {
        if (file.GetLength() <= kLongestOpened && IsAcceptedFile(file))
            GetProjectDocTemplate()->OpenDocumentFile(file.GetString(), TRUE);
    }
    return TRUE;
}

void CMainFrameDropTarget::OnDragLeave(CWnd*) {}
