// CNoteToolDraw (the pencil) and CNoteToolLine. A press on empty space makes a note at the tool's
// tick with the draw length, velocity and channel and lets it be dragged before the release; a
// press on a note moves it in time (its left part) or pitch (its middle, sounding each pitch),
// copies it with Ctrl, resizes its start or end, or drags its velocity band; in erase mode
// (Alt inverts it for one press) a press erases the note and dragging erases every note touched.
// A moved note is a sprite over the picture; resize and velocity drags change the stream live
// and are put back before the release commits the result. Every gesture is one undo step.
// The line tool owns a draw tool and forwards the gesture messages to it.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "model/events/event.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi_types.h"
#include "ui/views/midi/note_tool.h"

class CStream;

class CNoteToolDraw : public CNoteTool {
public:
    explicit CNoteToolDraw(bool eraseMode, std::int32_t id = kDrawId);
    ~CNoteToolDraw() override;

    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;

    bool IsEraseMode() const { return m_eraseMode; }
    // Whether a sprite's bitmaps exist (between the press and the release of a move).
    bool HasSprite() const { return m_bmBack != nullptr; }

private:
    bool startSprite(CNoteGridView* view, int hit, UINT flags, int y);
    void saveAndDrawSprite(CNoteGridView* view);
    void restoreSpriteBackground(CNoteGridView* view);
    void moveSprite(CNoteGridView* view, const RECT& to);
    void freeSprite();
    void resizeStep(CNoteGridView* view, int x, int y);
    void velocityStep(CNoteGridView* view, int y);
    void commitLive(CNoteGridView* view, UINT flags);
    void commitMove(CNoteGridView* view, UINT flags, int x, int y);
    void eraseStep(CNoteGridView* view, int x, int y);
    std::int32_t snapMove(CNoteGridView* view, std::int32_t tick) const;
    // The track the gesture edits: the pressed stream's, or the focus track for a new note.
    CTrack* gestureTrack(CNoteGridView* view) const;
    // Puts the saved note (and for a resize the stream's saved bounds) back.
    void putSavedBack();
    // Keeps the pressed index on the live note after the stream re-sorted it.
    void followIndex(const CEvent& note);
    void clearFlags();

    bool m_eraseMode;
    HCURSOR m_eraseCursor = nullptr;
    bool m_moveTime = false, m_movePitch = false, m_resizeEnd = false, m_wholeNote = false,
         m_erasing = false, m_moved = false, m_lift = false, m_velocity = false;
    bool m_boundsSaved = false;
    CEvent m_current;
    CEvent m_saved;
    CStream* m_stream = nullptr;
    std::int32_t m_index = -1;
    std::int32_t m_trackId = -1;
    CXTime m_savedOffset, m_savedStart, m_savedLength;
    std::int32_t m_clickOffset = 0;
    POINT m_grab{0, 0};
    RECT m_sprite{0, 0, 0, 0};  // left, top, right (left + width), bottom (top + height)
    HBITMAP m_bmBack = nullptr;
    HBITMAP m_bmNote = nullptr;
    HBITMAP m_bmWork = nullptr;
};

class CNoteToolLine : public CNoteTool {
public:
    explicit CNoteToolLine(bool eraseMode);
    ~CNoteToolLine() override;

    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;

    CNoteToolDraw& GetDrawTool() { return *m_draw; }

private:
    std::unique_ptr<CNoteToolDraw> m_draw;
};
