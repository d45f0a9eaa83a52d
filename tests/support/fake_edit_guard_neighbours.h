// Test doubles for what the edit guards and transport pausers drive: a
// project with an edit bracket, tracks and dropout counters; the engine's
// transport and render engine (registered for their lifetime); a topology
// whose audio-source holds write their taking and release into the journal.
// Test thread only, but for the transport's reads of the current project.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/edited_project.h"
#include "interfaces/engine_transport.h"
#include "tests/support/inert_render_engine.h"
#include "interfaces/topology_manager.h"
#include "tests/support/fake_topology_base.h"
#include "platform/com/unknown.h"

namespace vexil_test {

using GuardJournal = std::vector<std::string>;

// A hold object: its release is journalled; it deletes itself.
class FakeSourceHold final : public IUnknown {
public:
    // The journal is only borrowed and is written to on the final release, so it has to outlive
    // each hold.
    FakeSourceHold(GuardJournal* journal, std::string name)
        : m_journal(journal), m_name(std::move(name)) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        // No interface is offered, IUnknown included; out is nulled first, as COM expects of a
        // failed query.
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is copied to a local because the member no longer exists after delete this.
        const ULONG left = --m_refs;
        if (left == 0) {
            m_journal->push_back("release " + m_name);
            delete this;
        }
        return left;
    }

private:
    // Private, so a hold can neither sit on the stack nor be deleted directly; Release is the only
    // way out, which keeps the journal entry certain.
    ~FakeSourceHold() = default;
    GuardJournal* m_journal;
    std::string m_name;
    // The first reference belongs to whoever receives the hold, so HoldSource hands it over
    // without an AddRef.
    ULONG m_refs = 1;
};

// Only the holds are used; the order lists are empty.
class FakeHoldTopology final : public FakeTopologyBase {
public:
    explicit FakeHoldTopology(GuardJournal* journal) : journal(journal) {}
    HRESULT GetBusCount(std::uint32_t* count, std::int32_t) override {
        *count = 0;
        return S_OK;
    }
    HRESULT CreateBus(std::int32_t, std::int32_t, std::uint32_t, IAudioBus**) override {
        return E_NOTIMPL;
    }
    HRESULT GetBusByIndex(std::uint32_t, std::int32_t, IAudioBus**) override {
        // Lookups fail because the bus count is 0, so no index can be valid.
        return E_INVALIDARG;
    }
    HRESULT GetBusIndex(std::int32_t, std::int32_t, std::int32_t*) override { return E_INVALIDARG; }
    HRESULT MoveBus(std::int32_t, std::uint32_t, std::uint32_t) override { return E_INVALIDARG; }
    HRESULT GetBus(std::int32_t, IAudioBus**) override { return E_INVALIDARG; }
    HRESULT DeleteBus(std::int32_t) override { return E_INVALIDARG; }
    HRESULT GetBusOrder(std::int32_t, std::vector<std::uint32_t>* order, std::uint32_t) override {
        order->clear();
        return S_OK;
    }
    HRESULT SetBusOrder(std::int32_t, const std::vector<std::uint32_t>&) override { return S_OK; }
    HRESULT SetSampleRate(std::uint32_t) override { return S_OK; }
    void BeginEdit(std::uint32_t) override {}
    void EndEdit() override {}
    BOOL NeedsNoHold(std::int32_t index, std::int32_t side) override {
        // Only answers the question; HoldSource does not consult this set. A "hold" entry for a
        // listed pair therefore shows that the guard took a hold it could have skipped.
        return noHold.count({index, side}) ? 1 : 0;
    }
    HRESULT HoldSource(std::int32_t index, std::int32_t side, IUnknown** hold) override {
        // Index 3 on side 1 is journalled as "hold 3/1" and later "release 3/1", so a test can
        // pair the two.
        const std::string name = std::to_string(index) + "/" + std::to_string(side);
        // A refusal leaves no journal entry and a null hold, so the guard has nothing to release
        // for that pair.
        if (refuse.count({index, side})) {
            *hold = nullptr;
            return E_FAIL;
        }
        journal->push_back("hold " + name);
        *hold = new FakeSourceHold(journal, name);
        return S_OK;
    }

    GuardJournal* journal;
    std::set<std::pair<std::int32_t, std::int32_t>> noHold;
    std::set<std::pair<std::int32_t, std::int32_t>> refuse;
};

class FakeEditedProject final : public IEditedProject {
public:
    // The topology writes to the same journal, which puts holds and edit ends in one sequence for
    // checking their order.
    explicit FakeEditedProject(GuardJournal* journal) : journal(journal), topology(journal) {}

    // Returns the new depth, 1 for the outermost edit. Only the end of an edit is journalled.
    std::int32_t BeginEdit() override { return ++editDepth; }
    std::int32_t EndEdit(BOOL fullRebuild) override {
        journal->push_back(fullRebuild ? "end edit full" : "end edit");
        // Returns the depth that remains, so a balanced pair brings it back to 0.
        return --editDepth;
    }
    std::int32_t GetEditTrackCount() override { return std::int32_t(trackIndexes.size()); }
    HRESULT GetTrackIndexAt(std::int32_t position, std::int32_t* index) override {
        // The position is an offset into trackIndexes, not a track index: with {4, 9}, position 1
        // yields 9 and position 2 fails.
        if (position < 0 || position >= GetEditTrackCount())
            return E_INVALIDARG;
        *index = trackIndexes[std::size_t(position)];
        return S_OK;
    }
    ITopologyManager* GetTopology() override { return &topology; }
    // Compares two counters: raising dropoutCount from 0 to 2 makes dropouts pending until an
    // acknowledgement copies the 2 across.
    BOOL HasPendingDropouts() override { return dropoutCount != acknowledgedDropouts; }
    void AcknowledgeDropouts() override { acknowledgedDropouts = dropoutCount; }
    void ClearResyncPending() override { resyncPending = 0; }
    void NotifyDocument(std::int32_t hint) override {
        journal->push_back("notify " + std::to_string(hint));
    }

    GuardJournal* journal;
    FakeHoldTopology topology;
    std::vector<std::int32_t> trackIndexes;
    std::int32_t editDepth = 0;
    std::uint32_t dropoutCount = 0;
    std::uint32_t acknowledgedDropouts = 0;
    // Starts at 1 so that a test can see ClearResyncPending take effect.
    std::uint32_t resyncPending = 1;
};

// Registers itself as the guards' transport and render engine.
class FakeEngineTransport final : public IEngineTransport, public vexil_test::InertRenderEngine {
public:
    explicit FakeEngineTransport(GuardJournal* journal) : journal(journal) {
        // One object fills both roles, so transport and run-state calls land in one journal. The
        // destructor has to withdraw both registrations.
        SetGuardTransport(this);
        SetGuardRenderEngine(this);
    }
    ~FakeEngineTransport() {
        SetGuardTransport(nullptr);
        SetGuardRenderEngine(nullptr);
    }
    FakeEngineTransport(const FakeEngineTransport&) = delete;
    FakeEngineTransport& operator=(const FakeEngineTransport&) = delete;

    IEditedProject* GetCurrentProject() override { return current.load(); }
    BOOL IsPlaying() override { return playing.load() ? 1 : 0; }
    BOOL IsTransportRunning() override { return running; }
    void SuspendTransport() override {
        journal->push_back("suspend");
        // Suspending and resuming change running only, while stopping and starting playback change
        // playing only, so a test can check the two independently.
        running = 0;
    }
    void ResumeTransport() override {
        journal->push_back("resume");
        running = 1;
    }
    void StopPlayback(std::int32_t flag) override {
        journal->push_back("stop " + std::to_string(flag));
        playing = false;
    }
    void StartPlayback(std::int32_t flag, std::int32_t mode) override {
        journal->push_back("start " + std::to_string(flag) + "," + std::to_string(mode));
        playing = true;
    }
    HRESULT ReattachProject(IEditedProject* project) override {
        // Records only whether the project matches the current one; current itself does not
        // change, and the test has to set it.
        journal->push_back(project == current.load() ? "reattach current" : "reattach other");
        return S_OK;
    }

    std::uint32_t GetRunState() override { return runState; }
    void SetRunState(std::uint32_t state) override {
        journal->push_back("run state " + std::to_string(state));
        runState = state;
    }
    BOOL ConsumeRestartRequest() override {
        // Reads and clears in one call: the first caller gets the request, and later ones get 0
        // until a test sets it again.
        const BOOL asked = restartRequested;
        restartRequested = 0;
        return asked;
    }
    BOOL IsBusy() override { return busy; }

    GuardJournal* journal;
    // Not owned; the project has to stay alive while it is set here.
    std::atomic<IEditedProject*> current{nullptr};
    std::atomic<bool> playing{false};
    BOOL running = 0;
    std::uint32_t runState = 0;
    BOOL restartRequested = 0;
    BOOL busy = 0;
};

}  // namespace vexil_test
