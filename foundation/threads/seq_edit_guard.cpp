/*
 * Brackets project edits and transport pauses with constructor and destructor pairs that share the
 * registered transport, the render engine and one process-wide pause depth. An edit guard opens an
 * edit on the project, and the outermost one may cycle a pauser as it closes, to restart what is
 * running. The outermost pauser takes source holds, stops playback or parks the renderer, and
 * undoes this before it lowers the pause depth. A guard created while a pauser lives opens no edit
 * at all.
 */
#include "foundation/threads/seq_edit_guard.h"

#include <atomic>

#include "foundation/threads/global_edit_depth.h"
#include "interfaces/topology_manager.h"
#include "platform/com/unknown.h"

namespace {

std::atomic<IEngineTransport*> g_transport{nullptr};
std::atomic<IRenderEngine*> g_renderEngine{nullptr};
std::atomic<void (*)()> g_dropoutDisplayReset{nullptr};
// Counts only pausers that have a project; one with a null project neither raises nor lowers it.
std::atomic<std::int32_t> g_pauseDepth{0};

bool IsCurrent(IEditedProject* seq) {
    IEngineTransport* transport = g_transport.load();
    return transport != nullptr && transport->GetCurrentProject() == seq;
}

bool IsCurrentAndPlaying(IEditedProject* seq) {
    return IsCurrent(seq) && g_transport.load()->IsPlaying() != 0;
}

// Holds the sources of every ordinary track on both sides, or on one side.
void HoldSources(IEditedProject* seq, std::int32_t firstSide, std::int32_t lastSide,
                 bool askFirst, std::vector<IUnknown*>* holds) {
    ITopologyManager* topology = seq->GetTopology();
    if (topology == nullptr)
        return;
    const std::int32_t count = seq->GetEditTrackCount();
    for (std::int32_t position = 0; position < count; ++position) {
        std::int32_t index = 0;
        if (FAILED(seq->GetTrackIndexAt(position, &index)))
            continue;
        for (std::int32_t side = firstSide; side <= lastSide; ++side) {
            // Transport pausers ask first and skip a source that needs no hold; the meter pauser
            // passes false and tries each one.
            if (askFirst && topology->NeedsNoHold(index, side))
                continue;
            // The list takes over the returned reference until ReleaseHolds gives it back; a
            // success without an object adds nothing.
            IUnknown* hold = nullptr;
            if (SUCCEEDED(topology->HoldSource(index, side, &hold)) && hold != nullptr)
                holds->push_back(hold);
        }
    }
}

void ReleaseHolds(std::vector<IUnknown*>* holds) {
    for (IUnknown* hold : *holds)
        hold->Release();
    holds->clear();
}

}  // namespace

void SetGuardTransport(IEngineTransport* transport) {
    g_transport.store(transport);
}

IEngineTransport* GetGuardTransport() {
    return g_transport.load();
}

void SetGuardRenderEngine(IRenderEngine* engine) {
    g_renderEngine.store(engine);
}

IRenderEngine* GetGuardRenderEngine() {
    return g_renderEngine.load();
}

void SetDropoutDisplayReset(void (*reset)()) {
    g_dropoutDisplayReset.store(reset);
}

std::int32_t GetTransportPauseDepth() {
    return g_pauseDepth.load();
}

CSeqEditGuard::CSeqEditGuard(IEditedProject* seq, std::uint32_t flags)
    : m_seq(seq), m_flags(flags) {
    if (m_seq == nullptr || g_pauseDepth.load() > 0)
        return;
    m_active = true;
    // A result of 1 marks the outermost edit. It is kept because the destructor decides by it
    // whether to notify and restart.
    m_depth = m_seq->BeginEdit();
    // Sampled before the edit, so that dropouts already pending by then are not acknowledged along
    // with the edit's own.
    m_dropoutsPending = m_seq->HasPendingDropouts() ? 1 : 0;
    m_wasPlaying = IsCurrentAndPlaying(m_seq) ? 1 : 0;
    IncrementGlobalEditDepth();
    if (m_depth == 1 && (m_flags & kNotifyDocument))
        m_seq->NotifyDocument(IEditedProject::kNotifyEditBegins);
}

CSeqEditGuard::~CSeqEditGuard() {
    // A guard made inert by a pauser stays inert even if the pause ended
    // while it lived: it raised nothing, so it must lower nothing.
    if (!m_active)
        return;
    if (m_depth == 1 && !m_dropoutsPending && IsCurrent(m_seq))
        m_seq->AcknowledgeDropouts();
    DecrementGlobalEditDepth();
    m_seq->EndEdit((m_flags & kFullRebuild) ? 1 : 0);
    if (m_depth != 1)
        return;
    if (m_flags & kNotifyDocument)
        m_seq->NotifyDocument(IEditedProject::kNotifyEditEnds);
    const bool nowPlaying = IsCurrentAndPlaying(m_seq);
    // Playing before and stopped now goes straight on. The other three cases need a request from
    // the renderer, and asking consumes it.
    if (!m_wasPlaying || nowPlaying) {
        IRenderEngine* render = g_renderEngine.load();
        if (render == nullptr || !render->ConsumeRestartRequest())
            return;
    }
    if (auto reset = g_dropoutDisplayReset.load())
        reset();
    m_seq->ClearResyncPending();
    // Destroyed at the closing brace, so it stops and resumes in one go, after the edit itself has
    // ended.
    CTransportPauser restart(m_seq);
}

CTransportPauser::CTransportPauser(IEditedProject* seq) : m_seq(seq) {
    if (m_seq == nullptr)
        return;
    // fetch_add returns the old depth: the first pauser gets 0 + 1 = 1 and acts, a second gets 1 +
    // 1 = 2 and leaves without holds or flags.
    if (g_pauseDepth.fetch_add(1) + 1 != 1)
        return;
    HoldSources(m_seq, 0, 1, true, &m_holds);
    m_dropoutsPending = m_seq->HasPendingDropouts() ? 1 : 0;
    IncrementGlobalEditDepth();
    m_seq->NotifyDocument(IEditedProject::kNotifyEditBegins);
    if (!IsCurrent(m_seq))
        return;
    IEngineTransport* transport = g_transport.load();
    IRenderEngine* render = g_renderEngine.load();
    if (!transport->IsPlaying()) {
        // Kept so that Resume sets the renderer running again only if it was running here.
        m_renderState = render ? render->GetRunState() : IRenderEngine::kRunStopped;
    } else {
        if (transport->IsTransportRunning()) {
            m_suspendedTransport = 1;
            transport->SuspendTransport();
        }
        m_stoppedPlayback = 1;
        transport->StopPlayback(0);
    }
    if (render)
        render->SetRunState(IRenderEngine::kRunStopped);
}

CTransportPauser::~CTransportPauser() {
    if (m_seq == nullptr)
        return;
    // The depth stays at 1 during Resume, which tests for it, and guards created meanwhile remain
    // inert.
    if (g_pauseDepth.load() == 1) {
        if (!m_dropoutsPending && IsCurrent(m_seq))
            m_seq->AcknowledgeDropouts();
        Resume();
        ReleaseHolds(&m_holds);
    }
    g_pauseDepth.fetch_sub(1);
}

void CTransportPauser::Resume() {
    IEngineTransport* transport = g_transport.load();
    // Another project may have become current during the pause; playback is then not started for
    // this one.
    if ((m_suspendedTransport || m_stoppedPlayback) && IsCurrent(m_seq)) {
        transport->ReattachProject(m_seq);
        if (m_suspendedTransport)
            transport->ResumeTransport();
        if (m_stoppedPlayback)
            transport->StartPlayback(0, 0);
    } else if (m_renderState == IRenderEngine::kRunRunning) {
        if (IRenderEngine* render = g_renderEngine.load())
            render->SetRunState(IRenderEngine::kRunRunning);
    }
    if (g_pauseDepth.load() == 1)
        m_seq->NotifyDocument(IEditedProject::kNotifyEditEnds);
    Reset();
    DecrementGlobalEditDepth();
}

void CTransportPauser::Reset() {
    m_stoppedPlayback = 0;
    m_suspendedTransport = 0;
    // The project stays known to the destructor, which releases the holds
    // and lowers the pause depth after this.
}

CMeterLocPauser::CMeterLocPauser(IEditedProject* seq, std::int32_t side) {
    if (seq != nullptr && (side == 0 || side == 1))
        HoldSources(seq, side, side, false, &m_holds);
    // Created after the holds and deleted before their release, so the sources stay held for the
    // whole edit, its closing restart included.
    m_editGuard = new CSeqEditGuard(seq, CSeqEditGuard::kNotifyDocument);
}

CMeterLocPauser::~CMeterLocPauser() {
    delete m_editGuard;
    ReleaseHolds(&m_holds);
}
