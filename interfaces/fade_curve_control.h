// IFadeCurveControl: the gain-curve control of the fade dialogs. It shows a
// curve as points (x, y), both 0..10000 with x rising from 0 to 10000, fills
// itself with the points of a stock fade curve kind, and lets the user move,
// add or delete points. The clips pane registers the creator; without one the
// fade commands do not run. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/system/win_scalars.h"

// The window layer's window handle, by name only: the interfaces rank below it.
struct HWND__;

struct FadeCurvePoint {
    std::int32_t x;
    std::int32_t y;
};

class IFadeCurveControl {
public:
    virtual ~IFadeCurveControl() = default;
    // Replaces the points with those of fade curve kind 2..7.
    virtual void BuildFadeCurvePoints(std::int32_t kind) = 0;
    // The points as the user left them, x rising.
    virtual std::vector<FadeCurvePoint> GetPoints() const = 0;
    // Shows the control as a child of the dialog in place of its frame
    // control; FALSE when the window cannot be made.
    virtual BOOL AttachToDialog(HWND__* dialog, int frameId) = 0;
};

class IFadeCurveControlCreator {
public:
    // A control over the range minimum..maximum; `crossfade` marks the curve
    // as the fade-out of a crossfade.
    virtual std::unique_ptr<IFadeCurveControl> CreateFadeCurveControl(std::int32_t minimum,
                                                                      std::int32_t maximum,
                                                                      BOOL crossfade) = 0;

protected:
    ~IFadeCurveControlCreator() = default;
};
