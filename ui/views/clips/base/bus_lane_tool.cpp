#include "ui/views/clips/base/bus_lane_tool.h"

namespace {

BusLaneToolMaker& Maker() {
    static BusLaneToolMaker maker = nullptr;
    return maker;
}

}  // namespace

void SetBusLaneToolMaker(BusLaneToolMaker maker) { Maker() = maker; }
BusLaneToolMaker GetBusLaneToolMaker() { return Maker(); }

CMouseTool* MakeBusLaneTool(CToolView* host, CQuorvaneDoc* doc) { return Maker() ? Maker()(host, doc) : nullptr; }
