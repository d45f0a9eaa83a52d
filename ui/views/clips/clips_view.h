// CClipsView: the clips pane of the track view, the timeline beside the track strips. It shows
// one row per strip row of the track view (tracks and folders, in the strip order and with the
// strip heights the track view keeps), draws each track's clips in those rows and answers the
// geometry every gesture and drawer needs: where a clip lies, which clip lies under a point or at
// a time, which layer band a clip takes. It never owns the row layout (the track view's strip
// state) nor the horizontal scale (the time ruler).
//
// The paint pass draws each row into an off-screen bitmap of the client size and copies every
// finished track row to the screen at once; folder rows are drawn after the track rows as bars
// over runs of overlapping clips of their tracks. The pass times itself on the platform's
// performance counter; while the track view resizes strips (SetFastPaint) slow paints drop the
// fade shading.
//
// The track view frame creates the pane by its run-time class name "CClipsView" and reaches it
// through IClipsPane. Times are 48.16 ticks; x and y are client coordinates. User-interface
// thread only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/containers/range_set.h"
#include "interfaces/clips_navigation.h"
#include "interfaces/clips_pane.h"
#include "platform/ui/cdc.h"
#include "platform/ui/doc_view.h"
#include "ui/dialogs/base/clip_peaks.h"
#include "ui/views/track/clips_repaint_queue.h"
#include "ui/views/clips/base/tool_view.h"
#include "ui/views/clips/base/tool_view_owner.h"
#include "ui/views/clips/clip_edit_preview.h"
#include "ui/views/clips/clip_pictures.h"
#include "ui/views/clips/clips_drag.h"

class CRecordPreviewEvent;
struct IAudioRecordSource;
class CTVStripBase;
class CUndoComposite;
class CAudEvent;
class CMeterMap;
class CMouseTool;
class CShapeCacheItem;
class CTrkEvtSelection;
class CWaveDrawContext;
class CSelection;
class CTVStateManager;
class CTrackViewFrame;
class IProjectDocument;

// One clip of a folder row: its stream and its span on the row.
struct FolderClipSpan {
    CStream* stream = nullptr;
    int left = 0;
    int right = 0;
};

// A collapsed folder's row: its rectangle, its bars (ranges at twice the pixel resolution: a
// range [a, b) is the bar from a/2 to b/2 + 2) and its tracks in strip order.
struct FolderRowRecord {
    RECT rect{0, 0, 0, 0};
    CRangeSet bars;
    std::vector<std::int32_t> tracks;
};

class CClipsView : public CView,
                   public CToolView,
                   public IClipsPane,
                   public IClipsNavigation,
                   public IFolderStreamSource,
                   private IClipsRepaintHost {
public:
    // Search filters: class -1 takes every stream; otherwise mode 0 takes only that class, mode 1
    // every class but that one. Classes: 0 MIDI, 1 audio, 2 automation.
    static constexpr int kFilterOnly = 0;
    static constexpr int kFilterExcept = 1;
    // Screen colours of the pass.
    static constexpr int kColorBackground = 39;
    static constexpr int kColorDashPen = 89;
    static constexpr int kColorMeasureDash = 90;
    static constexpr int kColorSelectedClip = 92;
    static constexpr int kColorFrozenClip = 148;
    static constexpr int kColorWavePlaceholder = 17;
    static constexpr int kColorMutedContents = 196;
    static constexpr int kColorArmedShade = 18;
    static constexpr int kColorAudioStart = 28;
    // A run of a clip's mute envelope: from its position (sample or x) on, the value.
    struct MuteRun {
        float value = 0.0f;
        std::int32_t position = 0;
    };

    CClipsView();
    ~CClipsView() override;

    // The document, the strip state of the track view and its time ruler. OnInitialUpdate takes
    // them from the track view frame; a host that is no track view hands them here.
    void AttachLayout(IProjectDocument* document, CTVStateManager* strips, ITimeRuler* ruler);
    // The frame's "TrackSeparators" and "VerticalRules" settings, as the pass draws them.
    void SetFrameOptions(BOOL trackSeparators, BOOL verticalRules);
    IProjectDocument* GetProjectDocument() const { return m_doc; }

    // ---- rows
    // Rows of the project's folder-and-track collection (0 without a project).
    int GetRowCount();
    // The row that holds an absolute y (measured from the top of row 0).
    int RowFromY(int absoluteY);
    int GetFirstVisibleRow();
    // A row's client top, and its height (0 hidden or unknown).
    int GetRowClientTop(int row);
    // The track or folder of a row; FALSE when the row cannot be mapped.
    BOOL RowToItem(int row, std::int32_t* id, BOOL* isFolder);
    // The number of layer bands of a track's row: its layer count while it shows layers, else 1.
    static int LayerBands(CTrack* track);
    CTrack* TrackById(std::int32_t id);

    // ---- the now time and the edge
    void SetNowTime(std::int64_t now) { m_tNow = now; }
    std::int64_t GetNowTime() const { return m_tNow; }

    // ---- clip geometry and hit tests
    std::int64_t GetClipStartTicks(CStream* stream);
    std::int64_t GetClipEndTicks(CStream* stream);
    std::int32_t GetClipEndTick(CStream* stream);
    // The clip's fade lengths in 48.16 ticks as the pane shows them (a crop gesture's preview
    // first); FALSE without a clip.
    BOOL GetFadeTicks(CStream* stream, std::int64_t* in, std::int64_t* out);
    // The would-be extents and fades of the clips a crop gesture drags.
    CClipEditPreview& GetEditPreview() { return m_editPreview; }
    // The clip's rectangle in its row and layer band; FALSE without a row for it.
    BOOL GetClipRect(int row, CStream* stream, RECT* out);
    // The current clip, or the first of its linked streams that passes the filter.
    CStream* GetCurrentClipStream(int cls, int mode);
    int FindClipAtTime(std::int64_t time, std::int32_t id, CStream** out, int layer, int cls, int mode,
                       BOOL includeHidden);
    int FindClipNearX(int x, std::int32_t id, CStream** out, int layer, int cls, int mode, BOOL includeHidden,
                      int minWidth);
    int FindCrossfadePair(int x, std::int32_t id, int layer, CStream** earlier, CStream** later);
    int HitTestClip(int x, int y, int* row, CStream** out, int inset, int cls, int mode);
    int GetFolderBarAt(int x, std::int32_t folderId, RECT* out);
    int HitTestFolderBar(int x, std::int32_t folderId, CStream** out, RECT* bar, std::vector<CStream*>* streams,
                         std::int64_t* firstStart, std::int64_t* lastEnd);
    int GetFolderBarCount(std::int32_t folderId);
    void InvalidateClip(CStream* stream);

    // ---- layers and row refresh
    int UpdateLayers(CTrack* track);
    void RefreshRowLayers(int row);
    // Keeps the folder records' rectangles (updateOnly) or rebuilds them from the rows.
    void RebuildFolderRows(BOOL updateOnly);
    const std::map<std::int32_t, FolderRowRecord>& GetFolderRows() const { return m_folderRows; }

    // ---- painting
    void OnDraw(CDC* dc) override;
    // The now line, drawn by inverting: drawing it twice erases it.
    void DrawNowLine(CDC* dc, std::int64_t now);
    void DrawRowSeparator(CDC* dc, const RECT& row);
    BOOL IsTrackSelected(std::int32_t trackId);
    // On: the detail level follows the last paint's duration (0.2 s a level); off: back to full
    // detail and the whole pane repainted.
    void SetFastPaint(BOOL on);
    double GetLastPaintSeconds() const { return m_dLastPaintSeconds; }
    int GetPaintDetailLevel() const { return m_nPaintDetailLevel; }
    // The off-screen picture of the last pass (null before the first).
    CDC* GetMemDC() { return m_memDC.GetSafeHdc() ? &m_memDC : nullptr; }
    // Whether the fade areas are shaded at the current detail level.
    BOOL ShadesFades() const { return m_nPaintDetailLevel < 3; }
    // The shared pens and brushes of all panes (created with the first pane, deleted with the
    // last); exposed so that callers can tell that panes share them.
    static HPEN SharedFramePen(BOOL selected);
    static int LivingViewCount();

    // ---- recording preview, audio start marks and timing markers (clips_view_overlays.cpp)
    // The recording overlays of a track row: the armed shade and the growing pictures of the
    // take its strip keeps.
    void DrawRecordPreview(CDC* dc, int row);
    // The mark where an audio clip's sound begins when the clip starts before its audio.
    void DrawAudioStartMarker(CDC* dc, CStream* stream, const RECT& clipRect);
    // The detected beats of the extract-timing audition, at the top of the pane.
    void DrawTimingMarkers(CDC* dc);
    // The clip's x extent in client pixels: left at least -2000, right at most the client
    // width + 8; a take being recorded reaches the now time (or the punch-out).
    void GetClipExtentX(CStream* stream, int* left, int* right);
    // The part of the row a preview picture covers from its start plus drawnOffset to its
    // start plus its length, inside the pane's edges; empty when nothing is left.
    void GetPreviewRect(RECT* out, const CRecordPreviewEvent& preview, const RECT& rowRect,
                        std::int64_t drawnOffset);
    // Beats in pairs (sample position, strength); the band at the top is repainted.
    void ShowTimingMarkers(const std::vector<std::int32_t>& beats);
    void HideTimingMarkers();
    BOOL IsShowingTimingMarkers() const { return m_bShowTimingMarkers; }
    const std::vector<std::int32_t>& GetTimingMarkers() const { return m_timingMarkers; }
    // The panes alive now, in creation order (the extract-timing audition finds its project's).
    static const std::vector<CClipsView*>& LivingViews();

    // ---- the recording preview's life (clips_view_record_preview.cpp)
    // The pane follows the application's recording flag at each update: when it rises the take
    // begins (OnDocumentCommand32796), while the transport runs each now-time hint grows the
    // previews (UpdateRecordingPreview), and once it has fallen and the pass is committed the
    // previews end (EndRecordingPreview), the committed clips taking their place.
    void SyncRecordingPreview();
    // The start of recording at the project's now time: every row that will record is armed and,
    // outside a loop or inside its range, gets a preview starting there.
    void OnDocumentCommand32796();
    // Grows, finishes and (at a new loop pass) restarts the previews up to the now time,
    // repainting only what they newly cover.
    void UpdateRecordingPreview();
    // Arms the rows of the record set.
    void ArmRecordingPreview();
    // Every armed row loses its previews; the audio inputs taken at the start are stopped and
    // released.
    void EndRecordingPreview();
    // The transport stopped: no preview grows any more, but the take's previews stay drawn.
    void ResetRecordingPreview();
    // The audio input that feeds a strip's preview: the record source of its track's input,
    // taken once per recording and kept (with a reference) until the preview ends; null for a
    // MIDI strip or while the input records nothing.
    IAudioRecordSource* GetPreviewInput(CTVStripBase* strip, CTrack* track);
    // The colour a track's preview is drawn in: the one the audio side gives the track's
    // engine-side track; 0 (the preview's default colour) without the track or an engine-side
    // track.
    COLORREF GetPreviewColour(CTrack* track);
    // The tracks of the running recording (empty while none runs).
    const std::set<std::int32_t>& GetRecordSet() const { return m_recordSet; }
    BOOL HasRecordSet() const { return m_bHasRecordSet; }

    // ---- clip contents and waveforms (clip_contents.cpp)
    // The marks of a MIDI clip or the waveforms of an audio clip inside its rectangle.
    void DrawClipContents(CDC* dc, int row, CStream* stream, const RECT& rect, COLORREF text, COLORREF back);
    // The stretches [t1, t2) in whole ticks where the mute envelope is above 0.5.
    static void BuildMuteRanges(CRangeSet* ranges, CStream* mute);
    static BOOL IsTickInRanges(const CRangeSet& ranges, std::int32_t tick);
    void DrawWaveLaneLines(CDC* dc, const RECT& rect, std::int32_t channels, CWaveDrawContext* wave);
    void DrawWavePlaceholder(CDC* dc, const RECT& rect);
    void DrawAudioPiece(CDC* dc, int row, const RECT& rect, CAudEvent* audio, std::int32_t clipStart,
                        std::int32_t fromSample, std::int32_t toSample, std::int64_t fromTicks, std::int64_t toTicks,
                        float ratio, CWaveDrawContext* wave, BOOL anyRow);
    void DrawAudioByTempo(CDC* dc, int row, const RECT& rect, CAudEvent* audio, std::int32_t clipStart,
                          std::int32_t fromSample, std::int32_t toSample, CWaveDrawContext* wave);
    void DrawWaveRuns(CDC* dc, const std::vector<POINT>& points, std::int64_t fromTicks, std::int64_t toTicks,
                      CWaveDrawContext* wave);
    void BuildPixelMuteRuns(std::vector<MuteRun>* runs, CStream* mute, std::int64_t fromTicks, std::int64_t toTicks,
                            int x0, int x1);
    static void BuildSampleMuteRuns(std::vector<MuteRun>* runs, CStream* mute, std::int32_t fromSample,
                                    std::int32_t toSample);
    // "TrackViewScanBack" in quarter notes, and "DrawPlayingAudio".
    void SetScanBack(int quarters) { m_nScanBack = std::max(quarters, 0); }
    void SetDrawPlayingAudio(BOOL on) { m_bDrawPlayingAudio = on ? TRUE : FALSE; }
    // The rows waiting for audio pictures (timer 2).
    CClipsRepaintQueue& GetDeferredRows() { return m_deferredRows; }
    // Audio pieces drawn by the last paint pass (those of clips copied from their kept pictures
    // included).
    int GetAudioPieceCount() const { return m_nAudioPieces; }
    // The clips' kept pictures (clip_pictures.h).
    const CClipPictures& GetClipPictures() const { return m_clipPictures; }
    // The row's content scale (the waveform gain), 1.0 without a record.
    float RowScale(int row);

    // ---- CToolView
    // The track view frame holding the pane, which shows the time tip.
    IToolViewFrame* GetFrame() override;
    // Every node of every envelope cache loses its mark, and the cached streams their selected
    // events.
    void DeselectEnvelopePoints() override;
    RECT GetRowRect(int row, int lane) override;
    CTrack* TrackFromPoint(int x, int y) override;
    CShapeCache* GetShapeCache(int row, CStream* stream) override;
    BOOL GetRowItem(int row, std::vector<CShapeCache*>** item, RECT* rect) override;
    const RECT* GetStreamRect(CStream* stream) override;
    std::int64_t XToSamples(int x) override;
    int SamplesToX(std::int64_t samples) override;
    int TicksToPixels(std::int32_t ticks) override;
    void PixelsToTicks(std::int32_t* ticks, int pixels) override;
    double YToValue(int row, int y, int lane) override;
    int ValueToY(int row, double value, int lane) override;
    int RowsToPixels(int count) override;
    int HitTestRow(int y, int* row, int* lane, BOOL* lowerHalf) override;
    int GetRowTop(int row) override;
    int GetRowHeight(int row) override;
    int RowToVisibleIndex(int row) override;
    int VisibleIndexToRow(int index) override;
    int GetLayoutRowCount() override { return GetRowCount(); }
    int GetRowOfTrack(std::int32_t trackId) override;
    std::int32_t GetRowTrackId(int row, BOOL* isFolder) override;
    void InvalidateRowTimes(int row, std::int32_t startTicks, std::int32_t endTicks, const RECT* spare,
                            const RECT* margins) override;
    void InvalidateRow(int row, const RECT* spare) override;
    void RedrawStream(CStream* stream) override { InvalidateClip(stream); }
    void RememberSelection() override;
    void SetCurrentClip(CStream* stream) override { m_pCurrentClip = stream; }
    CStream* GetCurrentClip() override;
    void SetAltDrag() override { m_bAltDrag = 1; }
    void AdjustBand(SelectionRange* band) override;
    void FitBandToPoint(SelectionRange* band, POINT point) override;
    // IFolderStreamSource: the clips of the folder bar at x.
    int CollectFolderStreamsAt(int x, std::int32_t folderId, std::vector<CStream*>* out) override;

    // ---- IClipsPane
    int HitTestRow(int y, int* zone) override;
    BOOL GetRowRect(int row, RECT* out) override;
    void NotifyScroll(int code, int kind) override;
    std::int64_t GetFirstVisibleTime() override { return m_tOrigin; }
    double GetTimeScale() override;
    BOOL FillScaleRows(std::vector<ClipsScaleRow>* rows) override;
    void ZoomRowByDrag(POINT start, POINT last, POINT current) override;
    void InvalidateRow(int row) override;
    void SetZoomDragState(BOOL dragging) override { m_bZoomDragging = dragging ? TRUE : FALSE; }
    BOOL IsZoomDragging() override { return m_bZoomDragging; }
    void OnTransportStarted() override { m_bTransportRunning = TRUE; }
    void OnTransportStopped() override;
    // Whether the last word from the transport was a start.
    BOOL HasTransportStarted() const { return m_bTransportRunning; }
    void DropFiles(const std::vector<std::u16string>& paths, POINT at) override;
    BOOL OnToolCommand(UINT id) override;
    BOOL IsToolCommandActive(UINT id) override;
    BOOL IsBlocked() override { return FALSE; }
    void GetDisplayOptions(ClipsPaneOptions* out) override;
    void SetDisplayOptions(const ClipsPaneOptions& options) override;

    void OnInitialUpdate() override;

    // ---- mouse tools (clips_view_tools.cpp)
    // The tool commands of the track view's buttons and keys.
    static constexpr UINT kCmdDefaultTool = 32810;
    static constexpr UINT kCmdSplitTool = 32811;
    static constexpr UINT kCmdScrubTool = 32812;
    static constexpr UINT kCmdEnvelopeTool = 33450;
    static constexpr UINT kCmdMuteTool = 33932;
    static constexpr UINT kCmdZoomTool = 33119;
    // The pane's cursor while the default tools are chosen, and the zoom tool's fall-back.
    static constexpr UINT kDefaultCursor = 1345;
    static constexpr UINT kZoomCursor = 1358;
    // Puts a tool into the map under its identifier, replacing the one there; the pane owns it.
    // OnInitialUpdate makes the scrub, split, zoom and mute tools; the others come with their gestures.
    void SetTool(std::unique_ptr<CMouseTool> tool);
    // The tool under an identifier, or null while the pane has none.
    CMouseTool* GetTool(int id) const;
    // The active tools in ascending identifier, the order in which presses are offered to them.
    std::vector<CMouseTool*> GetActiveTools() const;
    // Hands the envelope tool the update hints that change what its tip's captions name.
    void ForwardToEnvelopeTool(LPARAM hint, CObject* object);
    // Only the given tool active.
    void ActivateTool(CMouseTool* tool);
    // Crop, fade and envelope tools active, every other inactive, the envelope tool not exclusive.
    void ResetToDefaultTool();
    BOOL IsOnlyToolActive(CMouseTool* tool) const;
    // The zoom tool exists and is active.
    BOOL IsToolActive() const;
    // Crop and fade active and the mute tool absent or inactive.
    BOOL IsDefaultToolActive() const;
    // The envelope tool chosen alone.
    BOOL IsTool33450State() const;
    // Switches the zoom tool on or off; off returns to the mute tool when it was on before.
    void OnToolCommand33119(BOOL on);
    HCURSOR GetDefaultCursor() const { return m_hDefaultCursor; }
    // The fade-curve commands 33717 to 33731, which the fade tool's menus send; they go to the
    // fade tool.
    void RegisterFadeCurveCommands();

    // ---- pointer gestures (clips_view_input.cpp)
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnLButtonDblClk(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    LRESULT OnMouseLeave();
    void OnRButtonDown(UINT flags, POINT point);
    void OnRButtonUp(UINT flags, POINT point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnTimer(UINT_PTR id);
    // Ends every gesture: tools cancel their drags, the band goes, the mouse is released.
    void OnCancelMode();
    // Opens the editor chosen for the clip under the point ("AudioViewer", "MidiViewer").
    void OpenClipEditor(UINT flags, POINT point);
    // Selects the clips inside rows first..last (from the first layer on the first row, below the
    // last layer on the last row) that lie inside from..thru give or take 4 pixels; toggle
    // deselects the selected ones among them. TRUE when any clip's selection changed.
    BOOL SelectClipsInBand(int firstRow, int firstLayer, int lastRow, int lastLayer, std::int64_t from,
                           std::int64_t thru, BOOL toggle);
    // The selection for a press on a clip (on a track row) or on a folder bar; TRUE when the press
    // grabbed material that was already selected (the drag is armed). `clips` receives the bar's
    // clips on a folder row.
    BOOL SelectForDrag(IProjectDocument* doc, int x, int y, CTrkEvtSelection* selection, CStream* clip,
                       std::int32_t item, BOOL folder, BOOL shift, BOOL ctrl, std::vector<CStream*>* clips);
    // Selects (or deselects) every clip of the list; 0 without a selection or clips.
    int SelectClipList(CTrkEvtSelection* selection, const std::vector<CStream*>& clips, BOOL select);
    // Repaints the selected time range in the rows of the selected tracks.
    void InvalidateSelectedTracks();
    // Command 32791: the track view's options, only while the pane sits in its splitter.
    void OnTrackViewOptions();
    // 3 while a band is dragged, else 0.
    int GetMouseMode() const { return m_nMouseMode; }
    // The band's axes: 0 rows and time, 1 rows only, 2 time only.
    int GetZoomAxes() const { return m_nZoomAxes; }
    BOOL IsTimeRangeMode() const { return m_bTimeRangeMode; }
    BOOL IsOpenOnButtonUp() const { return m_bOpenOnButtonUp; }
    // Tool move handlers running now (never below 0).
    int GetRunningToolMoves() const { return m_nToolMoves.load(); }

    // ---- what the split, zoom and mute tools ask at their release (clips_view_band_tools.cpp)
    // Splits the clips of the band's rows (a folder row: all its tracks) at the band's start, or
    // at both its ends when the pointer moved more than 1 pixel; one undo step.
    void SplitInBand();
    // Zooms to the band: a click one step in (out with Alt) around it, a band fits its rows and
    // time (as m_nZoomAxes allows); select: the band's rows and time become the selection.
    void ZoomToBand(POINT point, BOOL select);
    // Scales the press row's waveform so the band's height fills the row (one channel: half).
    void ZoomRowToBand();
    // Mutes or unmutes the clips the band covers: whole clips, or with rangeMode the band's time
    // in them. kind 0 mute, 1 unmute (the band's lane only), 2 toggle, 3 the band's layers
    // audible and the others muted. A click (not dragged) acts on the stretch of the clip's mute
    // envelope around it. One undo step (a group named by string 18573 for several clips).
    void MuteInBand(int x, int y, BOOL rangeMode, int kind, BOOL dragged);
    // Puts a band's ends and edges in order.
    static void NormalizeBand(SelectionRange* band);
    void SetTimeRangeTicks(CTrkEvtSelection* selection, std::int64_t t1, std::int64_t t2);

    // ---- the drag of clips (clips_view_drag.cpp)
    // The pane as the target of a drag (handed over by the track view's drop target).
    DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, POINT point);
    DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, POINT point);
    void OnDragLeave();
    // The drag's auto-scroll: a line towards the edge whose inset band holds the point, except
    // sideways while Shift keeps the block's time.
    DROPEFFECT OnDragScroll(DWORD keyState, POINT point);
    // The effect performed: a drop inside the pane answers copy so that the source deletes nothing.
    DROPEFFECT OnDropEx(COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT allowed, POINT point);
    COleDropTarget* GetClipDropTarget() override;
    // The pane that a drag's data names (this one included); FALSE for foreign data.
    BOOL GetDragSourceView(COleDataObject* data, CClipsView** out);
    // Draws the ghosts at the range over the pane's picture; the range as drawn (its end follows
    // the ghosts' widths).
    const SelectionRange* DrawDragFeedback(const SelectionRange& range);
    // Inverts a range's 3-pixel outline (nothing under 5 pixels wide); twice restores the screen.
    void DrawXorDragRect(const SelectionRange& range);
    BOOL HasTempoChanges(const SelectionRange& range);
    // The strip position's rectangle and a row lane's height, kept for one feedback drawing.
    RECT DragStripRect(int index);
    int DragLaneHeight(int index, int layer);
    std::uint32_t GetPaneToken();
    // The selection as a Standard MIDI File followed by its From and Thru (the drag's data).
    BOOL RenderSelectionAsMidiFile(std::vector<std::uint8_t>* file);
    static CLIPFORMAT GetMidiFileFormat();
    static CLIPFORMAT GetNativeFormat();
    const ClipDragState& GetClipDragState() const { return m_clipDrag; }
    ClipDragState& ClipDragSettings() { return m_clipDrag; }
    const DragAnchor& GetDragRecord() const { return m_dragAnchor; }

    // ---- scrolling (clips_view_scroll.cpp)
    // Low byte the horizontal code, high byte the vertical one (0xFF: that axis does not move).
    // FALSE when nothing moves, or when the left edge moved outside the track view's splitter.
    BOOL OnScroll(UINT codes, UINT position, BOOL doScroll) override;
    // The navigator's services (IClipsNavigation).
    BOOL GetVisibleRowRange(int* first, int* last);
    BOOL GetVisibleRange(std::int64_t* left, std::int64_t* right, int* first, int* last) override;
    std::int64_t GetRightEdgeTime();
    // Minimum-height rows that fit the client height, less one.
    int GetPageRowCount() override;
    // Every timeline pane of the splitter's column (the ruler, this pane, the bus lanes) scrolls
    // so that the time, as a whole tick, is at the left edge.
    void ScrollToTime(std::int64_t time) override;
    // The strip pane scrolls so that the row is its top row, and this pane follows.
    void ScrollToRow(int row) override;
    // The ruler zooms so that the range fills the pane, the faders follow, the panes repaint.
    void ZoomToTimeRange(std::int64_t start, std::int64_t end) override;
    // The shown rows first..last are stretched over the strip pane's height.
    void ZoomRows(int first, int last) override;
    // All rows grow or shrink by steps of 5 per cent until rows first..last are the ones shown
    // (or no row can change further), then the first becomes the top row.
    void FitRowsToRange(int first, int last, int currentFirst, int currentLast) override;
    // ---- the context menu and the envelope commands (clips_view_envelopes.cpp)
    // The pane's menu (resource 339) with the envelope submenus of the track under the point;
    // nothing while the mouse is captured or when an active tool takes the point.
    void OnContextMenu(POINT screen);
    // The clip of the stream class (0 MIDI, 1 audio) under a client point, searched from the
    // track's last stream; in a row showing layers only the layer under y.
    CStream* FindClipAtPoint(int x, int y, int cls);
    // The track under the right click that opened the last menu, looked up by its id (null once
    // the track is gone).
    CTrack* GetContextTrack();
    class CEnvelopeManager* GetEnvelopeManager() const;
    // An id of the envelope submenus: shows or hides an existing envelope, or creates one as an
    // undo step and shows it; the selection is cleared afterwards.
    void OnEnvelopeMenu(UINT id);
    // Command 33480: a MIDI envelope of the parameter the MIDI envelope dialog names.
    void OnCommand33480();
    // The track MIDI output connection through which a new MIDI envelope plays, added to the
    // stream's track as a step of the composite.
    void AddMidiOutConnection(CStream* stream, const GUID& parameter, std::uint32_t number, std::int32_t channel,
                              CUndoComposite* composite);
    // Shows or hides the track's envelopes of a parameter (a hidden one's events leave the selection).
    void ShowParameterEnvelope(CTrack* track, const GUID& parameter, std::uint32_t number, const GUID& containerGuid,
                               BOOL show);
    // Commands 33454/33455: the current track's volume or pan envelope shown (none is made).
    void ShowLevelEnvelope(BOOL pan);
    // Command 33620: the selection's clips split at the now time (one undo step).
    void SplitClipsAtNow();
    // Command 33619: the first selected audio clip (in row order) holding the now time gets its
    // snap offset there.
    void SetSnapOffsetAtNow();

    // ---- envelope shape caches and envelope drawing (clips_view_envelope_draw.cpp)
    // The cache of an envelope stream in its track's list; null for a stream without one or
    // without a track.
    CShapeCache* FindShapeCacheOfStream(CStream* stream);
    // The stream's cache, made and bound on first use, with the stream's colour (computed once
    // and kept on the stream) and its nodes built.
    CShapeCache* FindOrBuildShapeCache(CStream* stream);
    // Rebuilds the cache's nodes from the stream's shapes; 0 when the stream cannot be shown.
    int BuildShapeCache(CTrack* parent, CShapeCache* cache, CStream* stream);
    // The caches of a track's row after its clips or envelopes changed; caches of streams that
    // are gone or cannot be shown are dropped.
    void RebuildTrackShapeCaches(CTrack* track);
    // Envelope colours are computed again on the next paint (plug-in envelopes keep theirs).
    void ForgetEnvelopeColours();
    // Clip-envelope caches and empty ones are dropped, the others rebuilt on the next paint.
    void DropShapeCaches();
    void SetEnvelopesShown(int firstRow, int lastRow, BOOL show);
    void ShowAllEnvelopes(BOOL show);
    // The nodes of the envelope caches of rows firstRow to endRow - 1 marked after the
    // document's selection: a selected event's nodes while no time range is selected, and a
    // joint that closes a marked shape.
    void RefreshShapeSelection(int firstRow, int endRow);
    // The row's cache of a parameter (any number when the cache's number is -1).
    CShapeCache* FindParameterShapeCache(int row, const GUID& parameter, std::uint32_t number);
    // The row track's shown track envelopes, over the whole width of the row less 2 pixels at
    // the top and the bottom.
    void DrawTrackEnvelopes(CDC* dc, int row, const std::vector<CStream*>& streams);
    // The shown envelopes of the stream's clip inside the clip's rectangle.
    void DrawClipEnvelopes(CDC* dc, CStream* clipStream, int row);
    // One envelope from its cache, clipped to the rectangle; values map 2 pixels inside it.
    void DrawEnvelope(CDC* dc, CStream* stream, RECT rect);

    // ---- document updates (clips_view_update.cpp)
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    // Hint 17: the stream is about to go away.
    void OnStreamDeleted(CStream* stream);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct PaintFrame;
    struct RowPaint;

    CSelection* Selection();
    BOOL PassesFilter(CStream* stream, int cls, int mode);
    BOOL IsSearchable(CStream* s, CTrack* track, BOOL folder, int layer, int cls, int mode, BOOL includeHidden);
    static BOOL IsFrozenClip(CStream* stream);
    int ClipLayer(CStream* stream);
    std::int64_t TimeToX(std::int64_t time);
    int X16(std::int64_t timeFromOrigin);
    std::int64_t XToTime(int x);
    // The clip's rectangle in a row already looked up.
    void ClipRectInRow(const RECT& rowRect, CStream* stream, RECT* out);
    std::int64_t FolderOrTrack(std::int32_t id, int layer, CTrack** track, BOOL* folder);
    void ResizeMemBitmap();
    int GetShownRowCount();
    LRESULT OnScrollMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void FullRepaint();
    void RepaintTrackRow(std::int32_t trackId);
    void OnSelectionHint(const struct CSelectionSummary* summaries);
    void OnNowTimeHint(std::intptr_t wholeTicks);
    void DrawAudioEventPiece(CDC* dc, int row, CStream* s, std::int32_t index, const RECT& rect, COLORREF text,
                             CWaveDrawContext& wave, bool& firstPiece);
    void QueueRowRepaint(int row, std::uintptr_t pending);
    BOOL ResolveWaveRow(int row);
    // Whether the row is a track's, kept with its scale for the rest of the paint pass.
    BOOL LookUpContentsRow(int row);
    struct ContentsRowCache {
        int row = -1;
        BOOL isTrack = FALSE;
        float scale = 1.0f;
    };
    static double MuteValueAt(CStream* mute, std::int64_t ticks);
    static HPEN WaveLanePen();
    static HBRUSH WavePatternBrush();
    // Pointer helpers (clips_view_input.cpp).
    CTrkEvtSelection* TrkSelection();
    void NotifySelection(void* sender);
    BOOL SetNowOnLeftClick();
    BOOL SetNowOnRightClick();
    BOOL IsPlaying() const;
    BOOL IsRecording() const;
    static BOOL IsAltDown();
    // The snapped time at x (x below 0 counts as 0), adjusted to audio.
    std::int64_t ClickTime(int x, int y);
    void MoveNowTo(std::int64_t time);
    void DeselectEnvelopeToolNodes();
    void SetCurrentTrackOfRow(int row, BOOL evenWhilePlaying);
    void OnPressOnClip(UINT flags, POINT point, CStream* clip, BOOL shift, BOOL ctrl);
    void ApplyClickOnClip(POINT point, CStream* clip, BOOL armed, BOOL shift, BOOL ctrl,
                          const std::vector<CStream*>& barClips, BOOL folder);
    void ExtendTimeSelection(POINT point);
    // Drag of clips helpers.
    void PrepareClipDrag(CTrkEvtSelection* selection, POINT point, int pressRow, BOOL folderPress, CStream* clip,
                         BOOL shift);
    // The tick length from an audio clip's start to its snap point; 0 for a clip whose first
    // event is not audio, or whose snap offset is under a sample or not inside the clip.
    static std::int64_t AudioSnapOffsetTicks(CStream* clip);
    BOOL PastDragThreshold(POINT point) const;
    DROPEFFECT RunClipDrag();
    void FinishPendingClick(BOOL apply);
    int ClientXOfTime(std::int64_t time);
    BOOL IsAcceptedClipDrag(COleDataObject* data);
    int DropRowAt(int y);
    // The track or folder of the row under a client y (-1: none), the snap gesture's anchor.
    std::int32_t DropAnchorAt(int y);
    // One drag item per bar of a folder row inside From..Thru and the pointer's window.
    // The pixel width of a ghost placed at newStart and where it ends: audio clips keep their
    // length in samples, others in ticks.
    int GetGhostWidth(CStream* stream, std::int64_t start, std::int64_t end, std::int64_t newStart,
                      std::int64_t* newEnd);
    void AddFolderBarItems(std::int32_t folderId, int rowOffset, std::int64_t from, std::int64_t thru,
                           std::int64_t windowStart, std::int64_t windowEnd);
    std::vector<std::int32_t> DropTrackOrder();
    // A drop from another pane or program: the material into the program's clipboard, pasted at
    // the drop point as one undo step; the effect performed, 0 when nothing changed.
    DROPEFFECT PasteDrop(COleDataObject* data, CClipsView* source, DROPEFFECT defaultEffect);
    int TrackRowsBetween(int fromIndex, int toIndex);
    RECT StripIndexRect(int index);
    void BuildGhost(CDC* dc, CDC* work, ClipDragItem& item, const SelectionRange& range);
    void DrawGhostTrimMarkers(CDC* dc, CStream* stream, const RECT& rect);
    // One audio event of a dragged clip inside its ghost: its samples from where the ghost
    // would begin, keeping the clip's length in samples, drawn in tempo pieces from the
    // picture's left edge.
    void DrawGhostAudioPiece(CDC* dc, int row, CStream* stream, std::int32_t index, ClipDragItem& item,
                             const SelectionRange& range, const RECT& rect, COLORREF text, CWaveDrawContext& wave,
                             bool& firstPiece);
    // One repetition of a dragged loop clip inside its ghost: the event's audio over its span
    // in ticks (the audio's samples times its ticks per sample), cut to the ghost.
    void DrawGhostLoopAudioPiece(CDC* dc, int row, CStream* stream, std::int32_t index, ClipDragItem& item,
                                 const SelectionRange& range, const RECT& rect, COLORREF text,
                                 CWaveDrawContext& wave, bool& firstPiece);
    void DrawGhostAudioByTempo(CDC* dc, int row, const RECT& rect, CAudEvent* audio, std::int32_t clipStart,
                               std::int32_t fromSample, std::int32_t toSample, CWaveDrawContext* wave);
    // The notches at a dragged loop clip's repetitions inside its ghost picture.
    void DrawGhostLoopNotches(CDC* dc, CStream* stream, const RECT& rect);
    // The drop shadow inside the two notches at x of a ghost (with "ShowClipShadow" on).
    void DrawGhostNotchShadow(CDC* dc, int x, const RECT& rect);
    // The marks of one dragged MIDI clip inside its ghost picture, measured from where the
    // dragged material would begin; the clip is shown at the dragged place only while it is
    // drawn (the edit-state entries are all gone afterwards). Folder items, items of several
    // streams and pictures 4 pixels high or less get none.
    void DrawGhostClipContents(CDC* dc, int row, const SelectionRange& range, ClipDragItem& item, const RECT& rect,
                               COLORREF text, COLORREF back);
    void StartBand(POINT point);
    void DrawRubberBand(const SelectionRange& band);
    // Draws the band as the gesture's mode shows it (drawing it twice erases it).
    void DrawBand(const SelectionRange* old, const SelectionRange& band);
    void BandToPoint(SelectionRange* band, POINT point);
    void MoveBand(POINT point, BOOL xChanged, BOOL yChanged);
    void CommitClipBand(BOOL ctrl);
    void CommitTimeBand();
    void FitBandToLayers(SelectionRange* band, int y);
    void BandRowRange(const SelectionRange& band, int* firstRow, int* firstLayer, int* lastRow, int* lastLayer);
    // Selects the tracks of the rows (a folder row: its tracks), from the first layer on the
    // first row to the last layer on the last row unless allLayers.
    void SelectBandRows(CTrkEvtSelection* selection, int firstRow, int firstLayer, int lastRow, int lastLayer,
                        BOOL allLayers);
    // Calls visit(clip, content start, content end, inside the layer limits) for every clip
    // (automation left out, linked streams once) of the rows first..last that overlaps t1..t2 (a
    // point: holds it); with folders, a folder row's tracks too, with all layers.
    void ForEachClipInBand(int firstRow, int firstLayer, int lastRow, int lastLayer, std::int64_t t1,
                           std::int64_t t2, BOOL folders,
                           const std::function<void(CStream*, std::int64_t, std::int64_t, BOOL)>& visit);
    void ZoomRulerToRange(std::int64_t from, std::int64_t thru);
    void SyncZoomFaders(CTrackViewFrame* frame);
    // Posts the zoom tool's command to the frame unless the strip pane keeps the tool.
    void ReturnFromZoomTool(CTrackViewFrame* frame);
    // The stretch of a clip around a time where its mute envelope keeps its value.
    void MuteStretchAt(CStream* clip, std::int64_t at, std::int64_t contentStart, std::int64_t contentEnd,
                       std::int64_t* from, std::int64_t* thru);
    // The decrement of a tool move handler's count, which a cancel inside the handler may have
    // reset already.
    void EndToolMove();
    void FinishToolCommand(CMouseTool* tool);
    // Passes the envelope tool's exclusive mode to the bus lanes of the frame, when they exist.
    void TellBusLanesToolMode();
    void RereadHeader();
    void InitEnvelopeCommands();
    void FinishEnvelopeCommand(CTrack* track);
    // IClipsRepaintHost
    void StartRepaintTimer(UINT id, UINT period) override;
    void StopRepaintTimer(UINT id) override;
    BOOL DrawsPlayingAudio() override { return m_bDrawPlayingAudio; }
    BOOL IsTransportRunning() override { return m_bTransportRunning; }
    BOOL InvalidateTrackRow(std::int32_t trackId) override;
    BOOL IsPictureReady(std::uintptr_t key) override;

    // What the drawing of one envelope reads: its stream and cache, the value rectangle and the
    // pane's edges as times, samples and seconds.
    struct EnvelopeFrame;
    int EnvelopeX(std::int64_t ticks);
    static int EnvelopeStraightY(const EnvelopeFrame& f, const CShapeCacheItem& item, double value);
    void DrawEnvelopeSegment(CDC* dc, const EnvelopeFrame& f, const CShapeCacheItem& item,
                             const CShapeCacheItem& next, bool isLast);
    void DrawEnvelopeCurve(CDC* dc, const EnvelopeFrame& f, std::uint32_t curve, const CShapeCacheItem& item,
                           const CShapeCacheItem& next);
    void DrawEnvelopeNode(CDC* dc, const EnvelopeFrame& f, const CShapeCacheItem& item, bool selected);
    // Hint 17: the cache of a stream about to go away is destroyed.
    void ForgetShapeCacheOfStream(CStream* stream);
    void FreeShapeCaches();

    // What a clip is painted in: its selected state, colours, flags and label.
    struct ClipLook {
        BOOL selected = FALSE;
        bool frozenTrack = false;
        COLORREF back = 0;
        COLORREF text = 0;
        BOOL shared = FALSE;
        std::uint32_t flags = 0;
        CString name;
    };
    void BeginRowPaint(RowPaint& rowPaint, const PaintFrame& frame, int row, CTrack* track);
    // A track row: `keep` when rows are kept, and this one is kept when all of it was painted
    // from what its key holds.
    void PaintTrackRow(CDC* mem, PaintFrame& frame, int row, CTrack* track, const RECT& rowRect, bool keep);
    // Whether the row, as the back buffer holds it from the last pass, is what this pass would
    // paint: its key gathered by a walk over its clips that draws nothing.
    bool IsRowKeptAsPainted(PaintFrame& frame, int row, CTrack* track, const RECT& rowRect);
    // The walk over a row's clips, drawing them (or only gathering the row's key).
    void WalkRowClips(CDC* mem, PaintFrame& frame, RowPaint& rowPaint, const RECT& rowRect,
                      std::vector<CStream*>* envelopes);
    bool RowMayBeKept(int row);
    bool ClipShowsEnvelopes(CStream* stream);
    void FillRowKey(const RowPaint& rowPaint, const RECT& rowRect, ClipRowKey* key);
    ClipRowPassKey MakeRowPassKey(const PaintFrame& frame);
    void LookOfClip(const PaintFrame& frame, const RowPaint& rowPaint, CStream* stream, ClipLook* look);
    // The part of a clip's rectangle a pass under `box` keeps as its picture.
    RECT ClipPictureArea(const RECT& rect, const RECT& box) const;
    bool IsClipKeepable(CStream* stream, const RECT& need);
    void FillClipKey(const PaintFrame& frame, const RowPaint& rowPaint, CStream* stream, const RECT& rect,
                     const ClipLook& look, ClipPictureKey* key);
    // A clip of a row's key, as PaintClip would paint it.
    void ClipItemOf(const PaintFrame& frame, RowPaint& rowPaint, CStream* stream, const RECT& rect, ClipRowItem* item);
    // Paints a clip; with `item` (rows are kept) its key goes there.
    void PaintClip(CDC* mem, PaintFrame& frame, RowPaint& rowPaint, CStream* stream, const RECT& rect,
                   ClipRowItem* item);
    void DrawMeasureDashes(CDC* mem, PaintFrame& frame, RowPaint& rowPaint, const RECT& rowRect,
                           std::int64_t clipStart);
    void DrawClipLabel(CDC* dc, const CString& name, const RECT& rect, int offset, COLORREF text,
                       COLORREF back, BOOL muted, BOOL hidden);
    void DrawClipFrame(CDC* dc, const RECT& rect, BOOL selected, BOOL withShadow);
    // The drop shadow right of and below the clip (outside its rectangle), with "ShowClipShadow".
    void DrawClipShadow(CDC* dc, const RECT& rect);
    void DrawFades(CDC* dc, CStream* stream, const RECT& rect, BOOL selected);
    void DrawLinkedMark(CDC* dc, const RECT& rect, COLORREF back);
    void DrawLoopNotches(CDC* dc, CStream* stream, const RECT& rect, BOOL selected);
    // Which trim notches a clip shows (none for a narrow, looping or frozen clip), and drawing them.
    void GetTrimNotches(CStream* stream, const RECT& rect, bool* start, bool* end);
    // The notches from their kept stamps (DrawTrimNotchesOf draws them with the pens).
    void DrawTrimNotches(CDC* dc, const RECT& rect, BOOL selected, bool start, bool end);
    void DrawTrimNotchesOf(CDC* dc, const RECT& rect, BOOL selected, bool start, bool end);
    // The pass key of the clips' pictures, from the pass's view of the timeline and settings.
    ClipPassKey MakeClipPassKey(const PaintFrame& frame);
    // The document's hint drops the pictures of the clips it may have changed.
    void ForgetClipPictures(LPARAM hint, CObject* object);
    void CollectFolderSpans(std::int32_t trackId, CStream* stream, int left, int right);
    void PaintFolderRows(CDC* mem, CDC* screen, PaintFrame& frame);
    // The strip of the track view's strip pane at a row, null outside a track view.
    CTVStripBase* StripOfRow(int row);
    // The band at the top of the pane that the timing markers take.
    void InvalidateTimingBand();
    void JoinLivingViews(BOOL join);
    static void FillRectOpaque(CDC* dc, const RECT& r, COLORREF colour);

    IProjectDocument* m_doc = nullptr;
    // The track of the last context menu (-1: none).
    std::int32_t m_contextTrackId = -1;
    CTVStateManager* m_strips = nullptr;
    CStream* m_pCurrentClip = nullptr;
    std::int64_t m_tNow = 0;
    CDC m_memDC;
    HBITMAP m_memBitmap = nullptr;
    SIZE m_memSize{0, 0};
    RECT m_rectClipResult{0, 0, 0, 0};
    std::map<std::int32_t, FolderRowRecord> m_folderRows;
    std::map<std::int32_t, std::vector<FolderClipSpan>> m_folderClipSpans;
    BOOL m_bDrawClipContents = TRUE;
    BOOL m_bDrawClipNames = TRUE;
    // Audio levels in dB, and what a double-click on an audio or a MIDI clip opens.
    BOOL m_bAudioAsDb = FALSE;
    std::int32_t m_nAudioViewer = 1;
    std::int32_t m_nMidiViewer = 4;
    BOOL m_bShowClipShadow = FALSE;
    BOOL m_bTrackSeparators = TRUE;
    BOOL m_bVerticalRules = FALSE;
    BOOL m_bZoomDragging = FALSE;
    BOOL m_bTransportRunning = FALSE;
    // The recording preview: the application's recording flag as last seen, the record pass
    // number at the previous update, the tracks recording and the audio inputs taken for them.
    BOOL m_bSeenRecording = FALSE;
    std::uint16_t m_nPreviewPass = 0;
    BOOL m_bHasRecordSet = FALSE;
    std::set<std::int32_t> m_recordSet;
    std::map<std::int32_t, IAudioRecordSource*> m_previewInputs;
    BOOL m_bPainting = FALSE;
    // The beats of the extract-timing audition: sample positions at the even indices.
    std::vector<std::int32_t> m_timingMarkers;
    BOOL m_bShowTimingMarkers = FALSE;
    double m_dLastPaintSeconds = 0.0;
    int m_nPaintDetailLevel = 0;
    int m_nScanBack = 128;
    BOOL m_bDrawPlayingAudio = TRUE;
    int m_nAudioPieces = 0;
    CClipPeakBuffer m_columnBuffer;
    CClipsRepaintQueue m_deferredRows{this};
    std::vector<int> m_waveXs;
    // The waveform pens of the colours drawn lately (owned), so that a clip's waveform does not
    // make and delete its two pens at each paint.
    struct WavePens {
        COLORREF colour = 0;
        HPEN solid = nullptr;
        HPEN dotted = nullptr;
    };
    static constexpr std::size_t kWavePensKept = 16;
    std::vector<WavePens> m_wavePens;
    // The start and end of the clip a paint pass is drawing, asked for several times a clip;
    // emptied before each clip, so it never outlives the clip's drawing.
    struct ClipTicksCache {
        CStream* stream = nullptr;
        bool hasStart = false;
        bool hasEnd = false;
        std::int64_t start = 0;
        std::int64_t end = 0;
    };
    ClipTicksCache m_clipTicks;
    // The pens of a colour, made and kept the first time; false once kWavePensKept are kept.
    bool FindWavePens(COLORREF colour, HPEN* solid, HPEN* dotted);
    ContentsRowCache m_contentsRow;
    CClipPictures m_clipPictures;
    // Set while a clip's contents are drawn: they reached the now time (a held note), or some
    // audio was not drawn (a placeholder for a picture not built yet, or samples not read).
    bool m_bContentsUsedNow = false;
    bool m_bContentsWaiting = false;
    // The memory DC's clip while a clip is drawn inside its rectangle (made once).
    HRGN m_clipSaved = nullptr;
    // The sample positions of the pane's left and right edges, taken once a paint pass.
    std::int64_t m_passLeftSample = 0;
    std::int64_t m_passRightSample = 0;
    CClipEditPreview m_editPreview;
    // Per track id, the shape caches of the envelopes drawn in its row (owned).
    std::map<std::int32_t, std::vector<CShapeCache*>> m_shapeCaches;
    // The pens of the envelope being drawn, made again for every envelope.
    struct {
        HPEN line = nullptr;
        HPEN light = nullptr;
        HPEN dark = nullptr;
    } m_envelopePens;

    // The rows of the strip state as the tool view's layout (the strip pane answers the same).
    struct StripRows final : IToolOwnerView {
        CClipsView* pane = nullptr;
        int GetRowCount(BOOL all) override;
    };
    StripRows m_stripRows;
    // Tools and gestures.
    std::map<int, std::unique_ptr<CMouseTool>> m_toolMap;
    HCURSOR m_hDefaultCursor = nullptr;
    BOOL m_bZoomReturnToMute = FALSE;
    int m_nZoomAxes = 0;
    // A right press that the envelope tool answered with its menu: the menu took the button, so
    // its release is neither a now-time click nor a request for the pane's context menu. (The
    // release may already wait in the queue and reach the pane while the menu runs.) 0: none,
    // 1: the tool runs, 2: the release came while it ran, 3: the release is still to come.
    int m_nRightPressTaken = 0;
    int m_nMouseMode = 0;
    BOOL m_bTimeRangeMode = FALSE;
    BOOL m_bOpenOnButtonUp = FALSE;
    BOOL m_bToolHandledMove = FALSE;
    // The tool that took the last press (0: none, the pane's own gesture).
    int m_nPressTool = 0;
    std::atomic<int> m_nToolMoves{0};
    // The press: x, unsnapped time, content y (y plus the rows scrolled above) and layer.
    int m_nDownX = 0;
    std::int64_t m_tDown = 0;
    int m_nDownContentY = 0;
    int m_nDownLayer = 0;
    // The last mouse position as the move handler saw it.
    POINT m_ptLastMove{-1, -1};
    // The drag of clips, and the click a press on grabbed material leaves to its release.
    ClipDragState m_clipDrag;
    std::unique_ptr<COleDropTarget> m_clipDropTarget;
    std::uint32_t m_paneToken = 0;
    struct PendingClick {
        BOOL waiting = FALSE;
        POINT point{0, 0};
        CStream* clip = nullptr;
        BOOL armed = FALSE;
        BOOL shift = FALSE;
        BOOL ctrl = FALSE;
        BOOL folder = FALSE;
        std::vector<CStream*> barClips;
    } m_pendingClick;
};

// Copies the document's selection into the program's clipboard for a drag (events of the
// selected tracks; no tempo, meter, key or marker changes; linked clips as the drag-and-drop
// options say).
BOOL CopySelectionForDrag(IProjectDocument* document);
// The program's clipboard's length (its Thru minus its From); 0 when it holds no range.
CXTime GetClipboardLength();

// Keeps the pane's run-time class "CClipsView" in the program (a static library drops an object
// nothing refers to); TRUE once the class is registered.
BOOL RegisterClipsViewClass();

// The process-wide drag-scroll inset: "DragScrollInset" of the program INI's "windows" section,
// 11 when unset.
int GetClipsDragScrollInset();
