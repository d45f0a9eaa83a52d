// The answers of a test topology about the parts of a graph it does not
// model: no audio or root source, no track sources or mixer slots, no click,
// no meters in use, every output stereo, always renderable, and a graph and
// file renderers whose operations all succeed. Test topologies derive from it
// and override what their tests look at.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "audio/graph/vu_meter.h"
#include "interfaces/topology_manager.h"

class FakeTopologyBase : public ITopologyManager {
public:
    IAudioSource* GetAudioSource() override { return nullptr; }
    std::int32_t GetSourceLead() override { return 0; }
    std::int32_t GetChaseSuspendCount() override { return 0; }
    // None unless a test gives one.
    CSurroundConfig* surroundConfig = nullptr;
    CSurroundConfig* GetSurroundConfigPtr() override { return surroundConfig; }
    BOOL IsOutputStereo(std::int32_t, std::int32_t) override { return TRUE; }
    // No node has sends here.
    HRESULT IsSendPanUnlinked(std::int32_t, std::uint32_t) override { return E_INVALIDARG; }
    HRESULT SetSendPanLink(std::int32_t, std::uint32_t, BOOL) override { return E_INVALIDARG; }
    BOOL NeedsNoHold(std::int32_t, std::int32_t) override { return TRUE; }
    BOOL IsRenderable() override { return TRUE; }
    BOOL MustRebuild() override { return FALSE; }
    // Counted, so a test can see a reading hold the route steps and let them
    // go: the holds now, and the releases that ended the last one.
    std::int32_t routeStepHolds = 0;
    std::int32_t routeStepsReleased = 0;
    void HoldRouteSteps() override { ++routeStepHolds; }
    HRESULT ReleaseRouteSteps() override {
        if (routeStepHolds > 0 && --routeStepHolds == 0)
            ++routeStepsReleased;
        return S_OK;
    }
    BOOL HasTrackSource(std::int32_t) override { return FALSE; }
    // Monitor mode changes, as "source mode state pages frequency".
    std::vector<std::string> monitorModes;
    HRESULT SetBusMonitorMode(std::int32_t source, std::int32_t mode, std::int32_t state, std::uint32_t pages,
                              std::uint32_t frequency) override {
        monitorModes.push_back(std::to_string(source) + " " + std::to_string(mode) + " " + std::to_string(state) +
                               " " + std::to_string(pages) + " " + std::to_string(frequency));
        return S_OK;
    }
    std::int32_t GetMixerSlot(std::int32_t, BOOL) override { return -1; }
    void ReleaseMixerSlot(std::int32_t) override {}
    HRESULT CountTrackSourceItems(std::int32_t* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT ConnectGraph() override { return S_OK; }
    IAudioSource* GetRootSource() override { return nullptr; }
    HRESULT PauseGraph() override { return S_OK; }
    HRESULT RunGraph() override { return S_OK; }
    HRESULT StopGraph() override { return S_OK; }
    BOOL GetAlwaysStream() override { return FALSE; }
    std::int32_t GetGraphBufferCount() override { return 4; }
    HRESULT GetFileRenderOutcome() override { return S_OK; }
    void DiscardRenderedFiles() override {}
    // Counted: the clip commands' tests look at when the engine is told.
    void RefreshEngine() override { ++refreshEngineCalls; }
    int refreshEngineCalls = 0;
    HRESULT IsMeterActive(std::int32_t, std::uint32_t) override { return S_FALSE; }
    // No node has a meter, unless a test hands one out (a reference per ask).
    HRESULT GetMeter(std::int32_t id, std::uint32_t point, IVUMeter** meter) override {
        if (meter == nullptr)
            return E_POINTER;
        meterAsks.push_back(std::to_string(id) + " " + std::to_string(point));
        *meter = meterSource;
        if (!meterSource)
            return E_FAIL;
        meterSource->AddRef();
        return S_OK;
    }
    IVUMeter* meterSource = nullptr;  // not owned
    std::vector<std::string> meterAsks;
    // New meter clients, by tap point: the meter a test gives for the point (a reference per
    // ask), else none; the asks are kept as "id point".
    HRESULT CreateMeter(std::int32_t id, std::uint32_t point, IVUMeter** meter) override {
        if (meter == nullptr)
            return E_INVALIDARG;
        createdMeterAsks.push_back(std::to_string(id) + " " + std::to_string(point));
        const auto it = meterAtPoint.find(point);
        *meter = it != meterAtPoint.end() ? it->second : nullptr;
        if (!*meter)
            return E_FAIL;
        (*meter)->AddRef();
        return S_OK;
    }
    std::map<std::uint32_t, IVUMeter*> meterAtPoint;  // not owned
    std::vector<std::string> createdMeterAsks;
    IClickGraph* GetClickGraph() override { return nullptr; }
    IClickNode* GetClickNode() override { return nullptr; }
    HRESULT CheckFileRenderers() override { return S_OK; }
    // Counted: the transport resets the graph before a run.
    HRESULT ResetNodes() override {
        ++resetNodesCalls;
        return S_OK;
    }
    int resetNodesCalls = 0;
    // No node here has a metered stream; the asks are kept as "id selector".
    HRESULT GetStreamObject(std::int32_t id, std::int32_t selector,
                            ITopologyStreamCapture** object) override {
        streamObjectAsks.push_back(std::to_string(id) + " " + std::to_string(selector));
        if (object)
            *object = nullptr;
        return E_INVALIDARG;
    }
    std::vector<std::string> streamObjectAsks;
};
