/*
 * Lets the user choose a MIDI or pattern file, shows what it contains and pastes it into the
 * project. The dialog asks its outer window for the selected path whenever the selection or type
 * changes, and fills the information texts from it. The extension alone decides between the two
 * kinds, both for the dialog's state and for the reader used later. After OK the file goes through
 * the clipboard record into a paste command, which the undo history takes over once it has run.
 */
#include "ui/dialogs/files/import_midi_dlg.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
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

std::u16string Text(UINT id) { return LoadResString(id); }

// The resource text separates its parts with '^', while the file dialog's filter string uses '|'.
std::u16string ImportFilter() {
    std::u16string filter = Text(CImportMidiDlg::kFilterText);
    std::replace(filter.begin(), filter.end(), u'^', u'|');
    return filter;
}

std::u16string ProgramFolder() {
    if (CQuorvaneApp* app = GetQuorvaneApp()) return app->GetUserFolder(CQuorvaneApp::kWrkFolder).GetCurrentPath().str();
    return {};
}

// Returns the extension with its dot: "song.mid" gives ".mid". A dot before the last separator
// belongs to a folder, so "/a.b/song" gives an empty text.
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
    // m_ofn stores bare pointers to the title and folder, so both texts are members that live as
    // long as the dialog; temporaries would be gone before DoModal reads them.
    m_title = Text(kTitleText);
    m_folder = ProgramFolder();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrTitle = m_title.c_str();
    if (!m_folder.empty()) m_ofn.lpstrInitialDir = m_folder.c_str();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
    m_nHelpId = kTemplate;
}

// The pattern extension in the resources has to include its dot to match. Anything else, even an
// empty path, counts as kind 1.
int CImportMidiDlg::FileKindOf(const std::u16string& path) {
    return platform::text::equalNoCase(Extension(path), Text(kPatternExt)) ? 2 : 1;
}

std::u16string CImportMidiDlg::CurrentPath() const {
    // This window is the page of extra controls inside the file dialog; the outer dialog, its
    // parent, answers the CDM messages.
    const HWND outer = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!outer) return {};
    // Zeroed, so the result is an empty text if the message writes nothing. The size passed with
    // the message has to match the array.
    WCHAR buffer[1024] = {};
    ::SendMessageW(outer, CDM_GETFILEPATH, 1024, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

void CImportMidiDlg::OnInitDone() {
    // The loop text stays hidden until ShowFileInfo meets a file with loop information.
    if (const HWND loop = ::GetDlgItem(m_hWnd, kLoopText)) ::ShowWindow(loop, SW_HIDE);
    ::SetDlgItemTextW(m_hWnd, kPreview, Text(kPreviewIdle).c_str());
    CFileDialogEx::OnInitDone();
}

void CImportMidiDlg::OnFileNameChange() { ShowFileInfo(CurrentPath()); }

void CImportMidiDlg::OnTypeChange() {
    const std::u16string path = CurrentPath();
    ShowFileInfo(path);
    m_fileKind = FileKindOf(path);
    if (const HWND preview = ::GetDlgItem(m_hWnd, kPreview)) ::EnableWindow(preview, m_fileKind == 1);
}

BOOL CImportMidiDlg::OnFileNameOK() {
    // Read again because OnFileNameChange does not update m_fileKind, so the value from the last
    // type change may belong to another file.
    m_fileKind = FileKindOf(CurrentPath());
    return CFileDialogEx::OnFileNameOK();
}

BOOL CImportMidiDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kHelp) {
        if (CQuorvaneApp* app = GetQuorvaneApp()) app->WinHelp(kHelpContext, 1);
        // Returning TRUE marks the click as handled and keeps it from the base class.
        return TRUE;
    }
    return CFileDialogEx::OnCommand(wParam, lParam);
}

BOOL CImportMidiDlg::ReadFileInfo(const std::u16string& path, MidiFileInfo* info) {
    return ReadMidiFileInfo(path, info) ? TRUE : FALSE;
}

void CImportMidiDlg::ShowFileInfo(const std::u16string& path) {
    // Loaded at the first call and kept, as this runs at each change of selection.
    static const std::u16string patternText = Text(kNotMidiPattern), notMidiText = Text(kNotMidi),
                                rootText = Text(kRootPresent), noRootText = Text(kNoRoot);
    const HWND loop = ::GetDlgItem(m_hWnd, kLoopText);
    MidiFileInfo info;
    if (!path.empty() && ReadFileInfo(path, &info)) {
        CString format;
        format.Format(Text(kFormatFormat).c_str(), static_cast<int>(info.format));
        ::SetDlgItemTextW(m_hWnd, kFormatText, format.GetString());
        ::SetDlgItemTextW(m_hWnd, kTrackCount, platform::text::fromUtf8(std::to_string(info.trackCount)).c_str());
        // The text says whether a root note is present, and its name is appended only then,
        // because rootIndex is used only together with rootPresent. Without a loop the line is
        // hidden, so the text of the previous file does not remain visible.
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

// Loading replaces the clipboard record, even if the paste then fails. Without a sequence the
// function returns before that, and a file that cannot be read leaves the project untouched.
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
    // The arguments hold a pointer to the local time, so pasteTime has to outlive the use of args.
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
    // A run that returns success may still have done nothing, so IsDone is asked as well.
    if (!paste || !selection || !paste->RunInteractive(selection) || !paste->IsDone()) return FALSE;
    // The unique_ptr owns the command until Push accepts it. Releasing only afterwards means a
    // refused command is deleted here and an accepted one is not deleted twice.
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
    // Read after the dialog has closed, so the paste goes to the now time at OK, not at the
    // opening.
    const std::int32_t ticks = seq->GetNowWholeTicks();
    // A negative index, when the current track is not found, falls back to the first track, index
    // 0.
    const std::int32_t index = document->GetTrackIndex(document->GetCurrentTrack());
    ImportMidiIntoProject(document, path, ticks, index < 0 ? 0 : index, CImportMidiDlg::FileKindOf(path) == 2);
}
