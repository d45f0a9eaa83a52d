// The "current" objects of the user interface as commands, views and tools reach them (the
// active view's document and project, the main frame and its MDI client), the status line, and
// the stream an edit needs on a track, made when the track or the stream is missing. They keep
// no state: everything comes from the application object, the main frame and the active view.
// The names live in a namespace of their own: the data model's GetActiveSeq is the engine's
// project, not the active view's. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"
#include "ui/shell/main_frame.h"

class CMDIClient;
class CQuorvaneDoc;
class CSeq;
class CStream;
class CFrameWnd;

namespace commands {

// Message shown when a needed track or stream cannot be made.
inline constexpr UINT kCannotCreateTrackText = 16408;

// The project of the active view's document; null without an active view.
CSeq* GetActiveSeq();
// The active view's document when it is a project document; null otherwise.
CQuorvaneDoc* GetActiveDoc();
// The frame window activated last; may be null. The argument is ignored.
CFrameWnd* GetActiveFrame(int ignored);
CMainFrame* GetMainFrame();
// The main frame's MDI client window; the main frame must exist.
CMDIClient* GetMDIClientWnd();
// TRUE when the main frame's active MDI child is maximized.
BOOL IsActiveChildMaximized();

// printf-style text into the first pane of the main frame's status bar, shown at once.
template <class... Args>
void ShowStatusText(const WCHAR* format, const Args&... args) {
    if (CMainFrame* frame = GetMainFrame())
        frame->SetStatusText(format, args...);
}

// The stream of a class (0 MIDI, 1 audio, 2 automation, -1 any) on a track, under an edit guard:
// the track is made when the project has no track of that id (hint 15 with notify), the track's
// first stream of the class or without a class is taken, else a stream is made; with notify the
// document hears hint 6 with the track id. Null when a track or stream cannot be made (message
// 16408 with report; a track made on the way stays).
CStream* CreateTrackStream(CSeq* seq, std::int32_t trackId, std::int32_t streamClass, BOOL report, BOOL notify);
// A stream of the track that qualifies is returned as it is (created FALSE, nothing notified);
// otherwise created is TRUE and CreateTrackStream runs.
CStream* FindOrCreateTrackStream(CSeq* seq, std::int32_t trackId, std::int32_t streamClass, BOOL report,
                                 BOOL notify, BOOL* created);

}  // namespace commands
