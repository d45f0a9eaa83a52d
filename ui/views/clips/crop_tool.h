// CCropTool: the clips pane's tool for trimming clips at either edge, sliding the material inside
// a clip (Shift+Alt in its middle), trimming together with the material (Shift+Alt on an edge)
// and moving the boundary between two neighbouring clips. While a drag lasts nothing in the
// project changes: the proposed values of the grabbed clip and of every clip that follows it go
// into the pane's edit preview, which the paint pass draws; the release turns them into one
// undoable crop command (a boundary drag into one group of two), Escape or a cancel drops them.
// Times are 48.16 ticks unless they are CXTime; fades are sample counts. User-interface thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/time/xtime.h"
#include "ui/views/clips/base/mouse_tool.h"

class CClipsView;
class CStream;

// A clip that follows the grabbed one.
struct CropFollower {
    CStream* stream = nullptr;
    CXTime offset, start, length;
    std::int32_t fadeIn = 0, fadeOut = 0;
    CStream* neighbour = nullptr;
    std::int32_t neighbourFadeIn = 0, neighbourFadeOut = 0;
    std::int32_t firstFadeIn = 0, firstFadeOut = 0;
    bool engaged = false;
    // Its absolute end (end-edge drags) or start (start-edge drags) at the press; 0 otherwise.
    std::int64_t edgeTime = 0;
    // Its extent at the press, in samples.
    std::int64_t startSamples = 0, endSamples = 0;
};

class CCropTool final : public CMouseTool {
public:
    enum Mode : std::int32_t {
        kNone = 0,
        kTrimStart = 1,
        kTrimEnd = 2,
        kSlipContents = 3,
        kTrimStartWithContents = 4,
        kTrimEndWithContents = 5,
        kTrimBoundary = 6,
    };
    // Cursors: start edge without fade-in, with one, in its follow area; the same for the end;
    // slipping; a boundary.
    static constexpr UINT kCursorStart = 1350;
    static constexpr UINT kCursorStartFade = 1352;
    static constexpr UINT kCursorStartFollow = 1351;
    static constexpr UINT kCursorEnd = 1346;
    static constexpr UINT kCursorEndFade = 1348;
    static constexpr UINT kCursorEndFollow = 1347;
    static constexpr UINT kCursorSlip = 1349;
    static constexpr UINT kCursorBoundary = 10429;
    // The failure message, and the name of a boundary drag's undo step.
    static constexpr UINT kStrFailed = 17146;
    static constexpr UINT kStrBoundaryStep = 18295;

    CCropTool(CQuorvaneDoc* doc, CClipsView* view);
    ~CCropTool() override;

    BOOL OnKeyDown(CWnd* view, UINT nChar, UINT nRepCnt, UINT nFlags) override;
    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    BOOL OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void CancelDrag(CWnd* view) override;
    // Ends the drag without an edit when the stream is dragged or follows.
    void OnStreamDeleted(CWnd* view, CStream* stream);

    // Zones: 0 none, 1 start edge, 2 middle, 3 end edge.
    struct PointClass {
        int zone = 0;
        CStream* stream = nullptr;
        int row = -1;
        bool hasFade = false;
        bool fadeFollow = false;
        bool folder = false;
    };
    PointClass ClassifyPoint(int x, int y);
    // The earlier and the later clip of a boundary under the point; FALSE without a pair.
    BOOL FindBoundaryPair(int x, int y, CStream** earlier, CStream** later);

    std::int32_t GetMode() const { return m_nMode; }
    BOOL IsDragging() const { return m_nMode != kNone ? TRUE : FALSE; }
    // The result of the last button-up: TRUE when it committed an edit.
    BOOL LastUpCommitted() const { return m_bLastCommitted; }
    const std::vector<CropFollower>& GetFollowers() const { return m_followers; }
    // The cursor a zone shows (the arrow for none).
    static UINT CursorFor(const PointClass& c);

private:
    std::int64_t SnapTime(std::int64_t v);
    std::int64_t DragTime(int x, std::int64_t grabbed);
    void CollectFollowers();
    void DragEnd(int x, std::int64_t t, int k);
    void DragStart(int x, std::int64_t t, int k);
    void DragSlip(int x);
    void DragEndWithContents(std::int64_t t);
    void DragStartWithContents(std::int64_t t);
    // The end-edge and start-edge rules for a clip's values.
    void TrimEndValues(CXTime& offset, CXTime& start, CXTime& length, std::int32_t& fadeIn, std::int32_t& fadeOut,
                       std::int64_t newEnd, std::int32_t f0, std::int32_t f1, std::int64_t origEndSamples);
    void TrimStartValues(CXTime& offset, CXTime& start, CXTime& length, std::int32_t& fadeIn, std::int32_t& fadeOut,
                         std::int64_t newStart, std::int64_t origEnd, std::int32_t f0, std::int32_t f1,
                         std::int64_t origStartSamples);
    // The fades of a with-contents drag's new extent, by the end-edge or the start-edge rule.
    void ContentsFades(const CXTime& offset, const CXTime& start, const CXTime& length, std::int32_t f0, std::int32_t f1,
                       std::int64_t oldStart, std::int64_t oldEnd, bool endEdge, std::int32_t& fadeIn,
                       std::int32_t& fadeOut);
    bool Engages(CropFollower& f, std::int64_t t, bool endEdge);
    void PublishEditState();
    void UpdateAutoCrossfades();
    void InvalidateDragged();
    BOOL Commit();
    void EndDrag();
    CStream* Grabbed() const { return m_pStream[0]; }
    ITimeConvert* Converter() const;

    CClipsView* m_pView = nullptr;
    std::int32_t m_nMode = kNone;
    BOOL m_bNotMoved = FALSE;
    BOOL m_bFolderRow = FALSE;
    RECT m_rcFolderBar{0, 0, 0, 0};
    std::vector<CStream*> m_barClips;
    std::vector<CropFollower> m_followers;
    CStream* m_pStream[2] = {nullptr, nullptr};
    CXTime m_offset[2], m_start[2], m_length[2];
    std::int32_t m_fadeIn[2] = {0, 0}, m_fadeOut[2] = {0, 0};
    std::int32_t m_origFadeIn[2] = {0, 0}, m_origFadeOut[2] = {0, 0};
    // The clips' extents at the press: absolute start and end in ticks and in samples.
    std::int64_t m_origStart[2] = {0, 0}, m_origEnd[2] = {0, 0};
    std::int64_t m_origStartSamples[2] = {0, 0}, m_origEndSamples[2] = {0, 0};
    int m_xDown = 0;
    int m_xLast[2] = {0, 0};
    std::int64_t m_edgeTimeDown = 0;
    std::int64_t m_originDown = 0;
    BOOL m_bFadeFollow = FALSE;
    BOOL m_bRelativeFollowers = FALSE;
    CStream* m_pXfadeNeighbour = nullptr;
    std::int32_t m_neighbourFadeIn = 0, m_neighbourFadeOut = 0;
    BOOL m_bLastCommitted = FALSE;
    // The neighbours the automatic crossfade shows with new fades (passive preview entries).
    std::vector<CStream*> m_previewPassives;
};
