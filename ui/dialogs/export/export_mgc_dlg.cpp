/*
 * Runs the groove clip export from menu command to written file. The command looks the clip up in
 * the selection, copies its loop properties into the dialog's public fields before the dialog
 * opens, and passes the clip and the chosen path to the writer. The writer works on clones inside
 * a temporary project, so loop range and file kind are set there and not on the user's clip. The
 * same lookup decides whether the command is enabled and what it exports.
 */
#include "ui/dialogs/export/export_mgc_dlg.h"

#include <algorithm>

#include "files/project_file.h"
#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/xtime.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/selection.h"
#include "platform/ui/cmd_target.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"

namespace {

constexpr DWORD kDialogFlags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK |
                               OFN_SHOWHELP | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;

// Null when the running application is not a CQuorvaneApp; both callers then go without a
// remembered folder.
CUserPath* WorkFolder() {
    auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp());
    return app ? &app->GetUserFolder(CQuorvaneApp::kWrkFolder) : nullptr;
}

}  // namespace

const WCHAR* CExportMGCDlg::RootNoteName(std::int32_t note) {
    // The second modulo keeps the index in 0 to 11 for negative notes too: -1 gives -1, then 11,
    // "G#"; 14 gives 2, "B".
    static const WCHAR* const kNames[] = {u"A", u"A#", u"B", u"C", u"C#", u"D",
                                          u"D#", u"E", u"F", u"F#", u"G", u"G#"};
    return kNames[((note % 12) + 12) % 12];
}

CExportMGCDlg::CExportMGCDlg(LPCWSTR fileName, CWnd* parent)
    : CFileDialogEx(FALSE, nullptr, fileName, kDialogFlags, nullptr, parent) {
    m_ofn.Flags = kDialogFlags;
    m_defExt = resources::loadString(kDefaultExt);
    // The common dialog wants the default extension without its leading period.
    if (!m_defExt.empty() && m_defExt.front() == u'.')
        m_defExt.erase(0, 1);
    // m_ofn holds bare pointers, so extension, filter, title and folder are members that live as
    // long as the dialog.
    m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
    if (LoadFilterString(nullptr, kFilter, m_filter, 128))
        m_ofn.lpstrFilter = m_filter;
    m_ofn.nFilterIndex = 1;
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
    m_nHelpId = kHelpId;
    m_title = resources::loadString(kTitle);
    m_ofn.lpstrTitle = m_title.c_str();
    if (CUserPath* folder = WorkFolder()) {
        m_folder = folder->GetCurrentPath().GetString();
        m_ofn.lpstrInitialDir = m_folder.empty() ? nullptr : m_folder.c_str();
    }
}

// Shows the fields as they are at this moment, so a caller has to set them before DoModal.
void CExportMGCDlg::OnInitDone() {
    CString beats;
    beats.Format(u"%d", m_beats);
    ::SetDlgItemTextW(m_hWnd, kBeats, beats.GetString());
    ::SetDlgItemTextW(m_hWnd, kLoopFlag, LoadResString(m_loopFlag > 0 ? kYes : kNo));
    ::SetDlgItemTextW(m_hWnd, kRootNote, RootNoteName(m_rootNote));
    LayOutPanel();
}

// Moves the template's controls sideways by one common distance until the leftmost lines up with
// the file name label. With the label at 120 and the leftmost control at 100, a control at 150
// goes to 170. Once aligned the shift is 0, so repeated calls change nothing.
void CExportMGCDlg::LayOutPanel() {
    CWnd* label = GetFileNameLabel();
    if (!label || !m_hWnd)
        return;
    RECT labelRect{};
    ::GetWindowRect(label->GetSafeHwnd(), &labelRect);
    std::vector<HWND> controls;
    LONG leftmost = 0;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        ::GetWindowRect(child, &r);
        // The first child sets the start value; starting from 0 would win over every positive
        // screen coordinate.
        leftmost = controls.empty() ? r.left : std::min(leftmost, r.left);
        controls.push_back(child);
    }
    const LONG shift = labelRect.left - leftmost;
    if (controls.empty() || shift == 0)
        return;
    for (const HWND child : controls) {
        RECT r{};
        ::GetWindowRect(child, &r);
        // GetWindowRect gives screen coordinates, while SetWindowPos places a child in its
        // parent's client coordinates.
        POINT topLeft{r.left + shift, r.top};
        ::ScreenToClient(m_hWnd, &topLeft);
        ::SetWindowPos(child, nullptr, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CExportMGCDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CFileDialogEx::WindowProc(message, wParam, lParam);
    // Comes after the base class has handled the new size, so the label is measured where it now
    // stands.
    if (message == WM_SIZE)
        LayOutPanel();
    return result;
}

bool ExportClipAsLoopFile(CStream* clip, const std::filesystem::path& path) {
    auto* track = clip ? dynamic_cast<CTrack*>(clip->GetTrack()) : nullptr;
    CSeq* project = track ? track->GetSeq() : nullptr;
    if (!project)
        return false;
    CTransportPauser pause(project);
    CSeq* temporary = CSeq::Create(project, FALSE, 0);
    if (!temporary)
        return false;
    bool written = false;
    CTrack* trackCopy = track->Clone(temporary, 0, 1, 1, track->GetTrackId(), FALSE, nullptr, 0, FALSE);
    CStream* copy = trackCopy ? clip->Clone(trackCopy, CStream::kClonePrivate, 1, nullptr) : nullptr;
    if (copy) {
        CStreamLoopRemix* loop = copy->GetLoopRemix();
        if (copy->IsLoopEnabled() && loop) {
            // The shift drops the low 16 bits of the raw time: 62914560 becomes 960 ticks. The
            // range is read from the original clip, not from the copy.
            const std::int64_t start = clip->GetAbsStart().GetTicks64() >> 16;
            const std::int64_t end = clip->GetAbsEnd().GetTicks64() >> 16;
            loop->SetRange(static_cast<std::uint32_t>(std::max<std::int64_t>(start, 0)),
                           end > start ? static_cast<std::uint32_t>(end) : 0u);
            // The file carries the loop as its beat count: beats x 960 ticks.
            loop->SetLoopClip(TRUE);
            temporary->SetFileKind(kProjectFileMidi1Variant);
        } else {
            // The export command gets here only for a clip that has looping enabled but no loop
            // object; other callers may also pass a clip that does not loop.
            copy->SetStart(CXTime(copy->GetConverter(), 0));
            copy->SetLength(CXTime(copy->GetConverter(), 0), 0);
            temporary->SetFileKind(kProjectFileMidi1);
        }
        written = SaveToPath(temporary, path) == CSeq::kFileResultSuccess;
    }
    // Reached on success and on failure alike, so the temporary project and its clones do not
    // outlive the call.
    CSeq::Destroy(temporary);
    return written;
}

CStream* FindGrooveClip(CSeq* project, CSelection* selection) {
    if (!project || !selection || selection->IsEmpty() || !selection->IsTrackEventSelection())
        return nullptr;
    CStream* found = nullptr;
    for (std::int32_t k = 0; k < project->GetTrackCount(FALSE); ++k) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(k, &track)) || !track || !selection->IsTrackSelected(track->GetTrackId()))
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (stream && selection->IsStreamSelected(stream)) {
                found = stream;
                // Leaves the stream loop only. With selected clips on tracks 1 and 4, the one on
                // track 4 replaces the earlier find.
                break;
            }
        }
    }
    return found;
}

void ExportGrooveClip(CSeq* project, CSelection* selection) {
    CStream* clip = FindGrooveClip(project, selection);
    if (!clip)
        return;
    CExportMGCDlg dialog(nullptr, AfxGetMainWnd());
    if (!clip->IsLoopEnabled())
        return;
    // Without a loop object the dialog shows its defaults: 1 beat, no pitch following, root note
    // A.
    if (CStreamLoopRemix* loop = clip->GetLoopRemix()) {
        dialog.m_beats = static_cast<std::int32_t>(loop->GetBeats());
        dialog.m_loopFlag = loop->GetFollowPitch() ? 1 : 0;
        dialog.m_rootNote = static_cast<std::int32_t>(loop->GetRootNote());
    }
    if (dialog.DoModal() != IDOK)
        return;
    const std::filesystem::path chosen(platform::text::toUtf8(dialog.GetPathName().GetString()));
    // The folder is kept once the user confirms, before the file is written and whatever the write
    // returns.
    if (CUserPath* folder = WorkFolder())
        folder->SetCurrentPath(platform::text::fromUtf8(chosen.parent_path().string()).c_str());
    ExportClipAsLoopFile(clip, chosen);
}

void InstallGrooveClipCommandRows(CQuorvaneMFCDoc& doc) {
    // The rows capture the document's address and ask for project and selection at each call, so
    // they must not outlive the document.
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdExportGrooveClip, [d] { ExportGrooveClip(d->GetSeq(), d->GetSelection()); });
    doc.AddUpdateRow(kCmdExportGrooveClip, [d](CCmdUI* ui) {
        ui->Enable(FindGrooveClip(d->GetSeq(), d->GetSelection()) ? TRUE : FALSE);
    });
}
