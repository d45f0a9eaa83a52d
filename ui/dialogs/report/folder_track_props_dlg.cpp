/*
 * Gathers a folder's texts and track counts while the dialog opens, and hands the edited texts
 * back to the caller after OK. OnInitDialog looks the folder up, loads the texts before the base
 * class moves them into the controls, then counts the member tracks. RunFolderProps copies the
 * results out and does not change the folder itself.
 */
#include "ui/dialogs/report/folder_track_props_dlg.h"

#include <set>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"

namespace {

void SetCountText(HWND dialog, int control, std::uint32_t stringId, std::int32_t value) {
    // The text must hold one integer placeholder; when the string table has none under this id,
    // the bare number is shown.
    const std::u16string* format = resources::strings().find(stringId);
    CString text;
    text.Format(format ? format->c_str() : u"%d", value);
    if (HWND item = ::GetDlgItem(dialog, control)) ::SetWindowTextW(item, text.GetString());
}

}  // namespace

CFolderTrackPropsDlg::CFolderTrackPropsDlg(IProjectDocument* doc, CSeq* seq, std::int32_t folderId,
                                           ITrackViewStripStates* view, CWnd* parent)
    : CDialog(kTemplate, parent), m_doc(doc), m_seq(seq), m_folderId(folderId), m_view(view) {}

BOOL CFolderTrackPropsDlg::OnInitDialog() {
    CFolderTrackColl* folders = m_seq ? m_seq->GetFolderColl() : nullptr;
    CFolderTrack* folder = nullptr;
    // Leaving here keeps m_initialised FALSE, so RunFolderProps answers FALSE even if the user
    // presses OK.
    if (!folders || folders->IsNotFolder(m_folderId) || FAILED(folders->GetFolder(m_folderId, &folder)) || !folder)
        return CDialog::OnInitDialog();
    folders->GetFolderDisplayName(m_folderId, &m_name);
    folder->GetDescription(&m_description);
    CDialog::OnInitDialog();  // moves the texts into the controls

    m_midi = m_other = m_noOutput = m_hidden = m_events = 0;
    std::set<std::int32_t> members;
    folder->GetExistingMembers(&members);
    for (const std::int32_t id : members) {
        CTrack* track = nullptr;
        // A member id without a track is skipped and enters none of the counts.
        if (FAILED(m_seq->GetTrackById(id, &track)) || !track) continue;
        if (!track->IsAudioTrack()) {
            // No output device on the port, or one that is not available (a port that is closed).
            std::int32_t availability = 0;
            // Only S_OK counts as having a device; any other success code falls under no output.
            if (track->GetStrip().GetOutputMidiDevice(&availability) != S_OK || availability == 0)
                ++m_noOutput;
            else
                ++m_midi;
        } else {
            ++m_other;
        }
        std::uint32_t flags = 0;
        // Hidden strips overlap the other groups: a hidden audio track adds one to m_other and one
        // to m_hidden. Without a view the count stays 0.
        if (m_view && SUCCEEDED(m_view->FindStripFlags(0, id, &flags)) && (flags & 1)) ++m_hidden;
        m_events += track->GetTotalEventCount();
    }
    SetCountText(m_hWnd, kMidiCount, 17870, m_midi);
    SetCountText(m_hWnd, kOtherCount, 17871, m_other);
    SetCountText(m_hWnd, kNoOutputCount, 17888, m_noOutput);
    SetCountText(m_hWnd, kHiddenCount, 17889, m_hidden);
    CString events;
    events.Format(u"%d", m_events);
    if (HWND item = ::GetDlgItem(m_hWnd, kEventCount)) ::SetWindowTextW(item, events.GetString());
    m_initialised = TRUE;
    return TRUE;
}

void CFolderTrackPropsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kName, m_name);
    DDX_Text(pDX, kDescription, m_description);
}

BOOL CProgramFolderPropsDialog::RunFolderProps(IProjectDocument* doc, CSeq* seq, std::int32_t folderId,
                                               ITrackViewStripStates* view, HWND parent, CString* name,
                                               CString* description) {
    CFolderTrackPropsDlg dialog(doc, seq, folderId, view, parent ? CWnd::FromHandle(parent) : nullptr);
    // The outputs are written only on success, and either may be null.
    if (dialog.DoModal() != IDOK || !dialog.m_initialised) return FALSE;
    if (name) *name = dialog.m_name;
    if (description) *description = dialog.m_description;
    return TRUE;
}
