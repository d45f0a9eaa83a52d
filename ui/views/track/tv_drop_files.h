// Files dropped on the track view: the drop target the frame registers on its clips pane (local
// files dragged from the desktop), and the rule that tells an importable audio file by its
// extension. The frame's DropFiles does the import or paste. User-interface thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ole_drop.h"

class CTrackViewFrame;

// Whether the file's extension (after its last full stop, any letter case) is one of the audio
// formats the program decodes.
bool IsTrackViewAudioFile(const std::u16string& path);

// What a drop of these files does: refused (more than one file that is not audio, such files
// with audio, an empty list, or a name `readable` turns down), imported as audio, or pasted as
// the one project, MIDI or pattern file.
enum class TVDropKind { kRefused, kAudio, kPaste };
TVDropKind ClassifyTrackViewDrop(const std::vector<std::u16string>& paths,
                                 const std::function<bool(const std::u16string&)>& readable);

class CTrackViewDropTarget : public COleDropTarget {
public:
    explicit CTrackViewDropTarget(CTrackViewFrame* frame) : m_frame(frame) {}

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, POINT point) override;
    void OnDragLeave(CWnd* wnd) override;
    DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keyState, POINT point) override;
    DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT allowed,
                        POINT point) override;

private:
    // The clips pane's target, which takes drags that bring no files.
    COleDropTarget* ClipTarget();

    CTrackViewFrame* m_frame;
    BOOL m_accept = FALSE;
    COleDropTarget* m_clips = nullptr;
};
