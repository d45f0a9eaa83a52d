#include "ui/shell/quorvane_doc.h"

#include "ui/shell/hardware_owner.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/project/metronome.h"
#include "midi/host/drum_map.h"
#include "midi/host/rewire_device.h"
#include "midi/host/synth_rack.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/xtime.h"
#include "interfaces/metronome_audio.h"
#include "interfaces/time_server.h"
#include "platform/com/unknown.h"
#include "platform/system/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "ui/shell/doc_soundfonts.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/shell_state.h"

namespace {

// The registry: every live project a document made, with its document.
std::map<CSeq*, CQuorvaneDoc*>& Registry() {
    static auto* registry = new std::map<CSeq*, CQuorvaneDoc*>;
    return *registry;
}

ISelectionHolderFactory*& HolderFactory() {
    static ISelectionHolderFactory* factory = nullptr;
    return factory;
}

// The track whose strips echo MIDI input; -1 for none.
std::int32_t g_echoTrackId = -1;

// Names the documents' thread messages; never reused within the process.
std::atomic<std::uint32_t> g_nextDocSerial{0};

// Posts of a modified flag from another thread: how often, and how long to wait between tries.
constexpr int kModifiedFlagPosts = 21;
constexpr std::uint32_t kModifiedFlagRetryMs = 5;

// The default title's string.
constexpr std::uint32_t kDefaultTitleId = 16707;
constexpr std::uint32_t kIdsUnsavedDrumMaps = 17547;
constexpr std::uint32_t kIdsReWireRefusesClose = 18413;

class ProjectDocuments final : public ISeqDocuments {
public:
    void NotifyDocOfSeq(CSeq* seq, std::int32_t hint) override {
        if (CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq))
            doc->Notify(nullptr, hint, -1);
    }
    IProjectDocument* GetDocFromSeq(CSeq* seq) override { return CQuorvaneDoc::GetDocFromSeq(seq); }
    std::u16string GetDocumentPath(CSeq* seq) override {
        CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq);
        return doc ? doc->GetPathName().str() : std::u16string();
    }
};

void SetEchoTrack(std::int32_t id) {
    g_echoTrackId = id;
    SetInputEchoCurrentTrack(id);
}

}  // namespace

// ---- registry and factories ----

void SetSelectionHolderFactory(ISelectionHolderFactory* factory) { HolderFactory() = factory; }
ISelectionHolderFactory* GetSelectionHolderFactory() { return HolderFactory(); }

namespace {
IEnvelopeManagerFactory*& EnvelopeFactory() {
    static IEnvelopeManagerFactory* factory = nullptr;
    return factory;
}
}  // namespace

void SetEnvelopeManagerFactory(IEnvelopeManagerFactory* factory) { EnvelopeFactory() = factory; }
IEnvelopeManagerFactory* GetEnvelopeManagerFactory() { return EnvelopeFactory(); }

namespace {
DocCommandRowsInstaller& RowsInstaller() {
    static DocCommandRowsInstaller installer = nullptr;
    return installer;
}
}  // namespace

void SetDocCommandRowsInstaller(DocCommandRowsInstaller installer) { RowsInstaller() = installer; }
DocCommandRowsInstaller GetDocCommandRowsInstaller() { return RowsInstaller(); }

CQuorvaneDoc* CQuorvaneDoc::GetDocFromSeq(CSeq* seq) {
    auto it = Registry().find(seq);
    return it == Registry().end() ? nullptr : it->second;
}

void ApplyPendingModifiedFlags() {
    CQuorvaneDocTemplate* tmpl = GetProjectDocTemplate();
    if (!tmpl)
        return;
    for (CDocument* doc : tmpl->GetDocuments())
        if (auto* project = dynamic_cast<CQuorvaneMFCDoc*>(doc))
            project->ApplyPendingModifiedFlag();
}

void NotifyAllDocs(std::int32_t hint, std::intptr_t argument) {
    CQuorvaneDocTemplate* tmpl = GetProjectDocTemplate();
    // A document may close while it is notified: walk a copy and skip those gone.
    const std::vector<CDocument*> docs = tmpl->GetDocuments();
    for (CDocument* doc : docs) {
        const auto& now = tmpl->GetDocuments();
        if (std::find(now.begin(), now.end(), doc) == now.end())
            continue;
        if (auto* project = dynamic_cast<CQuorvaneDoc*>(doc))
            project->Notify(nullptr, hint, argument);
    }
}

BOOL IsOpenProjectDocument(const IProjectDocument* doc) {
    CQuorvaneDocTemplate* tmpl = doc ? GetProjectDocTemplate() : nullptr;
    if (!tmpl)
        return FALSE;
    for (CDocument* open : tmpl->GetDocuments()) {
        if (dynamic_cast<const IProjectDocument*>(open) == doc)
            return TRUE;
    }
    return FALSE;
}

CString GetSeqDocumentName(CSeq* seq) {
    CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq);
    if (!doc)
        return CString();
    return doc->GetPathName().IsEmpty() ? doc->GetTitle() : doc->GetPathName();
}

ISeqDocuments& GetProjectDocuments() {
    static ProjectDocuments documents;
    return documents;
}

std::int32_t GetCurrentEchoTrackId() { return g_echoTrackId; }

// ---- CQuorvaneDoc ----

bool CQuorvaneDoc::HintSetsModified(std::int32_t hint) {
    switch (hint) {
        case 13: case 14: case 23: case 25: case 26: case 27: case 29: case 30: case 31:
        case 35: case 36: case 37: case 38: case 39: case 40:
            return false;
        default:
            return true;
    }
}

CQuorvaneDoc::CQuorvaneDoc() { CreateFirstProject(); }

CQuorvaneDoc::~CQuorvaneDoc() { DestroyProject(); }

void CQuorvaneDoc::CreateFirstProject() {
    m_pSeq = CSeq::Create(nullptr, 1, 0);
    if (!m_pSeq)
        return;  // every accessor answers as for a document without a project
    Registry()[m_pSeq] = this;
    // Connected to the engine host, the project's tracks get their MIDI connections and its
    // audio document goes live: without this an opened project cannot play.
    m_pSeq->ConnectHost();
    // The document's soft-synth listener joins the rack once the rack takes listeners.
}

void CQuorvaneDoc::DestroyProject() {
    if (!m_pSeq)
        return;
    if (ISeqEngineState* engine = GetSeqEngineState(); engine && engine->GetCurrentSeq() == m_pSeq)
        engine->SetCurrentSeq(nullptr, 0);
    // A destroyed project never stays the one that holds the hardware.
    if (GetActiveSeq() == m_pSeq)
        SetActiveSeq(nullptr);
    Registry().erase(m_pSeq);
    CSeq::Destroy(m_pSeq);
    m_pSeq = nullptr;
}

void CQuorvaneDoc::ReplaceProject() {
    CSeq* old = m_pSeq;
    CSeq* fresh = CSeq::CreateDefault();
    if (!fresh)
        return;  // the old project stays: a document never goes without one by failing here
    if (old)
        fresh->SetSafeModeActive(old->IsSafeModeActive());
    ISeqEngineState* engine = GetSeqEngineState();
    if (old && engine && engine->GetCurrentSeq() == old) {
        engine->SetCurrentSeq(fresh, 0);
        SetEchoTrack(-1);
    }
    if (old) {
        if (GetActiveSeq() == old)
            SetActiveSeq(nullptr);
        Registry().erase(old);
        CSeq::Destroy(old);
    }
    m_pSeq = fresh;
    m_pSeq->ConnectHost();
    Registry()[m_pSeq] = this;
}

CBaseDocTemplate* CQuorvaneDoc::GetDocTemplate() {
    return dynamic_cast<CBaseDocTemplate*>(CDocument::GetDocTemplate());
}

void CQuorvaneDoc::SetCurrentTrack(std::int32_t trackId, BOOL notify) {
    if (trackId == CTrack::kSpecialId || !HasTrack(trackId) || trackId == m_currentTrack)
        return;
    m_currentTrack = trackId;
    RefreshCurrentTrackStrip(trackId);
    if (notify)
        Notify(nullptr, kHintCurrentTrack, -1);
}

void CQuorvaneDoc::RefreshCurrentTrackStrip(std::int32_t id) {
    if (!m_pSeq || m_pSeq != CurrentEngineSeq())
        return;
    CTrack* track = GetTrackById(id);
    if (!track || track->GetStrip().GetOutputPort() < 0)
        return;
    // The previous echo track's strip repaints through the track view, which comes with the
    // track-view issue.
    SetEchoTrack(id);
}

std::int32_t CQuorvaneDoc::GetTrackIdAt(std::int32_t index, BOOL) {
    return m_pSeq ? m_pSeq->GetTrackIdAt(index) : -1;
}

std::int32_t CQuorvaneDoc::GetTrackIndex(std::int32_t trackId) {
    return m_pSeq ? m_pSeq->GetTrackIndex(trackId) : -1;
}

std::int32_t CQuorvaneDoc::GetTrackCount(BOOL withBusTrack) {
    return m_pSeq ? m_pSeq->GetTrackCount(withBusTrack) : 0;
}

CTrack* CQuorvaneDoc::GetTrackById(std::int32_t id) {
    CTrack* track = nullptr;
    if (!m_pSeq || FAILED(m_pSeq->GetTrackById(id, &track)))
        return nullptr;
    return track;
}

CTrack* CQuorvaneDoc::GetTrack(std::int32_t position) {
    CTrack* track = nullptr;
    if (!m_pSeq || FAILED(m_pSeq->GetTrack(position, &track)))
        return nullptr;
    return track;
}

BOOL CQuorvaneDoc::HasTrack(std::int32_t id) { return m_pSeq ? m_pSeq->HasTrackId(id) : FALSE; }

BOOL CQuorvaneDoc::WillTrackRecord(CTrack* track) {
    if (!track)
        return FALSE;
    const CStrip& strip = track->GetStrip();
    if (strip.recordArmed)
        return strip.input != -1 || strip.inputFilter.IsAnyPortEnabled();
    // The project's record-exclusion flag joins this test once the project keeps one.
    const BOOL playsOrIsBus = strip.GetOutputPort() >= 0 || track->IsSpecial();
    return shell::GetAllowUnArmedRecord() && playsOrIsBus && track->GetTrackId() == m_currentTrack;
}

void CQuorvaneDoc::SetNowTime(const CXTime& time) {
    if (!m_pSeq)
        return;
    IRenderEngine* render = GetGuardRenderEngine();
    const bool renderRuns = render && render->GetRunState() != IRenderEngine::kRunStopped;
    if (shell::GetSetNowTimeWithGapping() && m_pSeq == CurrentEngineSeq() &&
        (shell::IsTransportRunning() || renderRuns)) {
        CTransportPauser pause(m_pSeq);
        m_pSeq->SetNow(time);
    } else {
        CSeqEditGuard guard(m_pSeq, 1);
        m_pSeq->SetNow(time);
    }
}

void CQuorvaneDoc::SetAuxTime(std::int64_t ticks) {
    if (!m_pSeq)
        return;
    m_pSeq->SetAuxTime(ticks);
    const std::int64_t rounded = (ticks >> 16) + ((ticks >> 15) & 1);
    Notify(nullptr, kHintReturnTime, static_cast<std::intptr_t>(rounded));
}

void CQuorvaneDoc::ApplyMetronome() {
    CMetronome* metronome = m_pSeq ? m_pSeq->GetMetronome() : nullptr;
    if (!metronome)
        return;
    CTransportPauser pause(m_pSeq);
    if (IMetronomeAudio* audio = metronome->GetAudio())
        audio->LoadFrom(metronome);
}

void CQuorvaneDoc::SetLoaded(BOOL loaded) {
    m_loaded = loaded ? 1 : 0;
    if (!loaded)
        return;
    if (m_modifiedWhileLoading) {
        SetModifiedFlag(TRUE);
        m_modifiedWhileLoading = 0;
    }
    Notify(nullptr, kHintLoaded, -1);
    // A stopped audio engine is started by the main frame's audio-engine command (33614), once
    // the main frame answers it.
    constexpr UINT kAudioEngineOnOff = 33614;
    IRenderEngine* render = GetGuardRenderEngine();
    if (render && render->GetRunState() == IRenderEngine::kRunStopped) {
        if (CWnd* main = AfxGetMainWnd())
            ::PostMessageW(main->GetSafeHwnd(), WM_COMMAND, kAudioEngineOnOff, 0);
    }
}

CString CQuorvaneDoc::GetDefaultTitle() {
    if (!GetPathName().IsEmpty())
        return m_fileName;
    if (m_defaultTitle.IsEmpty())
        m_defaultTitle = LoadResString(kDefaultTitleId);
    return m_defaultTitle;
}

CString CQuorvaneDoc::GetProjectName() {
    if (m_pSeq) {
        CString name = m_pSeq->GetText(0);
        if (!name.IsEmpty())
            return name;
    }
    if (!GetTitle().IsEmpty())
        return GetTitle();
    return GetDefaultTitle();
}

void CQuorvaneDoc::EnsureBusTrack() {
    if (!m_pSeq)
        return;
    CTrack* bus = GetTrackById(CTrack::kSpecialId);
    if (!bus)
        bus = CTrack::CreateTrack(m_pSeq, CTrack::kSpecialId, 0, 1);
    if (bus && !bus->IsSpecial())
        bus->SetSpecialMark(TRUE);
}

// ---- CQuorvaneMFCDoc ----

CString CQuorvaneMFCDoc::ThreadMessageName(std::uint32_t serial) {
    CString name;
    name.Format(u"QZThrdSafeSetModifyFlag Inst:%d", static_cast<int>(serial));
    return name;
}

ISoundFontProject* CQuorvaneMFCDoc::GetSoundFontProject() {
    if (!m_soundFontProject) m_soundFontProject = std::make_unique<shell::CDocSoundFontProject>(*this);
    return m_soundFontProject.get();
}

CQuorvaneMFCDoc::CQuorvaneMFCDoc() : m_serial(++g_nextDocSerial) {
    m_accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(CQuorvaneDocTemplate::kResourceId));
    RebuildSelectionHolder();
    InitViewCommands();
    InitToolsCommands();
    InitProjectStatsCommands();
    if (DocCommandRowsInstaller install = GetDocCommandRowsInstaller())
        install(*this);
    // The document's own envelope manager (the clips pane's, through the registered factory):
    // it only keeps the document as its owner.
    if (IEnvelopeManagerFactory* factory = GetEnvelopeManagerFactory()) {
        m_ownEnvelopeManager = factory->CreateEnvelopeManager(this);
        m_envelopeFactory = m_ownEnvelopeManager ? factory : nullptr;
        m_envelopeManager = m_ownEnvelopeManager;
    }
    // Named by the document's serial rather than its address: a flag posted for a closed
    // document must not reach a new document that happens to live at the same address.
    Register(ThreadMessageName(m_serial));
    AdviseSynthRack(TRUE);
}

void CQuorvaneMFCDoc::AdviseSynthRack(BOOL add) {
    if (auto* rack = m_pSeq ? dynamic_cast<CSynthRack*>(m_pSeq->GetSynthRack()) : nullptr)
        rack->Advise(&m_synthAdvice, add);
}

HRESULT CQuorvaneMFCDoc::CSynthAdvice::RacksChanged() {
    m_doc.Notify(nullptr, kHintSynthRack, -1);
    m_doc.Notify(nullptr, kHintSynthOutputs, -1);
    return S_OK;
}

HRESULT CQuorvaneMFCDoc::CSynthAdvice::OnSynthMoving(std::int32_t, std::int32_t) {
    m_doc.Notify(nullptr, kHintSynthRack, -1);
    return S_OK;
}

CQuorvaneMFCDoc::~CQuorvaneMFCDoc() {
    m_soundFontProject.reset();
    AdviseSynthRack(FALSE);
    if (m_envelopeManager == m_ownEnvelopeManager)
        m_envelopeManager = nullptr;
    if (m_ownEnvelopeManager && m_envelopeFactory)
        m_envelopeFactory->FreeEnvelopeManager(m_ownEnvelopeManager);
    m_ownEnvelopeManager = nullptr;
    FreeHolder();
    // The automation gangs of the project go with the automation share of the document.
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);
}

void CQuorvaneMFCDoc::FreeHolder() {
    if (m_holder && m_holderFactory)
        m_holderFactory->FreeSelectionHolder(m_holder);
    m_holder = nullptr;
    m_holderFactory = nullptr;
}

void CQuorvaneMFCDoc::RebuildSelectionHolder() {
    FreeHolder();
    if (ISelectionHolderFactory* factory = GetSelectionHolderFactory(); factory && m_pSeq) {
        m_holder = factory->InitSelectionHolder(this);
        m_holderFactory = m_holder ? factory : nullptr;
    }
}

CSelection* CQuorvaneMFCDoc::GetSelection() { return m_holder ? m_holder->GetSelection() : nullptr; }

void CQuorvaneMFCDoc::DropSelectionContents() {
    if (m_holder)
        m_holder->DropContents();
}

void CQuorvaneMFCDoc::SetSelectionTimeServer(ITimeServer* server) {
    if (m_holder)
        m_holder->SetTimeServer(server);
}

void CQuorvaneMFCDoc::OnSelectionChanged(void* sender) {
    if (m_holder)
        m_holder->NotifySelectionChanged(sender);
}

void CQuorvaneMFCDoc::ExecuteCommand(CUndoAction* command) {
    if (!command)
        return;
    if (m_holder && m_holder->RunInteractive(command) && command->IsDone() && m_undoHistory.Push(command))
        return;
    delete command;
}

void CQuorvaneMFCDoc::Notify(void* sender, std::int32_t hint, std::intptr_t argument) {
    // Hint 13 refreshes the main frame's note inspector and the play-selection clips, and hint
    // 15 runs the tracks' post-load fix-up; both join here with the main frame and the tracks'
    // fix-up.
    if (hint == kHintTimebase && (argument & 0xFFFF) == 0 && m_pSeq) {
        if (ITimeServer* server = m_pSeq->GetTimeServer()) {
            const std::intptr_t timebase = server->GetTimebase() & 0xFFFF;
            argument = timebase | (timebase << 16);
        }
    }
    // Deleted tracks leave the selection before any view hears of them.
    if (m_holder)
        m_holder->ForwardTracksDeletedHint(hint, argument);
    if (!IsTrackingViews())
        return;
    // Views read the argument as the hint says (a track id, a time, -1, or for hint 13 the
    // address of the selection's two summaries), never as an object.
    UpdateAllViews(static_cast<CView*>(sender), hint, reinterpret_cast<CObject*>(argument));
    // The main frame's toolbars and transport bar hear the hints of the active view's document.
    if (CMainFrame* frame = GetMainFrame(); frame && frame->GetActiveProjectDocument() == this)
        frame->BroadcastDocUpdate(hint, argument, 0);
    if (HintSetsModified(hint))
        SetModifiedFlag(TRUE);
}

void CQuorvaneMFCDoc::SetModifiedFlag(BOOL bModified) {
    if (!IsRegistered() || GetCurrentThreadId() == GetThreadId()) {
        // A change made here is newer than any value a refused post left behind.
        m_pendingModified.store(-1);
        ApplyModifiedFlag(bModified);
        return;
    }
    // Another thread never touches the document: it hands the change to the user-interface
    // thread, which applies it when it takes the message.
    for (int attempt = 0; attempt < kModifiedFlagPosts; ++attempt) {
        if (Post(bModified ? 1 : 0, 0)) {
            m_pendingModified.store(-1);
            return;
        }
        Sleep(kModifiedFlagRetryMs);
    }
    // The queue kept refusing: the value waits for the user-interface thread's next pass (and
    // for any save prompt) instead of being lost, so the edit is still offered for saving.
    m_pendingModified.store(bModified ? 1 : 0);
}

BOOL CQuorvaneMFCDoc::ApplyPendingModifiedFlag() {
    const int pending = m_pendingModified.exchange(-1);
    if (pending < 0)
        return FALSE;
    ApplyModifiedFlag(pending != 0);
    return TRUE;
}

void CQuorvaneMFCDoc::ApplyModifiedFlag(BOOL modified) {
    const bool changed = (IsModified() != FALSE) != (modified != FALSE);
    CDocument::SetModifiedFlag(modified);
    if (modified)
        ++m_editsSinceSave;
    else
        m_editsSinceSave = 0;
    // The frames' titles show the flag ("*" in the track view's): they are written again when
    // it changes.
    if (changed) {
        const CString title = GetTitle();
        SetTitle(title.GetString());
    }
}

void CQuorvaneMFCDoc::OnThreadMessage(WPARAM wParam, LPARAM) { ApplyModifiedFlag(wParam != 0); }

void CQuorvaneMFCDoc::DeleteContents() {
    m_undoHistory.Clear();
    std::filesystem::path projectFolder;
    std::filesystem::path audioFolder;
    if (shell::GetAllowPerProjectAudio()) {
        if (!GetPathName().IsEmpty())
            projectFolder = std::filesystem::path(platform::text::toUtf8(GetPathName().str())).parent_path();
        if (!m_unpackAudioFolder.IsEmpty())
            audioFolder = std::filesystem::path(platform::text::toUtf8(m_unpackAudioFolder.str()));
    }
    // The selection lets go of the old project before it is destroyed, and is built again over
    // the new one.
    FreeHolder();
    AdviseSynthRack(FALSE);
    ReplaceProject();
    AdviseSynthRack(TRUE);
    if (shell::GetAllowPerProjectAudio()) {
        // Folders an unpack or a new project in a folder of its own created go again while
        // they are empty: the audio folder first, as it may lie in the project folder.
        const auto removeIfEmpty = [](const std::filesystem::path& folder) {
            std::error_code ec;
            if (!folder.empty() && std::filesystem::is_directory(folder, ec) && std::filesystem::is_empty(folder, ec))
                std::filesystem::remove(folder, ec);
        };
        if (m_createdAudioFolder) removeIfEmpty(audioFolder);
        if (m_createdProjectFolder) removeIfEmpty(projectFolder);
    }
    RebuildSelectionHolder();
    CDocument::DeleteContents();
}

void CQuorvaneMFCDoc::OnCloseDocument() {
    // The orphan automation groups are settled with the automation share of the document. The
    // project gives up the hardware before it goes: the hand-over must not keep it as owner or
    // pending owner, or its timer would reach a deleted document.
    shell::OnHardwareProjectClosing(this);
    CDocument::OnCloseDocument();
}

BOOL CQuorvaneMFCDoc::CanCloseFrame(CFrameWnd* pFrame) {
    const bool lastView = GetViews().size() <= 1;
    if (shell::IsTransportRunning() && m_pSeq && m_pSeq == CurrentEngineSeq() && lastView)
        return FALSE;
    if (!lastView)
        return TRUE;
    return CDocument::CanCloseFrame(pFrame);
}

BOOL CQuorvaneMFCDoc::SaveModified() {
    ApplyPendingModifiedFlag();
    if (!ConfirmUnsavedDrumMaps())
        return FALSE;
    return CDocument::SaveModified();
}

BOOL CQuorvaneMFCDoc::ConfirmUnsavedDrumMaps() {
    CSeq* seq = GetSeq();
    const std::int32_t routers = seq ? seq->GetOutRouterCount() : 0;
    for (std::int32_t i = 0; i < routers; ++i) {
        IUnknown* router = seq->GetOutRouter(i);
        platform::com::ComPtr<IDrumMap> map;
        if (!router || FAILED(router->QueryInterface(platform::com::uuidof<IDrumMap>(),
                                                     platform::com::ppvArg(map.GetAddressOf()))))
            continue;
        // A map that cannot tell counts as saved.
        if (map->IsModified() != S_OK)
            continue;
        CWnd* main = AfxGetMainWnd();
        return MessageBoxW(main ? main->GetSafeHwnd() : nullptr, LoadResString(kIdsUnsavedDrumMaps),
                           LoadResString(1), MB_YESNO | MB_ICONEXCLAMATION) == IDYES
                   ? TRUE
                   : FALSE;
    }
    return TRUE;
}

BOOL CQuorvaneMFCDoc::ConfirmReWireDevicesClose() {
    auto* rack = m_pSeq ? dynamic_cast<CSynthRack*>(m_pSeq->GetSynthRack()) : nullptr;
    const std::int32_t synths = rack ? rack->GetSynthCount() : 0;
    for (std::int32_t i = 0; i < synths; ++i) {
        platform::com::ComPtr<IUnknown> synth;
        synth.Attach(rack->GetSynth(i));
        platform::com::ComPtr<IReWireDevice> device;
        if (!synth || FAILED(synth->QueryInterface(platform::com::uuidof<IReWireDevice>(),
                                                   platform::com::ppvArg(device.GetAddressOf()))))
            continue;
        if (device->CheckClose() != 0)
            continue;
        CString text;
        text.Format(LoadResString(kIdsReWireRefusesClose), rack->GetDisplayName(i).c_str());
        CWnd* main = AfxGetMainWnd();
        MessageBoxW(main ? main->GetSafeHwnd() : nullptr, text, LoadResString(1),
                    MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}
