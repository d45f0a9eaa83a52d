// The console frame's neighbours for the layout manager's and the strips' tests: a strip pane
// that logs what it is asked and keeps its own view states, a frame owner over a strip area, and a
// topology that knows a chosen set of ids and answers the surround query as told.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/fake_topology_base.h"
#include "ui/views/console/mixer_owner.h"

namespace console_test {

// Lets tests drive code written against the frame, pane and topology interfaces without building a
// console window. FakeFrame owns three panes and one topology and hands out pointers to them. A
// test sets the public fields to choose the answers, runs the code, then reads the log, the
// counters and the last stored values. The fakes don't act on one another: RecalcPanes, for
// instance, only counts and leaves the panes' logs as they were.
class LoggingPane final : public IMixerStripPane {
public:
    // Both states start equal, so a later difference shows which setter was used.
    explicit LoggingPane(std::int32_t pane) : view(DefaultMeterOpts(pane)), second(DefaultMeterOpts(pane)) {}

    // Four requests reach the log, in call order: layout, refresh, scroll and focus. The other
    // calls leave no entry.
    void LayoutStrips() override { log.push_back("layout"); }
    void RefreshLayout() override { log.push_back("refresh"); }
    void UpdateScrollSizes() override { log.push_back("scroll"); }
    std::int32_t GetDefaultWidthMode() override { return widthMode; }
    void SetDefaultWidthMode(std::int32_t mode) override { widthMode = mode; }
    void GetViewState(METEROPTS* s) override { *s = view; }
    HRESULT SetViewState(const METEROPTS& s) override {
        view = s;
        return S_OK;
    }
    HRESULT GetSecondViewState(METEROPTS* s) override {
        *s = second;
        return S_OK;
    }
    HRESULT SetSecondViewState(const METEROPTS& s) override {
        second = s;
        return S_OK;
    }
    int GetVisibleSendCount() override { return sends; }
    void OnStripControlFocus(CMixerBaseStrip*) override { log.push_back("focus"); }
    CMixerManager* GetMixerManager() override { return manager; }
    // The flag is dropped, and a null strip clears the active one.
    void SetActiveStrip(CMixerBaseStrip* strip, BOOL) override { active = strip; }
    // The null test matters while nothing is active: a bare comparison would call a null strip
    // active.
    BOOL IsActiveStrip(CMixerBaseStrip* strip) override { return strip && strip == active ? TRUE : FALSE; }
    void BeginStripDrag(CMixerBaseStrip* strip, POINT) override { dragged = strip; }

    std::vector<std::string> log;
    std::int32_t widthMode = 1;
    METEROPTS view;
    METEROPTS second;
    int sends = 2;
    CMixerManager* manager = nullptr;
    CMixerBaseStrip* active = nullptr;
    CMixerBaseStrip* dragged = nullptr;
};

class ConsoleTopology final : public FakeTopologyBase {
public:
    // An unknown id fails before either output is written, so the caller's variables keep their
    // old values. A known id succeeds with a null node, and either output pointer may be null.
    HRESULT GetNode(std::int32_t id, IAudioProcessor** node, std::int32_t* kind) override {
        if (!knowsAll && !known.count(id))
            return E_INVALIDARG;
        if (node)
            *node = nullptr;
        if (kind)
            *kind = 2;
        return S_OK;
    }
    // S_FALSE is also a success code, so a caller has to compare with S_OK; SUCCEEDED would hold
    // for both answers.
    HRESULT QueryModeFlag() override { return surround ? S_OK : S_FALSE; }
    // Independent of the node ids: an id held only here gives TRUE, while GetNode still refuses it
    // unless knowsAll is set.
    BOOL HasTrackSource(std::int32_t id) override { return trackSources.count(id) ? TRUE : FALSE; }
    // The bus lists are not modelled.
    HRESULT GetBusCount(std::uint32_t*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetBusByIndex(std::uint32_t, std::int32_t, IAudioBus**) override { return E_NOTIMPL; }
    HRESULT GetBusIndex(std::int32_t, std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT MoveBus(std::int32_t, std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetBus(std::int32_t, IAudioBus**) override { return E_NOTIMPL; }
    HRESULT DeleteBus(std::int32_t) override { return E_NOTIMPL; }
    HRESULT SetBusOrder(std::int32_t, const std::vector<std::uint32_t>&) override { return E_NOTIMPL; }
    HRESULT SetSampleRate(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT CreateBus(std::int32_t, std::int32_t, std::uint32_t, IAudioBus**) override { return E_NOTIMPL; }
    HRESULT GetBusOrder(std::int32_t, std::vector<std::uint32_t>*, std::uint32_t) override { return E_NOTIMPL; }
    void BeginEdit(std::uint32_t) override {}
    void EndEdit() override {}

    std::set<std::int32_t> known;
    bool knowsAll = false;
    std::set<std::int32_t> trackSources;  // tracks: known by their sources, not as nodes
    bool surround = false;
};

class FakeFrame final : public IMixerFrameOwner {
public:
    // Pane numbers run one ahead of the indexes: GetPane(0) returns the pane built with 1.
    FakeFrame() : panes{LoggingPane(1), LoggingPane(2), LoggingPane(3)} {}
    RECT GetStripAreaRect() override { return area; }
    void FitHeightToStrips() override { ++fits; }
    // The pointer stays owned by the frame. Clearing hasPanes makes every index give null, as 3 or
    // -1 does anyway.
    IMixerStripPane* GetPane(int index) override { return index >= 0 && index < 3 && hasPanes ? &panes[index] : nullptr; }
    CQuorvaneDoc* GetDocument() override { return document; }
    ITopologyManager* GetTopology() override { return &topology; }
    BOOL LayoutLabelPane() override {
        ++labelLayouts;
        return TRUE;
    }
    void RecalcPanes() override { ++paneLayouts; }
    // A signed sum: 30 then -10 leaves 20, and opposite scrolls cancel to 0.
    void ScrollPanesBy(int dy) override { scrolledBy += dy; }
    BOOL HasViewData() override { return viewData; }

    LoggingPane panes[3];
    ConsoleTopology topology;
    RECT area{0, 0, 100, 600};
    bool hasPanes = true;
    CQuorvaneDoc* document = nullptr;
    int fits = 0;
    int labelLayouts = 0;
    int paneLayouts = 0;
    int scrolledBy = 0;
    BOOL viewData = FALSE;
};

}  // namespace console_test
