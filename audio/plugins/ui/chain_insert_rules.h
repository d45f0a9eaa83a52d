// The rules both effects-chain editors (the console's bins and the track view's chains) apply
// when a plug-in goes into a chain: the one plug-in that cannot run on six speakers, and what
// the user is told after an insertion failed. User-interface thread only.
#pragma once

#include "interfaces/plugin_ref.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

class ITopologyManager;

// The plug-in class that cannot run on a surround format of six or more channels.
inline constexpr CLSID kSurroundLimitedClsid = platform::com::guidOf("E61D118A-CDB0-4761-B231-827EA8ACF2D3");

// TRUE when a plug-in of `clsid` may go into the chain of a node: always for any other class
// and for a node that hosts soft synths; otherwise only while the project has no surround
// format or one of fewer than six channels. With `tell`, a refusal shows message 18488.
BOOL SurroundLimitAllows(ITopologyManager* topology, const CLSID& clsid, BOOL nodeHostsSynths, BOOL tell);

// After IFxChain::InsertPlugIn failed with `status`: the engine's plug-in limit and any failure
// in a MIDI chain show a message (17334, 18097 for a MIDI chain); any other failure offers the
// user to exclude the plug-in from the plug-in lists (which then sends view hint 28).
void ReportChainInsertFailure(HRESULT status, BOOL midiChain, const PlugInRef& record);
