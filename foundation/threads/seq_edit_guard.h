// Scoped brackets around changes of a project that the audio and MIDI
// engines must not see half done.
//
// CSeqEditGuard marks one edit: it raises the project's edit depth, tells
// the document when the outermost edit begins and ends, swallows dropouts
// the edit caused and restarts playback afterwards when the edit stopped it
// or the renderer asked for a restart.
// CTransportPauser stops the transport for its lifetime: it holds the
// tracks' audio sources, stops playback (or parks the renderer) and restores
// exactly what it stopped. Pausers nest process-wide: only the outermost
// acts, and edit guards taken while any pauser lives do nothing.
// CMeterLocPauser holds every track's audio source on one side inside an
// edit guard, for the console and the track view.
//
// All of them are taken and dropped on the user-interface thread; a null
// project makes any of them inert.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/edited_project.h"
#include "interfaces/engine_transport.h"

struct IUnknown;

// Null unregisters. Without a transport no project is current (nothing is
// stopped or restarted); without a render engine no restart is requested.
void SetGuardTransport(IEngineTransport* transport);
IEngineTransport* GetGuardTransport();
void SetGuardRenderEngine(IRenderEngine* engine);
IRenderEngine* GetGuardRenderEngine();
// Called when an edit restarts playback, so that the status bar's dropout
// count starts again; null unregisters.
void SetDropoutDisplayReset(void (*reset)());
// Live transport pausers, process-wide.
std::int32_t GetTransportPauseDepth();

class CSeqEditGuard {
public:
    static constexpr std::uint32_t kNotifyDocument = 0x1;
    static constexpr std::uint32_t kFullRebuild = 0x2;

    CSeqEditGuard(IEditedProject* seq, std::uint32_t flags);
    ~CSeqEditGuard();
    CSeqEditGuard(const CSeqEditGuard&) = delete;
    CSeqEditGuard& operator=(const CSeqEditGuard&) = delete;

private:
    IEditedProject* m_seq;
    std::int32_t m_depth = 0;
    std::uint32_t m_dropoutsPending = 0;
    std::uint32_t m_wasPlaying = 0;
    std::uint32_t m_flags;
    bool m_active = false;
};

class CTransportPauser {
public:
    explicit CTransportPauser(IEditedProject* seq);
    ~CTransportPauser();
    CTransportPauser(const CTransportPauser&) = delete;
    CTransportPauser& operator=(const CTransportPauser&) = delete;

private:
    void Resume();
    void Reset();

    IEditedProject* m_seq;
    std::uint32_t m_dropoutsPending = 0;
    std::uint32_t m_stoppedPlayback = 0;
    std::uint32_t m_suspendedTransport = 0;
    std::uint32_t m_renderState = 0;
    std::vector<IUnknown*> m_holds;
};

class CMeterLocPauser {
public:
    // side is 0 or 1; any other side holds nothing.
    CMeterLocPauser(IEditedProject* seq, std::int32_t side);
    virtual ~CMeterLocPauser();
    CMeterLocPauser(const CMeterLocPauser&) = delete;
    CMeterLocPauser& operator=(const CMeterLocPauser&) = delete;

private:
    CSeqEditGuard* m_editGuard = nullptr;
    std::vector<IUnknown*> m_holds;
};
