// The switch the track view frame tests share: while it is set, the time ruler's, the clips
// pane's and the bus strips' class names make test panes (a fake ruler, a fake clips pane, an
// empty bus strip pane) in every frame a test opens. Test thread only.
#pragma once

#include <vector>

namespace tv_frame_panes {

inline bool g_testPanes = false;
// The commands the test clips pane's command map took, in order, and whether it allows split
// clips.
inline std::vector<unsigned> g_routedCommands;
inline bool g_splitAllowed = false;

}  // namespace tv_frame_panes
