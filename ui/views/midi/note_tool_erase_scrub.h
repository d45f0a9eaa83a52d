// CNoteToolErase erases the note under a click and every note the cursor passes while the button
// is held (each one undo step). CNoteToolScrub sounds the notes under a vertical line that follows
// the mouse while the button is held: a note the line enters starts, one it leaves stops. The
// scrub keeps the notes it started and stops every one still sounding when the line leaves it,
// the scrub ends or is cancelled, also when the note scrolled out of the scanned window or its
// track left the project meanwhile. Scrubbing changes nothing in the project.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "ui/views/midi/note_tool.h"

class CNoteToolErase : public CNoteTool {
public:
    CNoteToolErase();
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
};

class CNoteToolScrub : public CNoteTool {
public:
    static constexpr int kNoLine = static_cast<int>(0x80000000u);

    CNoteToolScrub();
    ~CNoteToolScrub() override;

    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;

    // Moves the line from oldX to newX (kNoLine: none) and sends the changes.
    void ScrubTo(CNoteGridView* view, int oldX, int newX);
    std::size_t SoundingCount() const { return m_sounding.size(); }

private:
    struct Sounding {
        std::int32_t trackId;
        std::int32_t port;
        std::int32_t channel;
        CEvent note;
    };
    // Sends the note-off to the track's output, or to the port and channel the track played when
    // the track has left the project meanwhile.
    static void stopNote(CNoteGridView* view, Sounding& s);
    void stopAllSounding(CNoteGridView* view);

    int m_lineX = kNoLine;
    std::vector<Sounding> m_sounding;
};
