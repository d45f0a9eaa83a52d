// Test helper: a gain-curve control without a window. It fills itself with
// the stock curve of a kind (x spread over 0..10000 by the segments'
// weights, y the gains in ten-thousandths), keeps the points a test sets,
// and records the kinds it was asked to build. The creator hands out one
// such control at a time and keeps a pointer to the last one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/data/aud_fx_gain.h"
#include "interfaces/fade_curve_control.h"

namespace vexil_test {

class FakeFadeCurveControl final : public IFadeCurveControl {
public:
    void BuildFadeCurvePoints(std::int32_t kind) override {
        built.push_back(kind);
        points.clear();
        const FadePoint* curve = GetStockGainCurve(kind);
        if (!curve)
            return;
        std::uint32_t total = 0;
        for (const FadePoint* p = curve; p->weight != 0; ++p)
            total += p->weight;
        std::uint32_t at = 0;
        for (const FadePoint* p = curve; p->weight != 0; ++p) {
            if (points.empty())
                points.push_back({0, p->startGain * 10000 / p->divisor});
            at += p->weight;
            points.push_back({static_cast<std::int32_t>(at * 10000 / total),
                              p->endGain * 10000 / p->divisor});
        }
    }
    std::vector<FadeCurvePoint> GetPoints() const override {
        return userEmptied ? std::vector<FadeCurvePoint>{} : points;
    }
    BOOL AttachToDialog(HWND, int) override { return TRUE; }

    std::vector<FadeCurvePoint> points;
    std::vector<std::int32_t> built;
    bool userEmptied = false;  // the user deleted every point
};

class FakeFadeCurveCreator final : public IFadeCurveControlCreator {
public:
    std::unique_ptr<IFadeCurveControl> CreateFadeCurveControl(std::int32_t, std::int32_t,
                                                              BOOL crossfadeCurve) override {
        auto control = std::make_unique<FakeFadeCurveControl>();
        if (reshape)
            reshape(*control);
        last = control.get();
        crossfade = crossfadeCurve;
        return control;
    }
    // Runs on each new control after it is made (before the dialog fills it).
    std::function<void(FakeFadeCurveControl&)> reshape;
    FakeFadeCurveControl* last = nullptr;
    BOOL crossfade = FALSE;
};

}  // namespace vexil_test
