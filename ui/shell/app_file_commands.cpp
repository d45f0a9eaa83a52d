// The file commands the application object handles itself: New from the default template, New
// from the File New dialog (templates, a play list, a control panel), Open (projects, templates,
// play lists and control-panel files), the lock of these commands and of the recent entries while
// a project plays in single-document mode, and OpenDocumentFile, which every open by path passes.
#include <filesystem>
#include <string>
#include <system_error>

#include "interfaces/audio_document.h"
#include "interfaces/project_document.h"
#include "interfaces/script_runner.h"
#include "interfaces/shell_dialogs.h"
#include "foundation/text/path_utils.h"
#include "foundation/text/string_helpers.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq.h"
#include "platform/system/config_folder.h"
#include "platform/system/text.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/mdi.h"
#include "platform/ui/recent_files.h"
#include "platform/ui/win_app.h"
#include "resources/file_extensions.h"
#include "resources/string_table.h"
#include "ui/framework/dialogs/file_dialog_ex.h"
#include "ui/framework/dialogs/tip_dlg.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/sysx_auto_send.h"
#include "ui/shell/project_stats.h"

namespace {

constexpr UINT kIdsDefaultTemplateName = 17465;   // the user's default template in TplFolder
constexpr UINT kIdsBuiltInTemplateName = 16717;   // the program's own template
constexpr UINT kIdsDefaultTemplateEntry = 16643;  // the default template as the File New dialog lists it
constexpr UINT kIdsNewPlayListEntry = 16465;
constexpr UINT kIdsNewPanelEntry = 16466;
constexpr UINT kIdsNoProjectForNewPanel = 16467;
constexpr UINT kIdsNoProjectForPanelFile = 16468;
constexpr UINT kIdsOpenDialogFilter = 16722;
constexpr UINT kIdsLayoutExtension = 16993;
constexpr UINT kIdsPanelExtension = 17039;
// The kinds of entry the window layouts dialog lists.
constexpr std::int32_t kLayoutEntryKind = 1;
constexpr std::int32_t kPanelBesideViewsKind = 2;
// Hints an opened project sends its views: a transport pause begins and ends.
constexpr std::int32_t kHintPauseBegins = 30;
constexpr std::int32_t kHintPauseEnds = 31;
// Projects made before this major version get the user's default surround configuration.
constexpr std::int32_t kSurroundConfigMajor = 13;

std::filesystem::path FsPath(const CString& path) { return std::filesystem::path(platform::text::toUtf8(path.str())); }

bool FileExists(const CString& path) {
    std::error_code ec;
    return !path.IsEmpty() && std::filesystem::is_regular_file(FsPath(path), ec);
}

CString WithTrailingSeparator(CString folder) {
    if (folder.IsEmpty() || folder.Right(1) != u"/") folder += u"/";
    return folder;
}

// The program folder joined with a file name (the configuration folder stands for it here).
CString InProgramFolder(const CString& name) {
    return CString((platform::configFolder() / platform::text::toUtf8(name.str())).u16string().c_str());
}

// The file name without folder and extension.
CString TitleOf(const CString& path) {
    CString name = path.Mid(path.ReverseFind(u'/') + 1);
    const int dot = name.ReverseFind(u'.');
    return dot > 0 ? name.Left(dot) : name;
}

CString Quoted(const CString& text) {
    CString out(u"\"");
    for (char16_t c : text.str()) {
        if (c == u'"' || c == u'\\') out += u"\\";
        out += CString(std::u16string(1, c).c_str());
    }
    return out + u"\"";
}

}  // namespace

BOOL EndsWithNoCase(const CString& text, const CString& suffix) {
    if (suffix.GetLength() > text.GetLength()) return FALSE;
    return text.Right(suffix.GetLength()).CompareNoCase(suffix) == 0 ? TRUE : FALSE;
}

CString CQuorvaneApp::OpenDialogFilter() { return LoadResString(kIdsOpenDialogFilter); }

void CQuorvaneApp::OnFileNew() {
    // 1. A new project, made invisible until it has its contents.
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetProjectDocTemplate()->OpenDocumentFile(nullptr, FALSE));
    if (!doc) return;
    // 2. The default start-up script of the script folder, without asking.
    if (m_parts.scriptRunner) m_parts.scriptRunner->RunAutoexecScript(u".", doc);
    // 3-4. The user's default template, else the program's own, else no template at all.
    CString path = WithTrailingSeparator(GetUserFolder(kTplFolder).GetCurrentPath()) + LoadResString(kIdsDefaultTemplateName);
    if (!FileExists(path)) {
        path = InProgramFolder(LoadResString(kIdsBuiltInTemplateName));
        if (!FileExists(path)) path.Empty();
    }
    // 5. The project from the template, else the views of a project made without one.
    if (!path.IsEmpty()) doc->OpenPathOrNew(path);
    else doc->InitNewProjectViews();
    // Until the view registry opens a new project's views from its layout, the frame made for it
    // comes forward here.
    for (CView* view : doc->GetViews()) {
        if (CFrameWnd* frame = view->GetParentFrame()) frame->ActivateFrame();
    }
}

void CQuorvaneApp::OnFileNewFromDialog() {
    IShellDialogs* dialogs = shell::GetShellDialogs();
    if (!dialogs || !dialogs->HasDialog(IShellDialogs::Dialog::kFileNew)) return;
    // 1. The dialog lists the templates of the folder of templates last used.
    const CString start = WithTrailingSeparator(GetUserFolder(kTplFolder).GetCurrentPath());
    FileNewChoice choice;
    if (dialogs->RunFileNew(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr, start.str(), &choice) != IDOK) return;
    const CString name(choice.name.c_str());
    // 2. A new play list.
    if (name == LoadResString(kIdsNewPlayListEntry)) {
        if (m_playListTemplate) m_playListTemplate->OpenDocumentFile(nullptr, TRUE);
        return;
    }
    // 3. A new control panel for the active project.
    if (name == LoadResString(kIdsNewPanelEntry)) {
        auto* project = dynamic_cast<CQuorvaneMFCDoc*>(GetActiveProjectDocument());
        if (project) OpenAppView(project, ID_VIEW_PANEL, TRUE);
        else ShowMessageById(kIdsNoProjectForNewPanel, 0);
        return;
    }
    // 4. The template's path: a named template in the start folder (a template file, else a
    // project of that name), or the default template (the user's, else the program's).
    const CString templateExt(resources::ExtensionText(resources::kIdsTemplateExtension).c_str());
    const CString projectExt(resources::ExtensionText(resources::kIdsProjectExtensionAlt).c_str());
    CString path;
    if (!name.IsEmpty() && name.CompareNoCase(LoadResString(kIdsDefaultTemplateEntry)) != 0) {
        path = start + name;
        EnsureKnownExtension(path, templateExt, TRUE);
        if (!FileExists(path)) EnsureKnownExtension(path, projectExt, TRUE);
    } else {
        path = WithTrailingSeparator(GetUserFolder(kTplFolder).GetCurrentPath()) + LoadResString(kIdsDefaultTemplateName);
        if (!FileExists(path)) {
            path = InProgramFolder(LoadResString(kIdsDefaultTemplateEntry));
            EnsureKnownExtension(path, projectExt, TRUE);
        }
    }
    if (m_parts.scriptRunner) m_parts.scriptRunner->RecordScriptText(u"FileNew(" + Quoted(name).str() + u")");
    // 5. The project from the template.
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetProjectDocTemplate()->OpenDocumentFile(nullptr, FALSE));
    if (!doc) return;
    doc->OpenPathOrNew(path);
    // 6. It was made by this program.
    StampCreatorVersion(doc->GetSeq());
    // 7. A folder of its own for the project (and its audio) when the user asked for one.
    if (m_bAllowPerProjectAudio && choice.perProjectFolder && !choice.projectPath.empty()) {
        CSeq* seq = doc->GetSeq();
        if (IAudioDocument* audio = seq ? seq->GetAudioDocument() : nullptr)
            audio->CheckAudioFolder(choice.audioFolder.c_str());
        doc->m_unpackAudioFolder = CString(choice.audioFolder.c_str());
        doc->m_createdProjectFolder = choice.createdProjectFolder ? TRUE : FALSE;
        doc->m_createdAudioFolder = choice.createdAudioFolder ? TRUE : FALSE;
        doc->SetPathName(choice.projectPath.c_str(), FALSE);
        if (seq) {
            seq->SetFileKind(0);
            // The template's statistics are not the new project's.
            if (CSeqBagSet* bags = seq->GetBagSet()) bags->RemoveBag(u"FILESTATS", TRUE);
            UpdateFileStats(doc, FALSE);
        }
    }
    for (CView* view : doc->GetViews()) {
        if (CFrameWnd* frame = view->GetParentFrame()) frame->ActivateFrame();
    }
}

void CQuorvaneApp::OnUpdateWindowLayouts(CCmdUI* pCmdUI) {
    IShellDialogs* dialogs = shell::GetShellDialogs();
    const bool offered = dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kWindowLayouts);
    pCmdUI->Enable(offered && dynamic_cast<CDocument*>(GetActiveProjectDocument()) ? TRUE : FALSE);
}

void CQuorvaneApp::OnWindowLayouts() {
    IShellDialogs* dialogs = shell::GetShellDialogs();
    auto* doc = dynamic_cast<CDocument*>(GetActiveProjectDocument());
    if (!dialogs || !doc || !dialogs->HasDialog(IShellDialogs::Dialog::kWindowLayouts)) return;
    std::u16string name;
    std::int32_t kind = 1;
    if (dialogs->RunWindowLayouts(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr, doc, &name, &kind) != IDOK) return;
    if (name.empty()) return;
    // A window layout lies in the layouts folder, a control panel in the panels folder; a panel
    // of kind 2 opens beside the open views, under its own name.
    const bool layout = kind == kLayoutEntryKind;
    const bool besideViews = kind == kPanelBesideViewsKind;
    SetOpeningPanelName(besideViews ? CString(name.c_str()) : CString());
    const CString folder = GetUserFolder(layout ? kLayoutFolder : kPanelFolder).GetCurrentPath();
    const CString extension = LoadResString(layout ? kIdsLayoutExtension : kIdsPanelExtension);
    WCHAR path[foundation::kMaxPath] = {};
    if (!BuildFilePath(path, foundation::kMaxPath, folder.GetString(), name.c_str(), extension.GetString()))
        return;
    // The open views go first when "OnLoadCloseOld" is on, unless the panel joins them.
    LoadLayoutFile(doc, CString(path), besideViews ? TRUE : FALSE);
}

void CQuorvaneApp::OnFileOpen() {
    CString path;
    // The kind of file chosen, for the folder that follows it; -1 moves no folder.
    int kind = -1;
    IShellDialogs* dialogs = shell::GetShellDialogs();
    if (dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kFileOpen)) {
        // 1. The program's open dialog over the four kinds of file.
        UINT type = m_openFileType;
        std::u16string chosen;
        if (dialogs->RunFileOpen(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr, &type, &chosen) != IDOK) return;
        m_openFileType = type;
        kind = static_cast<int>(type);
        path = CString(chosen.c_str());
    } else {
        // Without the dialogs library: the plain picker over projects and MIDI files, templates
        // and all files (which moves no folder).
        const CString filter = OpenDialogFilter();
        const CString start = GetUserFolder(kWrkFolder).GetCurrentPath();
        CFileDialogEx dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter.GetString(), m_pMainWnd);
        if (!start.IsEmpty()) dialog.m_ofn.lpstrInitialDir = start.GetString();
        dialog.m_ofn.nFilterIndex = m_openFileType < 2 ? m_openFileType + 1 : 1;
        if (dialog.DoModal() != IDOK) return;
        path = dialog.GetPathName();
        const UINT index = dialog.m_ofn.nFilterIndex > 0 ? dialog.m_ofn.nFilterIndex - 1 : 0;
        if (index < 2) {
            m_openFileType = index;
            kind = static_cast<int>(index);
        }
    }
    if (path.IsEmpty()) return;
    // 2. The folder of the kind follows the file; a project's open is one the script recorder
    // can repeat.
    switch (kind) {
        case 0:
            GetUserFolder(kWrkFolder).SetCurrentPath(path);
            if (m_parts.scriptRunner) m_parts.scriptRunner->RecordScriptText(u"FileOpen(" + Quoted(path).str() + u")");
            break;
        case 1: GetUserFolder(kTplFolder).SetCurrentPath(path); break;
        case 2: GetUserFolder(kPlayListFolder).SetCurrentPath(path); break;
        case 3: GetUserFolder(kPanelFolder).SetCurrentPath(path); break;
        default: break;
    }
    // 3-4. A control-panel file loads into the active project as a layout that keeps its views.
    SetOpeningPanelName(CString());
    if (EndsWithNoCase(path, CString(resources::kPanelFileSuffix))) {
        auto* project = dynamic_cast<CQuorvaneMFCDoc*>(GetActiveProjectDocument());
        if (!project) {
            ShowMessageById(kIdsNoProjectForPanelFile, 0);
            return;
        }
        SetOpeningPanelName(TitleOf(path));
        LoadLayoutFile(project, path, TRUE);
        return;
    }
    // 5.
    OpenDocumentFile(path);
}

CDocument* CQuorvaneApp::OpenDocumentFile(LPCWSTR lpszFileName) {
    // 1. The framework picks the template, opens or activates the document, notes the path.
    CDocument* opened = CBaseApp::OpenDocumentFile(lpszFileName);
    // 2. Only a project document takes the steps below.
    auto* project = dynamic_cast<CQuorvaneMFCDoc*>(opened);
    if (!project) return opened;
    // 3.1 Once per project: whether its banks marked for automatic sending go out.
    shell::ConfirmSysxAutoSend(project);
    // 3.2 The opened project receives the hardware, unless another one plays.
    if (!m_bPlaying) HandHardwareTo(project);
    // 3.3 Its views hear of a transport pause that begins and ends.
    project->Notify(nullptr, kHintPauseBegins, 0);
    project->Notify(nullptr, kHintPauseEnds, 0);
    // 3.4 A project made before surround configurations were kept takes the user's default.
    if (CSeq* seq = project->GetSeq(); seq && seq->GetFileVersion(0) < kSurroundConfigMajor)
        LoadDefaultSurroundConfig(project);
    return opened;
}

void CQuorvaneApp::OnUpdateFileCommand(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetSingleDocMode() && m_bPlaying ? FALSE : TRUE);
}

void CQuorvaneApp::OnUpdateFileNewFromDialog(CCmdUI* pCmdUI) {
    IShellDialogs* dialogs = shell::GetShellDialogs();
    if (!dialogs || !dialogs->HasDialog(IShellDialogs::Dialog::kFileNew)) {
        pCmdUI->Enable(FALSE);
        return;
    }
    OnUpdateFileCommand(pCmdUI);
}

void CQuorvaneApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI) {
    CBaseApp::OnUpdateRecentFileMenu(pCmdUI);
    if (GetSingleDocMode() && m_bPlaying && m_pRecentFileList && m_pRecentFileList->GetMaxSize() > 0)
        pCmdUI->Enable(FALSE);
}

void CQuorvaneApp::OnShowTips() {
    CTipDlg tips(nullptr);
    tips.DoModal();
}
