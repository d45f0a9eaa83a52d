// CEngineState: the sequencer engine's process-wide state that the project
// sequence and the edit guards consult: the current project, the playing
// flag, the transport's running flag, the engine lock, the pending locate,
// the core's hold flag and resync requests, the clock the transport runs on
// and the last note heard on MIDI input. The transport and the engine core
// set them; the application registers the one instance at start-up
// (SetSeqEngineState, SetGuardTransport). The current project and the
// transport calls belong to the user-interface thread; the flags may be read
// and written by the engine's threads; the engine lock is taken by the play
// thread while it reads positions and by the user interface while it moves
// them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "interfaces/engine_state.h"
#include "interfaces/engine_transport.h"

class ISeqCore;

class CEngineState final : public ISeqEngineState, public IEngineTransport {
public:
    // Clock sources of the transport's timer manager.
    static constexpr std::int32_t kClockInternal = 0;
    static constexpr std::int32_t kClockAudio = 3;

    // ISeqEngineState.
    // Published atomically: the engine's threads read it without a lock.
    CSeq* GetCurrentSeq() override { return m_currentSeq.load(std::memory_order_acquire); }
    BOOL IsPlaying() override { return m_playing.load(std::memory_order_acquire) ? 1 : 0; }
    // Makes the project current (null detaches). While the sequencer engine
    // runs: refused (S_FALSE) while playing; input is paused, the old
    // project's plug-ins let go, the new one's bound, its clock chosen by its
    // clock source (audio only with an open audio layer that has work),
    // its loop, record filter and sync outputs handed on, its port routing
    // refreshed unless `keepRouting`, and the clock activated: S_OK when it
    // is active and input runs again, else S_FALSE. Without the engine the
    // project is only attached.
    HRESULT SetCurrentSeq(CSeq* seq, std::int32_t keepRouting) override;
    std::int32_t GetLastMidiInNote() override {
        return m_lastMidiInNote.load(std::memory_order_relaxed);
    }
    void LockEngine() override { m_engineLock.lock(); }
    void UnlockEngine() override { m_engineLock.unlock(); }
    // The loop travels in one word, so that a reader never pairs the start
    // of one locate with the end of another; a range that is not a loop is
    // not taken.
    void SetPendingLocate(std::int32_t startTicks, std::int32_t endTicks) override;
    BOOL GetPendingLocate(std::int32_t* startTicks, std::int32_t* endTicks) override;
    void ClearPendingLocate() override { m_pendingLocate.store(false); }
    BOOL GetCoreHold() override { return m_coreHold.load() ? 1 : 0; }
    void SetCoreHold(BOOL hold) override { m_coreHold.store(hold != 0); }
    // Asks the transport for the audio clock and raises both resync
    // requests; true when the transport now runs on the audio clock (it can
    // only when the audio engine offers its clock).
    BOOL SelectAudioClockForResync() override;
    void PumpTransport() override { m_pumps.fetch_add(1); }
    void ResyncCore() override { m_coreResync.store(true); }
    // The current project's clock is moved to the now time the project last
    // placed (CSeq::GetNowTicks) and the core asked to resync to it; nothing
    // while playing, or without a connected current project with a clock.
    void SetNowWhileStopped() override;
    // Handed on to the engine core when one is attached.
    void SetCoreLoop(BOOL enabled, std::int32_t from, std::int32_t thru) override;
    // Handed to the engine's core while the sequencer engine runs.
    void ApplyInputProps(const CSeqInputProps& props) override;
    void ApplyOutputProps(const CSeqOutputProps& props) override;
    // A track's or a project's strip state to the output ports (see
    // engine_settings.h for when a port takes it).
    void UpdateTrackRouting(CTrack* track) override;
    void UpdateSeqRouting(CSeq* seq) override;

    // IEngineTransport (the pausers and edit guards).
    IEditedProject* GetCurrentProject() override;
    BOOL IsTransportRunning() override { return m_transportRunning.load() ? 1 : 0; }
    void SuspendTransport() override { m_transportRunning.store(false); }
    // Only with a current project.
    void ResumeTransport() override;
    // Stops playback of the current project: transport and playing flag off
    // (through the engine's transport, which stops the core, while the
    // engine runs).
    void StopPlayback(std::int32_t flag) override;
    // Starts playback of the current project from its now time (through the
    // engine's transport while the engine runs).
    void StartPlayback(std::int32_t flag, std::int32_t mode) override;
    HRESULT ReattachProject(IEditedProject* project) override;

    BOOL IsRecording() override { return m_recording.load(std::memory_order_acquire) ? 1 : 0; }
    BOOL GetPunchRange(std::int32_t* from, std::int32_t* to) override;
    void SetRecording(BOOL recording) { m_recording.store(recording != 0, std::memory_order_release); }
    // Punching in and out between two ticks (off: record everything).
    void SetPunchRange(BOOL on, std::int32_t from, std::int32_t to);

    // Set when playback starts, cleared when it stops.
    void SetPlaying(BOOL playing) { m_playing.store(playing != 0, std::memory_order_release); }
    void SetLastMidiInNote(std::int32_t note) {
        m_lastMidiInNote.store(note, std::memory_order_relaxed);
    }
    BOOL IsLocatePending() const { return m_pendingLocate.load() ? 1 : 0; }
    // The clock source the transport runs on, and whether the audio engine
    // offers its clock (without it a request for the audio clock is kept
    // but the transport stays where it is).
    std::int32_t GetTransportClock() const { return m_transportClock.load(); }
    void SetAudioClockAvailable(BOOL available) { m_audioClockAvailable.store(available != 0); }
    // The two resync requests of a resync on the audio clock, and the
    // core's own resync request; each question clears what it answers.
    BOOL TakeClockResyncRequests();
    BOOL TakeCoreResyncRequest() { return m_coreResync.exchange(false) ? 1 : 0; }
    std::int32_t GetPumpCount() const { return m_pumps.load(); }
    // The engine core the loop range goes to (null: the sequencer engine's
    // core while it runs).
    void SetCore(ISeqCore* core) { m_core.store(core); }

private:
    // The steps of making a project current while the engine runs.
    BOOL ActivateSeq(CSeq* seq, BOOL keepRouting);
    ISeqCore* Core();

    std::atomic<CSeq*> m_currentSeq{nullptr};
    // Compared only, never followed: the project made current last.
    CSeq* m_lastActivated = nullptr;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_recording{false};
    // Punch range: on flag, from and to ticks, read by the input thread.
    std::atomic<bool> m_punchOn{false};
    std::atomic<std::int32_t> m_punchFrom{0};
    std::atomic<std::int32_t> m_punchTo{0};
    std::atomic<bool> m_transportRunning{false};
    std::atomic<std::int32_t> m_lastMidiInNote{0};
    std::recursive_mutex m_engineLock;
    std::atomic<bool> m_pendingLocate{false};
    // Start in the high half, end in the low half.
    std::atomic<std::uint64_t> m_pendingLoop{0};
    std::atomic<bool> m_coreHold{false};
    std::atomic<bool> m_coreResync{false};
    std::atomic<bool> m_clockResync[2] = {false, false};
    std::atomic<bool> m_audioClockAvailable{false};
    std::atomic<std::int32_t> m_transportClock{kClockInternal};
    std::atomic<std::int32_t> m_pumps{0};
    std::atomic<ISeqCore*> m_core{nullptr};
};
