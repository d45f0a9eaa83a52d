#include "ui/dialogs/files/import_midi_dlg.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/mci.h"
#include "platform/system/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "ui/commands/paste_command.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"

namespace {

// Asks the extra controls' window to lay its controls out after the current size change.
constexpr UINT kImportLayOutAgain = WM_APP + 0x131;

std::u16string Text(UINT id) { return LoadResString(id); }

std::u16string ImportFilter() {
    std::u16string filter = Text(CImportMidiDlg::kFilterText);
    std::replace(filter.begin(), filter.end(), u'^', u'|');
    return filter;
}

std::u16string ProgramFolder() {
    if (CQuorvaneApp* app = GetQuorvaneApp()) return app->GetUserFolder(CQuorvaneApp::kWrkFolder).GetCurrentPath().str();
    return {};
}

std::u16string Extension(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    const std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    return path.substr(dot);
}

}  // namespace

CImportMidiDlg::CImportMidiDlg(CQuorvaneMFCDoc* document, LPCWSTR fileName, CWnd* parent)
    : CFileDialogEx(TRUE, Text(kDefaultExt).c_str(), fileName, 0x880844, ImportFilter().c_str(), parent),
      m_document(document) {
    m_title = Text(kTitleText);
    m_folder = ProgramFolder();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrTitle = m_title.c_str();
    if (!m_folder.empty()) m_ofn.lpstrInitialDir = m_folder.c_str();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
    m_nHelpId = kTemplate;
}

int CImportMidiDlg::FileKindOf(const std::u16string& path) {
    return platform::text::equalNoCase(Extension(path), Text(kPatternExt)) ? 2 : 1;
}

std::u16string CImportMidiDlg::CurrentPath() const {
    const HWND outer = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!outer) return {};
    WCHAR buffer[1024] = {};
    ::SendMessageW(outer, CDM_GETFILEPATH, 1024, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

void CImportMidiDlg::OnInitDone() {
    if (const HWND loop = ::GetDlgItem(m_hWnd, kLoopText)) ::ShowWindow(loop, SW_HIDE);
    ::SetDlgItemTextW(m_hWnd, kPreview, Text(kPreviewIdle).c_str());
    CFileDialogEx::OnInitDone();
    // Centred on the owner.
    const HWND outer = ::GetParent(m_hWnd);
    CWnd* owner = GetParentWndArg();
    if (outer && owner && owner->GetSafeHwnd()) {
        RECT o{}, r{};
        ::GetWindowRect(owner->GetSafeHwnd(), &o);
        ::GetWindowRect(outer, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        ::SetWindowPos(outer, nullptr, o.left + ((o.right - o.left) - w) / 2, o.top + ((o.bottom - o.top) - h) / 2, 0,
                       0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    LayoutControls();
}

namespace {

// Where a window lies in another's client coordinates.
RECT ImportPlaceIn(HWND child, HWND in) {
    RECT r{};
    ::GetWindowRect(child, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ::MapWindowPoints(nullptr, in, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Controls of the extra template without an id of their own (labels).
constexpr int kImportUnnamedControl = -1;

}  // namespace

void CImportMidiDlg::LayoutControls() {
    const HWND extra = m_hWnd;
    const HWND outer = extra ? ::GetParent(extra) : nullptr;
    if (!outer || m_layingOut) return;
    // Sizing the extra controls' window sends its own size change.
    m_layingOut = TRUE;
    // The extra controls take the dialog's whole width.
    RECT client{};
    ::GetClientRect(outer, &client);
    const RECT own = ImportPlaceIn(extra, outer);
    if (own.right - own.left != client.right - client.left)
        ::SetWindowPos(extra, nullptr, 0, 0, client.right - client.left, own.bottom - own.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const HWND ok = ::GetDlgItem(outer, IDOK);
    CWnd* label = GetFileNameLabel();
    // The labels line up with the file-name label, the buttons with OK; every move is worked
    // out from the places before any of them, then made.
    int leftmostLabel = INT_MAX;
    for (HWND child = ::GetWindow(extra, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (::GetDlgCtrlID(child) == kImportUnnamedControl) leftmostLabel = std::min<int>(leftmostLabel, ImportPlaceIn(child, extra).left);
    const int shift = label && leftmostLabel != INT_MAX ? ImportPlaceIn(label->GetSafeHwnd(), extra).left - leftmostLabel : 0;
    const int buttonsLeft = ok ? ImportPlaceIn(ok, extra).left : INT_MIN;
    std::vector<std::pair<HWND, RECT>> moves;
    for (HWND child = ::GetWindow(extra, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(child);
        RECT r = ImportPlaceIn(child, extra);
        const int width = r.right - r.left;
        if ((id == kPreview || id == kHelp) && buttonsLeft != INT_MIN)
            r.left = buttonsLeft;
        else
            r.left += shift;
        r.right = r.left + width;
        moves.emplace_back(child, r);
    }
    for (const auto& [child, r] : moves)
        ::SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    m_layingOut = FALSE;
}

void CImportMidiDlg::FocusFileName() {
    if (CWnd* edit = GetFileNameEdit()) ::SetFocus(edit->GetSafeHwnd());
}

void CImportMidiDlg::TogglePreview() {
    const std::u16string path = CurrentPath();
    FocusFileName();
    if (m_playing) {
        // The player's notice ends the preview and resets the button.
        m_preview.Stop(m_hWnd);
    } else {
        m_playing = TRUE;
        ::SetDlgItemTextW(m_hWnd, kPreview, Text(kPreviewPlaying).c_str());
        if (path.empty() || !m_preview.Open(path) || !m_preview.Play(m_hWnd)) {
            if (CQuorvaneApp* app = GetQuorvaneApp()) app->ShowMessageById(kPreviewFailed, 0);
            m_preview.Close();
            ::SetDlgItemTextW(m_hWnd, kPreview, Text(kPreviewIdle).c_str());
            m_playing = FALSE;
        }
    }
    FocusFileName();
}

void CImportMidiDlg::StopPreview() {
    if (!m_playing) return;
    m_playing = FALSE;
    m_preview.Close();
    if (m_hWnd) ::SetDlgItemTextW(m_hWnd, kPreview, Text(kPreviewIdle).c_str());
}

LRESULT CImportMidiDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_MCINOTIFY) {
        StopPreview();
        return 0;
    }
    // OK and Cancel both end the dialog: the preview ends with it.
    if (message == WM_DESTROY) StopPreview();
    if (message == kImportLayOutAgain) {
        LayoutControls();
        return 0;
    }
    const LRESULT result = CFileDialogEx::WindowProc(message, wParam, lParam);
    // The file dialog moves its own controls (OK among them) in the same pass that sized this
    // window: the layout runs once that pass is over.
    if (message == WM_SIZE) ::PostMessageW(m_hWnd, kImportLayOutAgain, 0, 0);
    return result;
}

void CImportMidiDlg::OnFileNameChange() { ShowFileInfo(CurrentPath()); }

void CImportMidiDlg::OnTypeChange() {
    const std::u16string path = CurrentPath();
    ShowFileInfo(path);
    m_fileKind = FileKindOf(path);
    if (const HWND preview = ::GetDlgItem(m_hWnd, kPreview)) ::EnableWindow(preview, m_fileKind == 1);
}

BOOL CImportMidiDlg::OnFileNameOK() {
    m_fileKind = FileKindOf(CurrentPath());
    return CFileDialogEx::OnFileNameOK();
}

BOOL CImportMidiDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kHelp) {
        if (CQuorvaneApp* app = GetQuorvaneApp()) app->WinHelp(kHelpContext, 1);
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kPreview) {
        TogglePreview();
        return TRUE;
    }
    return CFileDialogEx::OnCommand(wParam, lParam);
}

BOOL CImportMidiDlg::ReadFileInfo(const std::u16string& path, MidiFileInfo* info) {
    return ReadMidiFileInfo(path, info) ? TRUE : FALSE;
}

void CImportMidiDlg::ShowFileInfo(const std::u16string& path) {
    static const std::u16string patternText = Text(kNotMidiPattern), notMidiText = Text(kNotMidi),
                                rootText = Text(kRootPresent), noRootText = Text(kNoRoot);
    const HWND loop = ::GetDlgItem(m_hWnd, kLoopText);
    MidiFileInfo info;
    if (!path.empty() && ReadFileInfo(path, &info)) {
        CString format;
        format.Format(Text(kFormatFormat).c_str(), static_cast<int>(info.format));
        ::SetDlgItemTextW(m_hWnd, kFormatText, format.GetString());
        ::SetDlgItemTextW(m_hWnd, kTrackCount, platform::text::fromUtf8(std::to_string(info.trackCount)).c_str());
        if (info.loopPresent) {
            CString text;
            text.Format(Text(kLoopFormat).c_str(), static_cast<int>(info.loopValue),
                        (info.rootPresent ? rootText : noRootText).c_str());
            if (info.rootPresent) text.AppendFormat(Text(kRootFormat).c_str(), MidiLoopRootName(info.rootIndex));
            ::SetDlgItemTextW(m_hWnd, kLoopText, text.GetString());
            if (loop) ::ShowWindow(loop, SW_SHOW);
        } else if (loop) {
            ::ShowWindow(loop, SW_HIDE);
        }
        return;
    }
    ::SetDlgItemTextW(m_hWnd, kFormatText, (FileKindOf(path) == 2 ? patternText : notMidiText).c_str());
    ::SetDlgItemTextW(m_hWnd, kTrackCount, u"");
    if (loop) ::ShowWindow(loop, SW_HIDE);
}

BOOL ImportMidiIntoProject(CQuorvaneMFCDoc* document, const std::u16string& path, std::int32_t ticks,
                           std::int32_t trackIndex, BOOL pattern) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq) return FALSE;
    const BOOL loaded = pattern ? LoadPatternFileIntoClipboard(path.c_str()) : LoadFileIntoClipboard(path.c_str());
    if (!loaded) return FALSE;
    const CXTime pasteTime(seq->GetTimeServer(), ticks);
    // The import's fixed paste options: new clips blended in once, events and clips only (no
    // tempos, meters or markers of the file), repetitions linked, no question asked.
    CPasteArgs args;
    args.pasteTime = &pasteTime;
    args.trackId = document->GetTrackIdAt(trackIndex, FALSE);
    args.unused4 = 0;
    args.existing = CPasteArgs::kBlend;
    args.toOneTrack = FALSE;
    args.repetitions = 1;
    args.alignToMeasures = FALSE;
    args.method = CPasteArgs::kNewClips;
    args.eventsAndClips = TRUE;
    args.clipAutomation = FALSE;
    args.trackBusAutomation = FALSE;
    args.tempos = FALSE;
    args.meterKey = FALSE;
    args.markers = FALSE;
    args.linkRepetitions = TRUE;
    args.ask = FALSE;
    args.autoCrossfade = FALSE;
    args.crossfadeInCurve = 0;
    args.crossfadeOutCurve = 0;
    args.noLinks = TRUE;
    auto paste = std::unique_ptr<CCmdPaste>(new (std::nothrow) CCmdPaste(seq, args));
    CSelection* selection = document->GetSelection();
    if (!paste || !selection || !paste->RunInteractive(selection) || !paste->IsDone()) return FALSE;
    if (!document->GetUndoHistory()->Push(paste.get())) return FALSE;
    paste.release();
    return TRUE;
}

void RunImportMidiDialog(CQuorvaneMFCDoc* document) {
    if (!document) return;
    CImportMidiDlg dialog(document, nullptr, nullptr);
    if (dialog.DoModal() != IDOK) return;
    const std::u16string path = dialog.GetPathName().str();
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->GetUserFolder(CQuorvaneApp::kWrkFolder).SetCurrentPath(path.c_str());
    CSeq* seq = document->GetSeq();
    if (!seq) return;
    const std::int32_t ticks = seq->GetNowWholeTicks();
    const std::int32_t index = document->GetTrackIndex(document->GetCurrentTrack());
    ImportMidiIntoProject(document, path, ticks, index < 0 ? 0 : index, CImportMidiDlg::FileKindOf(path) == 2);
}
