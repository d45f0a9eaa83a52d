// The scrub, split, zoom and mute tools of the clips pane: the objects the pane keeps in its tool
// map under identifiers 4, 16, 32 and 64. A tool only reads the gesture; what it does to the
// project goes through the pane's band services (CClipsView::SplitInBand, ZoomToBand,
// ZoomRowToBand, MuteInBand) or, for the scrub tool, through the audio transport.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/views/clips/base/mouse_tool.h"

class CClipsView;

// Plays the project under the pointer while the button is held: in the clips pane only the
// tracks of the row under the pointer sound, from the time ruler (or the video strip) every
// shown track. The release moves the now time to where the scrub stopped; a cancel leaves it.
class CScrubTool : public CMouseTool {
public:
    static constexpr UINT kCursor = 1353;
    // The pane timer that follows the scrub position, and its period.
    static constexpr UINT_PTR kScrubTimer = 3;
    static constexpr UINT kScrubPeriodMs = 50;
    // The strip status bit that keeps a track silent while scrubbing.
    static constexpr std::uint8_t kSilentWhileScrubbing = 16;
    // The document update hint of the now-time follower.
    static constexpr LPARAM kHintNowTime = 14;
    // What is scrubbed.
    enum Mode : std::int32_t { kAudioAndVideo = 0, kVideoOnly = 1, kAudioOnly = 2 };

    CScrubTool(CQuorvaneDoc* doc, CToolView* view);
    ~CScrubTool() override;

    BOOL OnLButtonDblClk(CWnd* view, UINT flags, POINT point) override;
    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    BOOL OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    BOOL ApplyCursor(CWnd* view) override;
    void CancelDrag(CWnd* view) override;
    void OnTimer(CWnd* view, UINT_PTR timerId) override;
    // One-shot: the next scrub only; every release resets it to kAudioAndVideo.
    virtual void SetScrubMode(std::int32_t mode) { m_nMode = mode; }

    // The video thumbnail pane sets it before it hands a press to the tool.
    virtual void SetFromThumbnails(BOOL on) { m_bFromThumbnails = on ? TRUE : FALSE; }
    BOOL IsFromThumbnails() const { return m_bFromThumbnails; }
    BOOL IsScrubbing() const { return m_bPressed; }
    BOOL IsFromRuler() const { return m_bFromRuler; }
    std::int32_t GetScrubRow() const { return m_nScrubRow; }
    std::int32_t GetScrubMode() const { return m_nMode; }

private:
    BOOL TransportBusy() const;
    // Sets (silent) or clears the scrub silence bit on the tracks of a clips-pane row (every
    // track of a folder row).
    void SilenceRow(int row, BOOL silent);
    void SilenceAll(BOOL silent);
    // Passes the scrub state (1 running, 0 stopped) to the project's automation document.
    void TellAutomation(std::int32_t state);
    // The clips pane whose timer follows the scrub: the tool view's own.
    CWnd* TimerWindow();
    std::int32_t SamplesAt(POINT point);

    // The open video view of the project while a scrub runs; none until the video view exists.
    CWnd* m_pVideoView = nullptr;
    BOOL m_bFromRuler = FALSE;
    std::int32_t m_nScrubRow = -1;
    std::int32_t m_nMode = kAudioAndVideo;
    CWnd* m_pCaptureView = nullptr;
    BOOL m_bFromThumbnails = FALSE;
};

// Cuts clips: a click splits the clips under it at the snapped time, a drag splits the rows it
// covers at both ends of the band.
class CSplitTool : public CMouseTool {
public:
    static constexpr UINT kCursor = 1363;

    CSplitTool(CQuorvaneDoc* doc, CToolView* view);
    ~CSplitTool() override;

    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    BOOL OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    BOOL ApplyCursor(CWnd* view) override;

private:
    BOOL IsRecording() const;
    // The band from the press to the point, fitted to rows and the snap grid (widening the end
    // by half a snap), collapsed to its start within 2 pixels of the press.
    void BandToPoint(CWnd* view, SelectionRange* band, POINT point, BOOL normalize);
    int m_nPressScroll = 0;
};

// Zooms the pane to a dragged band; with Shift on an audio clip, scales that row's waveform
// (one channel of a stereo clip, picked by the half of the row the press lands in).
class CZoomTool : public CMouseTool {
public:
    static constexpr UINT kCursorAlt = 1362;
    static constexpr UINT kCursorZoom = 1358;
    // m_nWaveZoom values.
    enum WaveZoom : std::int32_t { kBandZoom = 0, kUpperChannel = 1, kLowerChannel = 2, kAllChannels = 3 };

    CZoomTool(CQuorvaneDoc* doc, CToolView* view);
    ~CZoomTool() override;

    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    BOOL OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    BOOL ApplyCursor(CWnd* view) override { return FALSE; }

    std::int32_t GetWaveZoom() const { return m_nWaveZoom; }
    BOOL HasBand() const { return m_bBand; }

private:
    BOOL IsRecording() const;
    BOOL WaveZoomOn() const { return m_bShift && m_nWaveZoom != kBandZoom; }
    // The band from the press to the point, normalised and fitted the way the gesture fits it.
    void BandToPoint(CWnd* view, SelectionRange* band, POINT point, BOOL adjust);

    std::int32_t m_nWaveZoom = kBandZoom;
    HCURSOR m_hCursorAlt = nullptr;
    HCURSOR m_hCursorZoom = nullptr;
    // A band is drawn (the press landed on a track row).
    BOOL m_bBand = FALSE;
    int m_nPressScroll = 0;
};

// Mutes and unmutes whole clips or time ranges of clips. "TimeDragMode" (nonzero: time ranges)
// picks the mode, Alt swaps it for one gesture; the lower half of a lane mutes, the upper
// unmutes, Ctrl makes the band's layers the audible ones. A double-click toggles the clips
// under the pointer by the half it lands in, as one undo step.
class CMuteTool : public CMouseTool {
public:
    static constexpr UINT kCursorLayersClip = 2275;
    static constexpr UINT kCursorLayersRange = 2277;
    static constexpr UINT kCursorUnmuteClip = 2374;
    static constexpr UINT kCursorUnmuteRange = 10430;
    static constexpr UINT kCursorMuteClip = 1039;
    static constexpr UINT kCursorMuteRange = 2276;
    // The name of the undo step of several clips.
    static constexpr std::uint32_t kGroupName = 18573;

    CMuteTool(CQuorvaneDoc* doc, CToolView* view);
    ~CMuteTool() override;

    BOOL OnKeyDown(CWnd* view, UINT nChar, UINT nRepCnt, UINT nFlags) override;
    BOOL OnLButtonDblClk(CWnd* view, UINT flags, POINT point) override;
    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    BOOL OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    BOOL ApplyCursor(CWnd* view) override;
    // The base collection, TRUE only when an audio or MIDI clip was collected.
    BOOL CollectStreamsAt(CStreamPtrArray& streams, BOOL* lowerHalf, POINT point) override;

    // Stores the mode and writes it to "ToolView" "TimeDragMode".
    void SetTimeDragMode(std::int32_t mode);
    std::int32_t GetTimeDragMode() const { return m_nTimeDragMode; }
    // Inverts the band on the pane (the strip of its lane between its times: the press lane
    // during a gesture, else the first lane under the band); with an old band only the
    // difference, so that the visible band grows or shrinks.
    void DrawMuteBand(CToolView* view, const SelectionRange* oldBand, const SelectionRange& band);
    BOOL IsTimeRangeMode() const { return m_nTimeDragMode != 0 ? !m_bAlt : m_bAlt; }
    BOOL IsDragged() const { return m_bDragged; }
    BOOL IsLowerHalf() const { return m_bLowerHalf; }

private:
    BOOL IsRecording() const;
    // Whether the tool view is a clips pane: the band's services are the pane's.
    CClipsView* Pane() const;
    void BandToPoint(CWnd* view, SelectionRange* band, POINT point, int otherY);

    std::int32_t m_nTimeDragMode = 1;
    BOOL m_bDragged = FALSE;
    BOOL m_bLowerHalf = FALSE;
    BOOL m_bClipClick = FALSE;
    BOOL m_bBandDrawn = FALSE;
    HCURSOR m_hCursors[6] = {};
    int m_nPressScroll = 0;
    // The row pressed in a time-range gesture (-1 otherwise): the range is that row's, wherever
    // the pointer goes.
    int m_nPressRow = -1;
};
