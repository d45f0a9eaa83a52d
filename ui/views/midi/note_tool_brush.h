// CPatternBrushTool: paints a pattern by dragging. From the snapped press tick to wherever the
// mouse goes right it lays copies of the brush pattern end to end into a new stream of the focus
// track, and takes them back when the mouse goes left. At release, when a stream of the track
// already takes the stroke's start, the notes it does not hold yet go into that stream instead. Painted notes follow the mouse's pitch,
// stay at the press pitch (Shift), walk a semitone a note toward it (Ctrl) or a step of the key
// (right button); each sounds as it is laid. Release makes the stroke one undo step; cancel
// removes it. With the built-in pattern the brush is one note of the draw length.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/views/midi/note_tool.h"
#include "ui/views/midi/pattern_library.h"

class CEvent;
class CQuorvaneDoc;
class CStream;

class CPatternBrushTool : public CNoteTool {
public:
    static constexpr std::int32_t kBrushId = 600;
    static constexpr int kDefaultBrushValue = 101;

    CPatternBrushTool();
    ~CPatternBrushTool() override;

    // The brush becomes a copy of the pattern.
    void SetPattern(const CPattern& pattern);
    void SetOptions(bool builtIn, bool valueSource, int brushValue, bool followPitch);

    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;

    static int StepPitchChromatic(int last, int target);
    // The next note name of the key in force at the event's time, up or down toward target.
    static int StepPitchDiatonic(CStream* stream, const CEvent& event, int last, int target);

    CStream* GetPaintedStream() const { return m_stream; }
    const CPattern* GetBrush() const { return m_brush.get(); }

private:
    // Ends the stroke: commits the painted stream, or discards it.
    void endStroke(CWnd* view, bool commit);
    // Puts the stroke's notes into a stream that exists already, as one undo step.
    static bool mergeIntoStream(CQuorvaneDoc* doc, CStream* target, const std::vector<CEvent>& events);

    std::int32_t m_start = 0;
    std::int32_t m_reach = 0;
    std::unique_ptr<CPattern> m_brush;
    CStream* m_stream = nullptr;
    bool m_builtIn = true;
    bool m_valueSource = false;
    int m_brushValue = kDefaultBrushValue;
    int m_startPitch = 64;
    int m_lastPitch = 64;
    bool m_followPitch = true;
};
