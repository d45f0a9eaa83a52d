// A time ruler for the track view's tests: keeps every setting it is given, converts with the
// zoom's scale from a left-edge time, and counts what the frame asked of it. Test thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "interfaces/time_ruler.h"

namespace vexil_test {

class FakeTimeRuler : public ITimeRuler {
public:
    float GetZoom() override { return zoom; }
    double GetScale() override { return zoom / kScaleDivisor; }
    void PushZoomHistory() override { ++zoomPushes; }
    void SetZoom(float z) override {
        zoom = std::clamp(z, kMinZoom, kMaxZoom);
        ++zoomSets;
    }
    void ResyncZoomFromFrame() override { ++resyncs; }
    void UpdateLinkedPanes() override { ++linkedUpdates; }
    void InvalidateSplitterPanes() override { ++paneInvalidations; }

    std::int64_t PixelToTime(int x) override { return origin + static_cast<std::int64_t>(x / GetScale()); }
    int TimeToPixel16(std::int64_t t) override {
        return static_cast<int>(std::clamp<std::int64_t>(TimeToPixel(t), -32768, 32767));
    }
    std::int64_t TimeToPixel(std::int64_t t) override {
        return static_cast<std::int64_t>(std::llround(static_cast<double>(t - origin) * GetScale()));
    }
    std::int32_t PixelToTick(int x) override { return static_cast<std::int32_t>(PixelToTime(x) >> 16); }
    int TickToPixel(std::int32_t ticks) override {
        return static_cast<int>(TimeToPixel(static_cast<std::int64_t>(ticks) << 16));
    }

    BOOL HandleScroll(UINT, UINT, BOOL, std::int64_t*) override { return FALSE; }
    void SyncScroll(std::int64_t from, std::int64_t) override { origin = from; }
    void CenterOnTime(std::int64_t t) override { centred.push_back(t); }

    void SetNowTime(std::int64_t t) override { now = t; }
    std::int64_t GetNowTime() override { return now; }

    int GetInteractionMode() override { return mode; }
    void SetInteractionMode(int m) override { mode = m; }
    int GetDisplayFormat() override { return format; }
    void SetDisplayFormat(int f) override { format = f; }
    // Takes the ids listed in `handles` and records every id offered.
    BOOL OnRulerCommand(UINT id) override {
        offered.push_back(id);
        return std::find(handles.begin(), handles.end(), id) != handles.end();
    }

    BOOL GetSnapOn() override { return snapOn; }
    void SetSnapOn(BOOL on) override { snapOn = on; }
    BOOL GetSnapChoice() override { return snapChoice; }
    void SetSnapChoice(BOOL c) override { snapChoice = c; }
    BOOL RunSnapDialog(const POINT*) override {
        ++snapDialogs;
        snapOn = TRUE;
        return TRUE;
    }
    std::int32_t GetSnapAmount() override { return snapAmount; }
    void SetSnapAmount(std::int32_t t) override { snapAmount = t; }
    std::int32_t GetSnapGridValue(int i) override { return gridValue[i & 1]; }
    void SetSnapGridValue(int i, std::int32_t v) override { gridValue[i & 1] = v; }
    std::int32_t GetSnapMode() override { return snapMode; }
    void SetSnapMode(std::int32_t m) override { snapMode = m; }
    BOOL IsSnapGridEnabled() override { return gridEnabled; }
    void EnableSnapGrid(BOOL on) override { gridEnabled = on; }
    std::int64_t SnapTime(std::int64_t t, BOOL) override { return t; }
    void BeginSnapAt(std::int32_t a) override {
        snapActive = TRUE;
        snapAnchor = a;
    }
    void MoveSnapAnchor(std::int32_t a) override {
        if (snapActive)
            snapAnchor = a;
    }
    void EndSnap() override { snapActive = FALSE; }
    std::int32_t GetSnapStepAt(std::int32_t) override { return snapAmount; }
    ISnapGrid* GetSnapGrid() override { return nullptr; }

    float zoom = 10.0f;
    std::int64_t origin = 0;
    std::int64_t now = 0;
    int mode = 1;
    int format = 0;
    BOOL snapOn = FALSE;
    BOOL snapChoice = TRUE;
    std::int32_t snapAmount = 960;
    std::int32_t gridValue[2] = {1, 0};
    std::int32_t snapMode = 0;
    BOOL gridEnabled = TRUE;
    std::vector<UINT> handles;
    std::vector<UINT> offered;
    std::vector<std::int64_t> centred;
    int zoomSets = 0, zoomPushes = 0, resyncs = 0, linkedUpdates = 0, paneInvalidations = 0, snapDialogs = 0;
    // The anchored snap gesture: whether one runs and its anchor.
    BOOL snapActive = FALSE;
    std::int32_t snapAnchor = -1;
};

}  // namespace vexil_test
