// The project document's snap switches (33939 on, 33995 off): they set the snap switch of the
// document's track view, the one its clips pane snaps by and its header's snap button shows, and
// check the item that matches it. Without a track view, its clips pane or its time ruler they do
// nothing and check neither; both items stay enabled. Not undoable. User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;
class CTrackViewFrame;
class ITimeRuler;

inline constexpr UINT kCmdSnapOn = 33939;
inline constexpr UINT kCmdSnapOff = 33995;

// The time ruler the document's track view snaps by; null when the document has no track view,
// or its track view no clips pane or no ruler.
ITimeRuler* GetTrackViewSnapRuler(CQuorvaneMFCDoc& doc);
void InstallTrackViewSnapRows(CQuorvaneMFCDoc& doc);
