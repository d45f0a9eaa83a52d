/*
 * Proposes a project name from a source path and keeps a group of name and folder controls in step
 * with one check box. The shared m_ganged object holds the name and both folders: edit
 * notifications and browse buttons are forwarded to it, and OK commits it before the dialog
 * closes. While the group is off, its fields are neither exchanged nor committed.
 */
#include "ui/dialogs/files/unbundle_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/shell/shell_state.h"

namespace {

// The file's name without its folder and extension.
CString unbundleTitleOf(const CString& path) {
    // Only the last extension goes: "a/song.v2.wav" gives "song.v2". A dot in first place is kept,
    // so ".wav" stays whole instead of becoming empty.
    const int slash = path.ReverseFind(u'/');
    CString name = slash < 0 ? path : path.Mid(slash + 1);
    const int dot = name.ReverseFind(u'.');
    if (dot > 0) name = name.Left(dot);
    return name;
}

}  // namespace

CUnBundleDlg::CUnBundleDlg(const CString& sourcePath, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_sourcePath(sourcePath) {}

HWND CUnBundleDlg::Item(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }

BOOL CUnBundleDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_unpack = 1;
    m_copyAudio = 1;
    m_ganged.SetName(unbundleTitleOf(m_sourcePath));
    m_ganged.Attach(this, CGangedProj::kNameEdit, CGangedProj::kProjectFolderEdit, CGangedProj::kAudioFolderEdit);
    m_ganged.UpdatePath();
    GroupRule(m_unpack);
    return TRUE;
}

// The edits are switched by m_ganged itself. kUnpack is not in the list, so the box that turned
// the group off can turn it on again.
void CUnBundleDlg::GroupRule(BOOL flag) {
    for (int id : {kNameLabel, kProjectLabel, kBrowseProject, kAudioLabel, kBrowseAudio, kCopyAudio})
        if (const HWND item = Item(id)) ::EnableWindow(item, flag ? TRUE : FALSE);
    m_ganged.EnableControls(flag);
}

void CUnBundleDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (m_ganged.IsEnabled()) m_ganged.DoDataExchange(pDX);
    if (Item(kUnpack)) DDX_Check(pDX, kUnpack, m_unpack);
    if (Item(kCopyAudio)) DDX_Check(pDX, kCopyAudio, m_copyAudio);
}

void CUnBundleDlg::OnOK() {
    // UpdateData runs first so that Commit works on what was typed. If either fails, the return
    // skips the base and the dialog stays open.
    if (shell::GetAllowPerProjectAudio() && m_ganged.IsEnabled()) {
        if (!UpdateData(TRUE) || !m_ganged.Commit()) return;
    }
    CGenDialog::OnOK();
}

BOOL CUnBundleDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kUnpack && code == BN_CLICKED) {
        if (shell::GetAllowPerProjectAudio())
            GroupRule(::SendMessageW(Item(kUnpack), BM_GETCHECK, 0, 0) == BST_CHECKED ? TRUE : FALSE);
    } else if (id == CGangedProj::kNameEdit && code == EN_CHANGE) {
        // The name is followed at every change, but the folder edits only when they lose the
        // focus, so a half-typed path is not acted on.
        m_ganged.UpdatePath();
    } else if (id == CGangedProj::kProjectFolderEdit && code == EN_KILLFOCUS) {
        m_ganged.OnProjectFolderChanged();
    } else if (id == CGangedProj::kAudioFolderEdit && code == EN_KILLFOCUS) {
        m_ganged.OnAudioFolderChanged();
    } else if (code == BN_CLICKED && (id == kBrowseProject || id == kBrowseAudio)) {
        // With the focus in the edit, leaving it later sends EN_KILLFOCUS, which runs the matching
        // folder handler above.
        if (const HWND edit = Item(id == kBrowseProject ? CGangedProj::kProjectFolderEdit : CGangedProj::kAudioFolderEdit))
            ::SetFocus(edit);
        if (id == kBrowseProject)
            m_ganged.BrowseProjectFolder();
        else
            m_ganged.BrowseAudioFolder();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
