// The maker of the envelope tool the bus lanes of the track view edit with. The tool lives with
// the clips pane, above the track view's folder, so the clips pane registers its maker here and
// the lanes ask for a tool through it; without a registered maker the lanes have no tool.
// User-interface thread only.
#pragma once

class CMouseTool;
class CQuorvaneDoc;
class CToolView;

using BusLaneToolMaker = CMouseTool* (*)(CToolView* host, CQuorvaneDoc* doc);

// Registers the maker (null takes it away).
void SetBusLaneToolMaker(BusLaneToolMaker maker);
BusLaneToolMaker GetBusLaneToolMaker();
// A new envelope tool for the host, owned by the caller; null without a maker.
CMouseTool* MakeBusLaneTool(CToolView* host, CQuorvaneDoc* doc);
