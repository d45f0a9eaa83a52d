// The project document's side of files: a new project, a file opened into the document (an empty
// file becomes a new project that keeps the path), the archive handed to the file layer's open
// dispatcher and safe save, the load and save warnings and failures the user sees, and the
// document's path and names.
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_error.h"
#include "audio/data/aud_layer.h"
#include "files/omf_import_options.h"
#include "files/omf_probe.h"
#include "files/project_file.h"
#include "interfaces/aud_config.h"
#include "foundation/settings/reg_key.h"
#include "foundation/settings/version_info.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "platform/system/text.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/win_app.h"
#include "resources/file_extensions.h"
#include "interfaces/audio_document.h"
#include "interfaces/shell_dialogs.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/project_stats.h"
#include "ui/shell/shell_state.h"

namespace {

namespace project_fs = std::filesystem;

// Project texts (CSeq::GetText).
constexpr int kTextAuthor = 3;
constexpr int kTextCopyright = 4;

constexpr std::uint32_t kCopyrightFormatId = 16711;
constexpr std::uint32_t kBuiltInTemplateIds[] = {16717, 17465};
constexpr std::uint32_t kBundleExtensionId = resources::kIdsBundleReportExtension;
constexpr std::uint32_t kBundleFailedId = 18364;

project_fs::path PathOf(const CString& path) { return project_fs::path(platform::text::toUtf8(path.str())); }

// The application's message box over the main window, exclamation icon.
void ShowWarning(const CString& text) {
    if (text.IsEmpty())
        return;
    CWnd* main = AfxGetMainWnd();
    MessageBoxW(main ? main->GetSafeHwnd() : nullptr, text, LoadResString(1), MB_OK | MB_ICONEXCLAMATION);
}

// What a load warning shows; empty for the warnings that show nothing.
CString LoadWarningText(CSeq* seq, CSeq::FileResult code) {
    switch (code) {
        case 9: return LoadResString(17147);
        case 10: return LoadResString(17148);
        case 14: return LoadResString(17331);
        case 15: return LoadResString(17363);
        case 16: return LoadResString(18352);
        case 17: return LoadResString(18358);
        case 18: return LoadResString(18359);
        case 19: return LoadResString(17548);
        case 20: return seq->GetLoadMessage();
        // 11 lists the plug-ins in their dialog (ShowMissingPlugIns); 12 and 13 show nothing.
        default: return CString();
    }
}

constexpr CSeq::FileResult kWarningMissingPlugIns = 11;
// File kinds from this one on are files of other programs (0 projects, 1 work files).
constexpr std::int32_t kFirstForeignFileKind = 2;

// The missing plug-ins dialog over the names of what could not be created, parented to the main
// window; without the dialogs library there is nothing to show them in.
void ShowMissingPlugIns(CSeq* seq) {
    IShellDialogs* dialogs = shell::GetShellDialogs();
    if (!dialogs || !dialogs->HasDialog(IShellDialogs::Dialog::kMissingPlugIns)) return;
    std::vector<std::u16string> names;
    for (const CSeq::MissingItem& item : seq->GetMissingItems()) names.push_back(platform::text::fromUtf8(item.name));
    CWnd* main = AfxGetMainWnd();
    dialogs->RunMissingPlugIns(main ? main->GetSafeHwnd() : nullptr, names);
}

// The extension of a path: from its last dot when that lies in the file name.
CString ExtensionOf(const CString& path) {
    return CString(std::u16string(resources::ExtensionOfPath(path.str())).c_str());
}

CString FileNameOf(const CString& path) { return path.Mid(path.ReverseFind(u'/') + 1); }

// What the audio driver offers an import: its current rate and the rates it plays. Without a
// running engine the project's own rate stands for the current one and nothing is offered.
void DriverRates(CSeq* seq, std::int32_t* current, std::vector<std::int32_t>* offered) {
    IAudioDocument* document = seq ? seq->GetAudioDocument() : nullptr;
    *current = document ? document->GetSampleRate() : 0;
    offered->clear();
    IAudConfig* config = GetEngineConfig();
    if (!config)
        return;
    std::int32_t rate = 0;
    if (SUCCEEDED(config->GetDefaultSampleRate(&rate)) && rate > 0)
        *current = rate;
    std::int32_t count = 0;
    if (SUCCEEDED(config->GetSampleRateCount(&count)) && count > 0) {
        std::vector<std::int32_t> rates(static_cast<std::size_t>(count));
        if (SUCCEEDED(config->GetSampleRates(rates.data())))
            *offered = std::move(rates);
    }
    config->Release();
}

// The error report of the project's audio document; null without one.
IErrorUI* AudioErrorReportOf(CSeq* seq) {
    auto* audio = dynamic_cast<CAudDocument*>(seq ? seq->GetAudioDocument() : nullptr);
    return audio ? audio->GetErrorUI() : nullptr;
}

}  // namespace

void ShowLoadWarnings(CSeq* seq) {
    if (!seq)
        return;
    for (CSeq::FileResult code : seq->GetFileResults()) {
        if (code == kWarningMissingPlugIns)
            ShowMissingPlugIns(seq);
        else
            ShowWarning(LoadWarningText(seq, code));
    }
}

// ---- CSeqFileException ----

std::uint32_t CSeqFileException::MessageIdOfResult(std::int32_t result) {
    switch (result) {
        case 0: return 16411;
        case 2: case 8: return 16414;
        case 3: return 16417;
        case 4: return 16419;
        case 5: return 16420;
        case 6: return 17088;
        default: return 16413;
    }
}

BOOL CSeqFileException::GetErrorMessage(CString& text) const {
    text = m_message.IsEmpty() ? CString(LoadResString(MessageIdOfResult(m_result))) : m_message;
    return TRUE;
}

// ---- helpers ----

void EnsureKnownExtension(CString& path, const CString& defaultExtension, BOOL replaceKnown) {
    const CString ext = ExtensionOf(path);
    const bool known = resources::FindKnownDocumentExtension(ext.str()) != nullptr;
    if (!known) {
        path += defaultExtension;
    } else if (replaceKnown) {
        path = path.Left(path.GetLength() - ext.GetLength()) + defaultExtension;
    }
}

void StampProjectInfo(CSeq* seq) {
    if (!seq)
        return;
    if (seq->GetText(kTextAuthor).IsEmpty()) {
        CAppRegKey key(u"", 0, kRegRootCurrentUser, FALSE);
        CString author;
        key.GetString(u"User Name", u"", &author);
        seq->SetText(kTextAuthor, author);
    }
    StampCreatorVersion(seq);
    const CString author = seq->GetText(kTextAuthor);
    if (seq->GetText(kTextCopyright).IsEmpty() && !author.IsEmpty()) {
        int year = 1998;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local))
            year = local.tm_year + 1900;
        CString copyright;
        copyright.Format(LoadResString(kCopyrightFormatId), year);
        seq->SetText(kTextCopyright, copyright + u" " + author);
    }
}

// ---- the archive ----

void CQuorvaneDoc::Serialize(CArchive& ar) {
    if (!m_pSeq)
        throw CSeqFileException(kFileResultNoAudioSide, CString());
    const project_fs::path path = PathOf(ar.GetPathName());
    if (ar.IsLoading()) {
        // An unpacked bundle or interchange file keeps its audio in the folder the user chose; a
        // bundle whose audio is to be copied there takes the folder after the load, with the copy.
        const bool copyAudio = shell::GetAllowPerProjectAudio() && m_unpackedFromBundle && m_copyAudioAfterLoad &&
                               !m_unpackAudioFolder.IsEmpty();
        if (shell::GetAllowPerProjectAudio() && (m_unpackedFromBundle || m_pendingInterchangePath) &&
            !m_unpackAudioFolder.IsEmpty() && !copyAudio) {
            if (IAudioDocument* audio = m_pSeq->GetAudioDocument())
                audio->CheckAudioFolder(m_unpackAudioFolder);
        }
        // An interchange file is read into a project of the rate, depth and tempo chosen for it,
        // as its audio is converted and its clips placed by them.
        if (m_pendingInterchangeFormat) {
            m_pendingInterchangeFormat = 0;
            if (auto* audio = dynamic_cast<CAudDocument*>(m_pSeq->GetAudioDocument())) {
                audio->SetBitDepth(m_interchangeDepth, true);
                audio->SetSampleRate(m_interchangeRate, true);
                // The program's document takes the folder the media are copied into as its own.
                if (m_pendingInterchangePath && !m_unpackAudioFolder.IsEmpty())
                    audio->SetAudioFolder(m_unpackAudioFolder);
            }
            PutOmfImportTempo(m_pSeq, m_interchangeTempo);
        }
        m_pSeq->ClearFileResults();
        const CSeq::FileResult result = LoadFromPath(m_pSeq, path);
        ShowLoadWarnings(m_pSeq);
        // The audio side's own report: the failure's text, or shown once beside a good load.
        IErrorUI* report = AudioErrorReportOf(m_pSeq);
        std::u16string reported;
        if (report && report->HasError())
            report->GetText(&reported);
        if (result != kFileSuccess)
            throw CSeqFileException(result, reported.empty() ? m_pSeq->GetLoadMessage() : CString(reported.c_str()));
        if (!reported.empty()) {
            ShowWarning(CString(reported.c_str()));
            report->Clear();
        }
        if (copyAudio) {
            if (IAudioDocument* audio = m_pSeq->GetAudioDocument())
                audio->CheckAudioFolder(m_unpackAudioFolder);
            // The copies are named after the project the bundle becomes.
            CString title = FileNameOf(m_unpackProjectPath);
            if (const int dot = title.ReverseFind(u'.'); dot > 0)
                title = title.Left(dot);
            GetProjectAudioFiles().CopyAudioToFolder(m_pSeq, m_unpackAudioFolder.str(), title.str());
        }
        if (CSeqBagSet* bags = m_pSeq->GetBagSet())
            bags->RemoveBag(u"Console View Control Configs", TRUE);
        EnsureBusTrack();
        // The automation document reaches the edit commands' automation hook with that share.
        return;
    }
    // A project written under the project's own extension (or the template's) is written as a
    // project, whatever file it was read from; any other name keeps the form it was read in.
    const resources::FileExtension* known = resources::FindKnownDocumentExtension(ExtensionOf(ar.GetPathName()).str());
    if (known && (known->kind == resources::FileExtensionKind::Project ||
                  known->kind == resources::FileExtensionKind::Template))
        m_pSeq->SetFileKind(kProjectFileNative);
    // The open views hand their state (and what they edit of the project) to the project first.
    SaveViewsToDocument(this);
    m_pSeq->ClearFileResults();
    const CSeq::FileResult result = SaveToPath(m_pSeq, path);
    for (CSeq::FileResult code : m_pSeq->GetFileResults()) {
        if (code == 11)
            ShowWarning(LoadResString(18430));
        else if (code == 16)
            ShowWarning(LoadResString(18352));
        else
            throw CSeqFileException(code, m_pSeq->GetLoadMessage());
    }
    if (result != kFileSuccess)
        throw CSeqFileException(result, m_pSeq->GetLoadMessage());
}

// ---- new, open, save ----

BOOL CQuorvaneDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument())
        return FALSE;
    EnsureBusTrack();
    StampProjectInfo(m_pSeq);
    LoadDefaultSurroundConfig(this);
    return TRUE;
}

BOOL CQuorvaneDoc::InitNewProjectViews() {
    // The automation document's empty start, the topology's containers and the track view's
    // layout join this road with the automation share, the mixer and the track view.
    if (!IsLoaded())
        SetLoaded(TRUE);
    return TRUE;
}

BOOL CQuorvaneDoc::OnOpenDocument(LPCWSTR lpszPathName) {
    const CString path(lpszPathName ? lpszPathName : u"");
    std::error_code ec;
    const project_fs::path file = PathOf(path);
    if (project_fs::is_regular_file(file, ec) && project_fs::file_size(file, ec) == 0 && !ec) {
        // An empty file is a new project that already carries the path.
        if (!OnNewDocument() || !InitNewProjectViews())
            return FALSE;
        SetPathName(path, TRUE);
        return TRUE;
    }
    // A bundle is unpacked into a folder of the user's choice when the unpack dialog is there;
    // without it, it opens in place through the file layer's dispatcher. An interchange file
    // asks its import choices first (and, with folders of their own, the project's folders).
    BOOL createdProjectFolder = 0;
    BOOL createdAudioFolder = 0;
    m_unpackedFromBundle = 0;
    m_copyAudioAfterLoad = 0;
    m_pendingInterchangeFormat = 0;
    m_pendingInterchangePath = 0;
    IShellDialogs* dialogs = shell::GetShellDialogs();
    if (shell::GetAllowPerProjectAudio() && dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kUnBundle) &&
        IsWaveWithProjectChunk(file)) {
        UnBundleChoice choice;
        CWnd* main = AfxGetMainWnd();
        if (dialogs->RunUnBundle(main ? main->GetSafeHwnd() : nullptr, path.str(), &choice) != IDOK)
            return FALSE;
        if (choice.unpack && !choice.projectFolder.empty() && !choice.projectName.empty()) {
            m_unpackedFromBundle = 1;
            m_pendingBundlePath = 1;
            m_copyAudioAfterLoad = choice.copyAudio ? 1 : 0;
            m_unpackProjectPath = CString((choice.projectFolder + u"/" + choice.projectName +
                                           resources::ExtensionText(resources::kIdsProjectExtension)).c_str());
            m_unpackAudioFolder = CString(choice.audioFolder.c_str());
            createdProjectFolder = choice.createdProjectFolder ? 1 : 0;
            createdAudioFolder = choice.createdAudioFolder ? 1 : 0;
        }
    } else if (dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kUnpackOmf)) {
        UnpackOmfChoice choice;
        if (IsOmfFile(file.string(), &choice.fileRateNumerator, &choice.fileRateDenominator, &choice.fileBitDepth)) {
            DriverRates(m_pSeq, &choice.driverRate, &choice.offeredRates);
            CWnd* main = AfxGetMainWnd();
            if (dialogs->RunUnpackOmf(main ? main->GetSafeHwnd() : nullptr, path.str(), m_pSeq, &choice) != IDOK)
                return FALSE;
            m_pendingInterchangeFormat = 1;
            m_interchangeRate = choice.sampleRate;
            m_interchangeDepth = choice.bitDepth;
            m_interchangeTempo = choice.tempo;
            if (choice.perProjectFolder && !choice.projectPath.empty()) {
                m_pendingInterchangePath = 1;
                m_unpackProjectPath = CString(choice.projectPath.c_str());
                m_unpackAudioFolder = CString(choice.audioFolder.c_str());
                createdProjectFolder = choice.createdProjectFolder ? 1 : 0;
                createdAudioFolder = choice.createdAudioFolder ? 1 : 0;
            }
        }
    }
    const BOOL shiftDown = GetAsyncKeyState(VK_SHIFT) < 0;
    if (m_pSeq)
        m_pSeq->SetSafeModeActive(shiftDown);  // carried into the fresh project DeleteContents makes
    const BOOL opened = CDocument::OnOpenDocument(lpszPathName);
    m_pendingInterchangeFormat = 0;
    if (!opened)
        return FALSE;
    if (shell::GetAllowPerProjectAudio() && (m_unpackedFromBundle || m_pendingInterchangePath)) {
        m_createdProjectFolder = createdProjectFolder;
        m_createdAudioFolder = createdAudioFolder;
    }
    UpdateFileStats(this, FALSE);
    SetLoaded(TRUE);
    // Shift held opens the project bare: no stamp, no window layout.
    if (!shiftDown) {
        if (m_openAsTemplate) {
            StampProjectInfo(m_pSeq);
            m_openAsTemplate = 0;
        }
        ReloadDocumentViews(this);
        // A project that was saved with its file information shown shows it again.
        if (m_pSeq && m_pSeq->GetNotesFlag()) OpenAppView(this, ID_VIEW_FILE_INFO, TRUE);
    }
    // A project read from another program's file (MIDI, RIFF and interchange forms) gets the
    // user's default drum map when asked.
    if (shell::GetNonVexilDefaultDrumMap() && m_pSeq && m_pSeq->GetFileKind() >= kFirstForeignFileKind)
        ApplyDefaultDrumMap(this, shell::GetDrumMapFolder());
    if (CWnd* main = AfxGetMainWnd())
        ::SetFocus(main->GetSafeHwnd());
    return TRUE;
}

BOOL CQuorvaneDoc::OnSaveDocument(LPCWSTR lpszPathName) {
    if (m_pSeq && m_pSeq == CurrentEngineSeq() && shell::GetPauseDuringSave()) {
        CTransportPauser pause(m_pSeq);
        return CDocument::OnSaveDocument(lpszPathName);
    }
    return CDocument::OnSaveDocument(lpszPathName);
}

void CQuorvaneDoc::SetPathName(LPCWSTR path, BOOL addToMRU) {
    CDocument::SetPathName(path, addToMRU);
    m_fileName = FileNameOf(GetPathName());
    // The project names its audio by the file's title once the audio document takes a name.
}

void CQuorvaneDoc::ReportSaveLoadException(LPCWSTR lpszPathName, CException* e, BOOL bSaving, UINT nIDPDefault) {
    auto* fileError = dynamic_cast<CSeqFileException*>(e);
    const CString path(lpszPathName ? lpszPathName : u"");
    if (!bSaving && fileError && fileError->m_result == 2 &&
        ExtensionOf(path).CompareNoCase(LoadResString(kBundleExtensionId)) == 0) {
        CWnd* main = AfxGetMainWnd();
        MessageBoxW(main ? main->GetSafeHwnd() : nullptr, LoadResString(kBundleFailedId), LoadResString(1),
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CDocument::ReportSaveLoadException(lpszPathName, e, bSaving, nIDPDefault);
}

BOOL CQuorvaneDoc::DoSave(LPCWSTR lpszPathName, BOOL bReplace) {
    // Without a path the dialogs library's Save As asks for one (else the framework's picker);
    // the write is always OnSaveDocument.
    IShellDialogs* dialogs = shell::GetShellDialogs();
    if ((!lpszPathName || !*lpszPathName) && dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kFileSaveAs)) {
        FileSaveAsChoice choice;
        choice.path = (GetPathName().IsEmpty() ? GetTitle() : GetPathName()).str();
        choice.fileType = m_pSeq ? m_pSeq->GetFileKind() : 0;
        CWnd* main = AfxGetMainWnd();
        if (dialogs->RunFileSaveAs(main ? main->GetSafeHwnd() : nullptr, &choice) != IDOK || choice.path.empty())
            return FALSE;
        // The project row writes a project; the MIDI rows their forms; the other rows go by their
        // extension as any save does.
        static constexpr std::int32_t kMidiRowKinds[] = {kProjectFileMidi0, kProjectFileMidi1, kProjectFileRiffMidi,
                                                         kProjectFileRiffMidiVariant};
        // A name typed without a known extension takes its row's.
        static constexpr std::uint32_t kRowExtensionIds[] = {17460, 17457, 17458, 16714, 16714, 16533, 16533, 17460};
        CString path(choice.path.c_str());
        if (choice.chosenType >= 1 && choice.chosenType <= 8)
            EnsureKnownExtension(path, LoadResString(kRowExtensionIds[choice.chosenType - 1]), FALSE);
        choice.path = path.str();
        if (m_pSeq && choice.chosenType == 1) m_pSeq->SetFileKind(kProjectFileNative);
        if (m_pSeq && choice.chosenType >= 4 && choice.chosenType <= 7)
            m_pSeq->SetFileKind(kMidiRowKinds[choice.chosenType - 4]);
        // A project that keeps its audio in a folder of its own records that folder.
        if (shell::GetAllowPerProjectAudio() && choice.copyAudio && !choice.audioFolder.empty() && m_pSeq) {
            if (IAudioDocument* audio = m_pSeq->GetAudioDocument()) audio->CheckAudioFolder(choice.audioFolder.c_str());
        }
        return CDocument::DoSave(choice.path.c_str(), bReplace);
    }
    return CDocument::DoSave(lpszPathName, bReplace);
}

BOOL CQuorvaneDoc::DoFileSave() {
    const CString& path = GetPathName();
    if (path.IsEmpty())
        return DoSave(nullptr);
    std::error_code ec;
    const auto status = project_fs::status(PathOf(path), ec);
    const bool missing = ec || !project_fs::exists(status);
    const bool readOnly =
        !missing && (status.permissions() & project_fs::perms::owner_write) == project_fs::perms::none;
    if (readOnly)
        return DoSave(nullptr);
    if (!DoSave(path, TRUE))
        return FALSE;
    m_createdProjectFolder = 0;
    m_createdAudioFolder = 0;
    return TRUE;
}

BOOL CQuorvaneDoc::OpenPathOrNew(LPCWSTR path) {
    const CString text(path ? path : u"");
    std::error_code ec;
    bool builtIn = false;
    if (!project_fs::exists(PathOf(text), ec) && text.Find(u'/') >= 0) {
        const CString name = FileNameOf(text);
        for (std::uint32_t id : kBuiltInTemplateIds)
            builtIn = builtIn || name.CompareNoCase(LoadResString(id)) == 0;
    }
    if (!builtIn) {
        m_openAsTemplate = 1;
        const BOOL opened = OnOpenDocument(path);
        m_openAsTemplate = 0;
        if (opened) {
            if (!IsLoaded())
                SetLoaded(TRUE);
            return TRUE;
        }
    }
    if (!OnNewDocument())
        return FALSE;
    return InitNewProjectViews();
}

void CQuorvaneMFCDoc::ApplyPendingPath() {
    if (!shell::GetAllowPerProjectAudio())
        return;
    const CString path = m_unpackProjectPath;
    BOOL* pending = nullptr;
    if (m_pendingBundlePath && !path.IsEmpty())
        pending = &m_pendingBundlePath;
    else if (m_pendingInterchangePath && !path.IsEmpty())
        pending = &m_pendingInterchangePath;
    if (!pending)
        return;
    // Saved from now on as a project of its own, not in the form it was read from.
    if (m_pSeq)
        m_pSeq->SetFileKind(0);
    SetPathName(path, FALSE);
    *pending = 0;
}
