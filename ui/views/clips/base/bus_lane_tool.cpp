/*
 * Holds one process-wide pair of function pointers, replaced as a whole and looked up at each
 * call, so a tip is hidden by the hider registered then, not by the one its tool came with.
 */
#include "ui/views/clips/base/bus_lane_tool.h"

namespace {

struct Registered {
    BusLaneToolMaker maker = nullptr;
    BusLaneTipHider hider = nullptr;
};

Registered& Current() {
    static Registered registered;
    return registered;
}

}  // namespace

void SetBusLaneToolMaker(BusLaneToolMaker maker, BusLaneTipHider hider) { Current() = {maker, hider}; }
BusLaneToolMaker GetBusLaneToolMaker() { return Current().maker; }

CMouseTool* MakeBusLaneTool(CToolView* host, CQuorvaneDoc* doc) {
    return Current().maker ? Current().maker(host, doc) : nullptr;
}

void HideBusLaneToolTip(CMouseTool* tool, CWnd* host) {
    if (tool && host && Current().hider)
        Current().hider(tool, host);
}
