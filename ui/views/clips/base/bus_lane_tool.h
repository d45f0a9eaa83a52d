// The maker of the envelope tool the bus lanes of the track view edit with. The tool lives with
// the clips pane, above the track view's folder, so the clips pane registers its maker here and
// the lanes ask for a tool through it; without a registered maker the lanes have no tool. With
// the maker comes the tool's hide-tip operation, which the lanes need when the mouse leaves them
// and when they scroll: the tip is drawn into the lane's client area and would stay behind.
// User-interface thread only.
#pragma once

class CMouseTool;
class CQuorvaneDoc;
class CToolView;
class CWnd;

using BusLaneToolMaker = CMouseTool* (*)(CToolView* host, CQuorvaneDoc* doc);
using BusLaneTipHider = void (*)(CMouseTool* tool, CWnd* host);

// Registers the maker and the tip hider (null takes them away).
void SetBusLaneToolMaker(BusLaneToolMaker maker, BusLaneTipHider hider = nullptr);
BusLaneToolMaker GetBusLaneToolMaker();
// A new envelope tool for the host, owned by the caller; null without a maker.
CMouseTool* MakeBusLaneTool(CToolView* host, CQuorvaneDoc* doc);
// Takes the tool's value tip off the host (nothing without a tool or a registered hider).
void HideBusLaneToolTip(CMouseTool* tool, CWnd* host);
