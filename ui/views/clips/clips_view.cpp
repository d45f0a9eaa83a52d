/*
 * Draws the clips pane and answers questions about it: which row, layer, clip or folder bar lies
 * at a point, and how times, samples and pixels convert. Times are 48.16 ticks, turned into client
 * pixels by the ruler relative to m_tOrigin, while row positions come from the strip manager.
 * OnDraw paints track rows into a memory picture, copies them to the screen one by one, then
 * paints folder rows from the clip spans gathered on the way. Rows and clips are reused when a key
 * of what they were painted from matches, so whatever changes their pixels must be part of a key.
 * AttachLayout has to supply document, strips and ruler before rows or times mean anything.
 */
#include "ui/views/clips/clips_view.h"

#include "interfaces/audio_record_source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/settings/reg_key.h"
#include "foundation/text/colour.h"
#include "foundation/ui/drawing.h"
#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "audio/data/aud_event.h"
#include "platform/system/clock.h"
#include "platform/ui/window.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/system_info.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/clip_layers.h"
#include "ui/views/clips/clips_tools.h"
#include "ui/views/clips/crop_tool.h"
#include "ui/views/clips/fade_tool.h"
#include "ui/views/clips/envelope_tool.h"
#include "ui/shell/quorvane_doc.h"
#include "platform/ui/input.h"
#include "ui/views/clips/base/bus_lane_tool.h"
#include "ui/views/clips/base/tool_view_owner.h"
#include "ui/views/track/tv_frame_rows.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// The entry that lets the pane be created by its class name; RegisterClipsViewClass further down
// looks it up under the same name.
const CRuntimeClass kClipsViewClass("CClipsView", []() -> CWnd* { return new CClipsView; });
// The bus lanes edit their envelopes with the same tool as the pane, in its envelope mode.
[[maybe_unused]] const bool g_busLaneToolRegistered =
    (SetBusLaneToolMaker(
         [](CToolView* host, CQuorvaneDoc* doc) -> CMouseTool* {
             // Built in envelope mode but hosted by the bus lane's own tool view, so the tool has
             // to work against the CToolView interface and not assume a CClipsView.
             return new CEnvelopeTool(CMouseTool::kEnvelopeTool, host, doc);
         },
         [](CMouseTool* tool, CWnd* host) {
             // The hook receives a plain CMouseTool, so a tool of another class is ignored here.
             if (auto* envelope = dynamic_cast<CEnvelopeTool*>(tool))
                 envelope->HideTip(host);
         }),
     true);

// One whole tick in the 48.16 times used throughout: three ticks are 3 * 65536 = 196608. Tick
// counts from the meter map are multiplied by this before they are compared with clip times.
constexpr std::int64_t kTickUnit = 65536;
// Marks stay this far from a clip: a fifth of a quarter note.
constexpr std::int64_t kDashClearance = 192;
// The 48.16 value of one tick-rounding half.
constexpr std::int64_t kHalfTick = 0x8000;

// Counts the sets of shared pens made: a stamp drawn with one set is kept under its number.
std::uint32_t g_clipPenGeneration = 0;

// Pens and brushes every pane draws with, made with the first pane and deleted with the last.
struct ClipsViewShared {
    // Living panes. The constructor makes the objects when this leaves 0 and the destructor
    // deletes them when it returns to 0, so a handle taken from here must not outlive the last
    // pane.
    int views = 0;
    HPEN black = nullptr;
    HPEN white = nullptr;
    HPEN clip39 = nullptr;
    HPEN clip39Dark = nullptr;
    HPEN dash89 = nullptr;
    HBRUSH brush39 = nullptr;
    // The plain colours behind brush39 and clip39Dark are kept too, because DrawTrimNotches must
    // choose a transparent colour that differs from both and cannot read it back from a handle.
    COLORREF back39 = 0;
    COLORREF dark39 = 0;
    HPEN lane89 = nullptr;       // the waveforms' lane lines
    HBRUSH pattern8 = nullptr;   // the placeholder of a waveform still being built
    HBITMAP patternBits = nullptr;

    // Makes the objects that do not depend on the colour table once, and leaves those that do to
    // RebuildColours, which can run again by itself.
    void Create() {
        black = ::CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
        white = ::CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
        // A checker of one-pixel dots: set bits take the text colour, clear ones the background.
        static const WORD checker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
        // CreateBitmap expects each row of a monochrome bitmap to be padded to 16 bits, hence WORD
        // rows although a row is 8 pixels wide.
        patternBits = ::CreateBitmap(8, 8, 1, 1, checker);
        pattern8 = ::CreatePatternBrush(patternBits);
        RebuildColours();
    }
    // Replaces the pens and brush made from the colour table. The handles change, so code must
    // fetch them again instead of holding them across this call, and none may be selected in a DC
    // at that time, since GDI does not delete a selected pen. On the call from Create the handles
    // are still null and the loop only passes over them.
    void RebuildColours() {
        for (HGDIOBJ* o : {reinterpret_cast<HGDIOBJ*>(&clip39), reinterpret_cast<HGDIOBJ*>(&clip39Dark),
                           reinterpret_cast<HGDIOBJ*>(&dash89), reinterpret_cast<HGDIOBJ*>(&brush39),
                           reinterpret_cast<HGDIOBJ*>(&lane89)}) {
            if (*o)
                ::DeleteObject(*o);
            *o = nullptr;
        }
        const COLORREF c = GetColorFromTable(CClipsView::kColorBackground);
        back39 = c;
        // A new number makes every stamp and kept row drawn with the former pens stop matching: it
        // is part of the stamp key in DrawTrimNotches and of the row pass key in MakeRowPassKey.
        ++g_clipPenGeneration;
        brush39 = ::CreateSolidBrush(c);
        clip39 = ::CreatePen(PS_SOLID, 0, c);
        // The shadow colour is three quarters of each channel, cut down to a whole number: 200
        // gives 150 and 255 gives 191.
        const int r = static_cast<int>((c & 0xFF) * 0.75);
        const int g = static_cast<int>(((c >> 8) & 0xFF) * 0.75);
        const int b = static_cast<int>(((c >> 16) & 0xFF) * 0.75);
        dark39 = RGB(r, g, b);
        clip39Dark = ::CreatePen(PS_SOLID, 0, dark39);
        // Width 0 matters here: GDI draws the dash style of a pen made this way only at a width of
        // one pixel or less.
        dash89 = ::CreatePen(PS_DASH, 0, GetColorFromTable(CClipsView::kColorDashPen));
        lane89 = ::CreatePen(PS_SOLID, 1, GetColorFromTable(CClipsView::kColorDashPen));
    }
    // Deletes what was made and resets the whole struct, the pane count included, so a pane opened
    // later starts again from Create.
    void Destroy() {
        for (HGDIOBJ o : {static_cast<HGDIOBJ>(black), static_cast<HGDIOBJ>(white), static_cast<HGDIOBJ>(clip39),
                          static_cast<HGDIOBJ>(clip39Dark), static_cast<HGDIOBJ>(dash89),
                          static_cast<HGDIOBJ>(brush39), static_cast<HGDIOBJ>(lane89),
                          static_cast<HGDIOBJ>(pattern8), static_cast<HGDIOBJ>(patternBits)})
            if (o)
                ::DeleteObject(o);
        *this = ClipsViewShared{};
    }
};
ClipsViewShared g_clipsShared;
// Negative means the setting has not been read yet; GetClipsDragScrollInset fills it in.
int g_nDragScrollInset = -1;

// Rounds a 48.16 time to the nearest whole tick, halves going up: 1.5 ticks is 0x18000, plus
// 0x8000 is 0x20000, which shifts to 2, while 0x17FFF gives 1.
std::int32_t WholeTick(std::int64_t t) { return static_cast<std::int32_t>((t + kHalfTick) >> 16); }

}  // namespace

// What the pass holds for one paint.
struct CClipsView::PaintFrame {
    // The screen DC's clip box in client pixels. The memory DC is clipped to the same box, so
    // pixels outside it keep what earlier passes painted.
    RECT clipBox{0, 0, 0, 0};
    std::int64_t left = 0;       // the left-edge time
    std::int64_t paintFrom = 0;  // the time at the clip box's left side
    std::int64_t paintTo = 0;    // left-edge time plus the client width's time
    std::int64_t from = 0;       // the time selection, ordered
    std::int64_t thru = 0;
    // The timeline pixel of the left edge. Subtracting it from a timeline x, as the selection
    // ranges are kept in, gives a client x; it also anchors the dashes to fixed timeline pixels.
    int xOrigin = 0;
    CMeterMap* meters = nullptr;
    // While this is false, halfMeasure holds for the whole timeline and spares a meter lookup per
    // dash.
    bool severalMeters = false;
    std::int64_t halfMeasure = 0;
    COLORREF dash = 0;
    CSelection* selection = nullptr;
    int labelHeight = 0;  // the height of any text in the label font
    // The fade lengths of the clip being painted, looked up once.
    std::int64_t fadeIn = 0;
    // Both lengths are set by WalkRowClips just before it calls ClipItemOf or PaintClip, which
    // read them from here; they are stale at other moments.
    std::int64_t fadeOut = 0;
};

// What the pass holds for one track row.
struct CClipsView::RowPaint {
    CTrack* track = nullptr;
    int row = -1;
    std::int32_t trackId = -1;
    BOOL trackSelected = FALSE;
    BOOL rowShaded = FALSE;
    COLORREF trackFirst = 0;  // the track's colours, for clips without their own
    COLORREF trackSecond = 0;
    float scale = 1.0f;       // the row's content scale (the waveform gain)
    CRangeSet emptySelection;  // timeline x ranges of the selection not covered by clips
    // The furthest clip end met so far in the row, not simply the last clip's end, since clips may
    // overlap. Zero means no clip yet, and DrawMeasureDashes then starts at the left edge.
    std::int64_t previousEnd = 0;
    // A walk that draws nothing and only gathers the row's key.
    bool dry = false;
    // Whether the row may be kept: everything in it is painted from what its key holds.
    bool keepable = false;
    ClipRowKey* key = nullptr;  // the row's clips are gathered here while rows are kept
};

BOOL RegisterClipsViewClass() { return CRuntimeClass::FromName(kClipsViewClass.m_lpszClassName) ? TRUE : FALSE; }

// The setting is read on the first call and remembered for the process; without an application
// object the value is 11. The pane's constructor calls this, so a value is at hand before a drag
// starts.
int GetClipsDragScrollInset() {
    if (g_nDragScrollInset < 0) {
        CBaseApp* app = GetBaseApp();
        g_nDragScrollInset = app ? app->GetIniInt(u"DragScrollInset", 11, u"windows") : 11;
    }
    return g_nDragScrollInset;
}

// Reads the display options, makes the shared pens for the first pane and registers the commands.
// Options kept in the registry fall back to the defaults given here, and the numeric switches are
// turned into TRUE or FALSE so they can be compared and combined later.
CClipsView::CClipsView() : m_columnBuffer(::GetSystemMetrics(SM_CXVIRTUALSCREEN)) {
    CAppRegKey key(u"Track View", 0, kRegRootCurrentUser, FALSE);
    m_bDrawClipContents = key.GetDWord(u"DrawClipContents", 1) > 0 ? TRUE : FALSE;
    m_bAudioAsDb = key.GetDWord(u"AudioAsDb", 0) > 0 ? TRUE : FALSE;
    m_nAudioViewer = static_cast<std::int32_t>(key.GetDWord(u"AudioViewer", 1));
    m_nMidiViewer = static_cast<std::int32_t>(key.GetDWord(u"MidiViewer", 4));
    m_bDrawClipNames = key.GetDWord(u"DrawClipNames", 1) > 0 ? TRUE : FALSE;
    if (CBaseApp* app = GetBaseApp()) {
        m_bShowClipShadow = app->GetIniInt(u"ShowClipShadow", 0) > 0 ? TRUE : FALSE;
        m_bDrawPlayingAudio = app->GetIniInt(u"DrawPlayingAudio", 1) > 0 ? TRUE : FALSE;
        // A negative setting becomes 0.
        m_nScanBack = std::max(app->GetIniInt(u"TrackViewScanBack", 128), 0);
        // How ghosts of dragged clips are put over the pane: 0 copied, 1 colour-keyed, 2 blended
        // at the opacity (one byte); black contents draw them black on white.
        m_clipDrag.transparent = app->GetIniInt(u"DragTransparent", 2);
        m_clipDrag.opacity = app->GetIniInt(u"Opacity", 170) & 0xFF;
        m_clipDrag.blackContents = app->GetIniInt(u"BlackClipContents", 0) != 0 ? TRUE : FALSE;
    }
    GetClipsDragScrollInset();
    RegisterFadeCurveCommands();
    // The test sees the count before it is raised, so only the pane that takes it from 0 to 1
    // creates the objects; the destructor's pre-decrement is the matching half.
    if (g_clipsShared.views++ == 0)
        g_clipsShared.Create();
    JoinLivingViews(TRUE);
    m_hDefaultCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(kDefaultCursor));
    onCommand(32791, [this] { OnTrackViewOptions(); });
    InitEnvelopeCommands();
}

// Gives back what this pane holds: one reference per preview input, its pane token (0 when none
// was taken), its saved clip region and its waveform pens. The objects shared between panes are
// dropped after these, and just when this was the last pane.
CClipsView::~CClipsView() {
    FreeShapeCaches();
    for (auto& [id, input] : m_previewInputs)
        if (input)
            input->Release();
    if (m_paneToken != 0)
        RevokeClipsPaneToken(m_paneToken);
    if (m_memBitmap)
        ::DeleteObject(m_memBitmap);
    if (m_clipSaved)
        ::DeleteObject(m_clipSaved);
    for (const WavePens& p : m_wavePens) {
        ::DeleteObject(p.solid);
        ::DeleteObject(p.dotted);
    }
    JoinLivingViews(FALSE);
    if (--g_clipsShared.views == 0)
        g_clipsShared.Destroy();
}

// The handle is lent: callers must not delete it, nor keep it across a colour rebuild, which
// replaces this pen.
HPEN CClipsView::WaveLanePen() { return g_clipsShared.lane89; }
HBRUSH CClipsView::WavePatternBrush() { return g_clipsShared.pattern8; }

void CClipsView::StartRepaintTimer(UINT id, UINT period) {
    if (GetSafeHwnd())
        SetTimer(id, period);
}

void CClipsView::StopRepaintTimer(UINT id) {
    if (GetSafeHwnd())
        KillTimer(id);
}

// FALSE tells the caller that the track is gone or has no row. A track whose row is merely hidden
// still answers TRUE: its rectangle is empty, so nothing is invalidated.
BOOL CClipsView::InvalidateTrackRow(std::int32_t trackId) {
    if (!TrackById(trackId))
        return FALSE;
    const int row = GetRowOfTrack(trackId);
    if (row < 0)
        return FALSE;
    const RECT r = GetRowRect(row, -1);
    if (GetSafeHwnd() && r.bottom > r.top)
        InvalidateRect(&r, FALSE);
    return TRUE;
}

// The key is a file reference's address carried as an integer, and is used here just to ask
// whether the picture requested for it is done.
BOOL CClipsView::IsPictureReady(std::uintptr_t key) {
    return CAudEvent::IsPictureRequestDone(reinterpret_cast<CFileRef*>(key)) ? TRUE : FALSE;
}

HPEN CClipsView::SharedFramePen(BOOL selected) { return selected ? g_clipsShared.white : g_clipsShared.black; }
int CClipsView::LivingViewCount() { return g_clipsShared.views; }

// Stores plain pointers without taking ownership, so the document, strip manager and ruler must
// outlive the pane's use of them. The owner view is a member of the pane itself, with a pointer
// back to it for counting rows.
void CClipsView::AttachLayout(IProjectDocument* document, CTVStateManager* strips, ITimeRuler* ruler) {
    m_doc = document;
    m_strips = strips;
    m_pRuler = ruler;
    m_stripRows.pane = this;
    m_pOwnerView = &m_stripRows;
}

// With all set the count comes from the folder collection and includes hidden rows; without it the
// strip manager's count of visible rows is returned. An unattached pane has none.
int CClipsView::StripRows::GetRowCount(BOOL all) {
    CTVStateManager* strips = pane ? pane->m_strips : nullptr;
    if (!strips)
        return 0;
    return std::max(0, all ? pane->GetRowCount() : strips->GetVisibleRowCount(CTVStateManager::kTrackRows));
}

void CClipsView::SetFrameOptions(BOOL trackSeparators, BOOL verticalRules) {
    m_bTrackSeparators = trackSeparators ? TRUE : FALSE;
    m_bVerticalRules = verticalRules ? TRUE : FALSE;
}

// The order matters: the layout is attached first because the now time, the origin, the rows and
// the tools below read through it, and the client size is fetched before the origin is worked out
// from it.
void CClipsView::OnInitialUpdate() {
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) {
        AttachLayout(dynamic_cast<IProjectDocument*>(GetDocument()), frame->GetStateManager(), frame->GetTimeRuler());
        SetFrameOptions(frame->GetTrackSeparators(), frame->GetVerticalRules());
    }
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    // Stays 0 without a sequence or a ruler, which also puts the origin at 0 below.
    m_tNow = seq && m_pRuler ? seq->GetNowTicks() : 0;
    GetClientRect(&m_rcClient);
    // The now time starts in the middle of the pane.
    const std::int64_t half = m_pRuler ? (m_pRuler->PixelToTime(m_rcClient.right) - m_pRuler->PixelToTime(0)) / 2 : 0;
    // With now at tick 10,000 and half a pane worth 3,000 ticks the left edge is 7,000; with now
    // at 1,000 it would be negative, so it stops at 0 and the now line stands left of the middle.
    m_tOrigin = std::max<std::int64_t>(m_tNow - half, 0);
    RebuildFolderRows(FALSE);
    RefreshRowLayers(-1);
    // The scrub tool stands for the whole set: when it is there the tools were made by an earlier
    // initial update, and making them again would replace tools that may be in use.
    if (!GetTool(CMouseTool::kScrubTool)) {
        auto* doc = dynamic_cast<CQuorvaneDoc*>(m_doc);
        SetTool(std::make_unique<CScrubTool>(doc, this));
        SetTool(std::make_unique<CSplitTool>(doc, this));
        SetTool(std::make_unique<CZoomTool>(doc, this));
        SetTool(std::make_unique<CMuteTool>(doc, this));
        SetTool(std::make_unique<CCropTool>(doc, this));
        SetTool(std::make_unique<CFadeTool>(doc, this));
        SetTool(std::make_unique<CEnvelopeTool>(CMouseTool::kEnvelopeTool, this, doc));
        ResetToDefaultTool();
    }
    if (GetSafeHwnd() && m_strips) {
        // The scroll bar counts shown rows, not row numbers: with row 1 hidden, first visible row
        // 2 is position 1. RowToVisibleIndex makes that conversion, and the range ends at the last
        // shown row.
        SCROLLINFO rows{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
        rows.nMax = std::max(m_strips->GetVisibleRowCount(CTVStateManager::kTrackRows) - 1, 0);
        rows.nPos = std::max(RowToVisibleIndex(GetFirstVisibleRow()), 0);
        ::SetScrollInfo(GetSafeHwnd(), SB_VERT, &rows, FALSE);
    }
    CView::OnInitialUpdate();
}

IToolViewFrame* CClipsView::GetFrame() { return dynamic_cast<IToolViewFrame*>(GetParentFrame()); }

void CClipsView::GetDisplayOptions(ClipsPaneOptions* out) {
    if (!out)
        return;
    out->drawClipNames = m_bDrawClipNames;
    out->drawClipContents = m_bDrawClipContents;
    out->audioAsDb = m_bAudioAsDb;
    out->audioViewer = m_nAudioViewer;
    out->midiViewer = m_nMidiViewer;
}

// Takes the options as the new state, with the switches reduced to TRUE or FALSE, and repaints the
// pane when it has a window. Nothing is written to the registry here.
void CClipsView::SetDisplayOptions(const ClipsPaneOptions& options) {
    m_bDrawClipNames = options.drawClipNames ? TRUE : FALSE;
    m_bDrawClipContents = options.drawClipContents ? TRUE : FALSE;
    m_bAudioAsDb = options.audioAsDb ? TRUE : FALSE;
    m_nAudioViewer = options.audioViewer;
    m_nMidiViewer = options.midiViewer;
    if (m_hWnd)
        Invalidate(TRUE);
}

// Mouse messages go to the base class first and then to the pane's own handler, but the base
// class's result is what is returned. Messages that break out of the switch still reach the base
// class at the end, after the pane has done its part.
LRESULT CClipsView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: {
            // The release that belongs to a right press already used elsewhere is swallowed here,
            // so it neither reaches a tool nor opens the context menu. State 1 moves on to 2 and
            // state 3 returns to 0.
            if (message == WM_RBUTTONUP && (m_nRightPressTaken == 1 || m_nRightPressTaken == 3)) {
                m_nRightPressTaken = m_nRightPressTaken == 1 ? 2 : 0;
                return 0;
            }
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            // These macros keep the sign, so while the mouse is captured a point left of or above
            // the pane stays negative instead of becoming a huge coordinate.
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const UINT flags = static_cast<UINT>(wParam);
            switch (message) {
                case WM_MOUSEMOVE: OnMouseMove(flags, at); break;
                case WM_LBUTTONDOWN: OnLButtonDown(flags, at); break;
                case WM_LBUTTONUP: OnLButtonUp(flags, at); break;
                case WM_LBUTTONDBLCLK: OnLButtonDblClk(flags, at); break;
                case WM_RBUTTONDOWN: OnRButtonDown(flags, at); break;
                default: OnRButtonUp(flags, at); break;
            }
            // The window layer has no context-menu message: the release of a right click asks
            // for the context menu, at its screen point.
            if (message == WM_RBUTTONUP) {
                POINT screen = at;
                ::ClientToScreen(m_hWnd, &screen);
                OnContextMenu(screen);
            }
            return result;
        }
        case WM_MOUSELEAVE:
            return OnMouseLeave();
        case WM_CANCELMODE: {
            // The base class handles the cancel before the pane does, and its result is the one
            // returned.
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            OnCancelMode();
            return result;
        }
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_SETCURSOR:
            return TRUE;  // the tools and the move handling set the cursor themselves
        case WM_SIZE:
            // The new client size is stored first because the bitmap size and the row rectangles
            // below are both worked out from it. The folder rows just get fresh rectangles here;
            // their member lists are kept.
            GetClientRect(&m_rcClient);
            ResizeMemBitmap();
            RebuildFolderRows(TRUE);
            break;
        case WM_ERASEBKGND:
            return 1;  // the pass paints every pixel
        case WM_HSCROLL:
        case WM_VSCROLL:
            return OnScrollMessage(message, wParam, lParam);
        case WM_TIMER:
            // The repaint queue's own timer ends here and does not go on to the pane's OnTimer or
            // the base class.
            if (wParam == CClipsRepaintQueue::kTimerId) {
                m_deferredRows.OnTimer();
                return 0;
            }
            OnTimer(static_cast<UINT_PTR>(wParam));
            break;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

// Makes the memory picture at least as large as the client area, each side by itself: a 1200 x 800
// picture with a 900 x 900 pane becomes 1200 x 900. An empty client area still gives 1 x 1, since
// a bitmap needs some size.
void CClipsView::ResizeMemBitmap() {
    // The picture only grows: a pane that shrinks and grows again as neighbouring rows are shown
    // and hidden keeps the picture it has instead of making a new one each time.
    const SIZE want{std::max<LONG>({m_rcClient.right, m_memSize.cx, 1}), std::max<LONG>({m_rcClient.bottom, m_memSize.cy, 1})};
    if (m_memBitmap && want.cx == m_memSize.cx && want.cy == m_memSize.cy)
        return;
    CClientDC screen(this);
    if (!m_memDC.GetSafeHdc())
        m_memDC.CreateCompatibleDC(&screen);
    // The bitmap is made for the screen DC and not for the memory DC, because a fresh memory DC
    // holds a one-bit bitmap and would yield a monochrome picture.
    HBITMAP next = ::CreateCompatibleBitmap(screen.GetSafeHdc(), want.cx, want.cy);
    ::SelectObject(m_memDC.GetSafeHdc(), next);
    // The old bitmap can go now because selecting the new one has just taken it out of the memory
    // DC; GDI does not delete a bitmap that is still selected.
    if (m_memBitmap)
        ::DeleteObject(m_memBitmap);
    m_memBitmap = next;
    m_memSize = want;
    // The kept rows were the old picture's.
    m_clipPictures.DropRows();
}

// ------------------------------------------------------------------------------------- rows

int CClipsView::GetRowCount() {
    // Counts the rows of the folder collection, hidden ones included, so callers that need shown
    // rows must also test GetRowHeight. No sequence or a failed query counts as no rows.
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    std::int32_t count = 0;
    if (!seq || !seq->GetFolderColl() || FAILED(seq->GetFolderColl()->GetRowCount(&count)))
        return 0;
    return count;
}

// The y is measured from the top of the first row of the whole list, not from the pane's top;
// HitTestRow adds the scrolled height before calling this.
int CClipsView::RowFromY(int absoluteY) { return TVRowFromY(m_strips, absoluteY); }

// Turns the strip manager's top strip into a row number. The result is compared with S_OK itself,
// so another success code also falls back to row 0.
int CClipsView::GetFirstVisibleRow() {
    if (!m_strips)
        return 0;
    std::int32_t row = 0;
    if (m_strips->RowToStrip(CTVStateManager::kTrackRows, m_strips->GetTopRow(CTVStateManager::kTrackRows), nullptr,
                             &row) != S_OK)
        return 0;
    return row;
}

// A y in the whole list, before scrolling. -1 means unknown, which GetRowRect checks for before it
// subtracts.
int CClipsView::GetRowTop(int row) {
    std::int32_t y = 0;
    if (!m_strips || FAILED(m_strips->GetRowTop(CTVStateManager::kTrackRows, row, &y)))
        return -1;
    return y;
}

// Takes off the height scrolled away: a row at 300 with the first visible row at 240 lies at
// client y 60. Rows above the first visible one come out negative.
int CClipsView::GetRowClientTop(int row) {
    const int first = GetFirstVisibleRow();
    return GetRowTop(row) - (first > 0 ? GetRowTop(first) : 0);
}

// A hidden row, like one whose state cannot be read, has height 0; the rest of the pane uses 0 as
// its test for not shown.
int CClipsView::GetRowHeight(int row) {
    CStripSizeInfo info;
    if (!m_strips || FAILED(m_strips->GetRowState(CTVStateManager::kTrackRows, row, &info)) || info.IsHidden())
        return 0;
    return info.height;
}

// The collection's lookup works both ways: an item of -1 with a row asks what stands in that row,
// while GetRowOfTrack passes an id with a row of -1. The outputs are written on success only, and
// a caller may pass null for either.
BOOL CClipsView::RowToItem(int row, std::int32_t* id, BOOL* isFolder) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || !seq->GetFolderColl() || row < 0)
        return FALSE;
    std::int32_t item = -1;
    std::int32_t at = row;
    BOOL folder = FALSE;
    if (FAILED(seq->GetFolderColl()->RowToItem(&item, &at, &folder)))
        return FALSE;
    if (id)
        *id = item;
    if (isFolder)
        *isFolder = folder;
    return TRUE;
}

CTrack* CClipsView::TrackById(std::int32_t id) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    if (!seq || FAILED(seq->GetTrackById(id, &track)))
        return nullptr;
    return track;
}

// At least 1, so callers can divide a row's height by it. A track not showing layers is one band,
// and ClipLayer matches that by answering 0.
int CClipsView::LayerBands(CTrack* track) {
    if (!track || !track->LayersOn())
        return 1;
    return static_cast<int>(std::max<std::uint32_t>(track->GetLayerCount(), 1));
}

int CClipsView::ClipLayer(CStream* stream) {
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
    if (!track || !track->LayersOn())
        return 0;
    return StreamHasLayer(stream);
}

// The rectangle spans the pane's width, with its y measured from the first visible row. When the
// layout is missing or a position is unknown it is empty at the pane's top, so callers test bottom
// against top. A lane of -1 asks for the whole row, and a folder row ignores the lane.
RECT CClipsView::GetRowRect(int row, int lane) {
    RECT r = m_rcClient;
    r.bottom = r.top;
    if (!m_strips)
        return r;
    const int first = GetFirstVisibleRow();
    const int firstTop = first > 0 ? GetRowTop(first) : 0;
    const int top = GetRowTop(row);
    if (firstTop < 0 || top < 0)
        return r;
    const int height = GetRowHeight(row);
    r.top = top - firstTop;
    r.bottom = r.top + height;
    std::int32_t id = -1;
    BOOL folder = FALSE;
    if (lane >= 0 && RowToItem(row, &id, &folder) && !folder) {
        if (CTrack* track = TrackById(id)) {
            const int n = LayerBands(track);
            // A row 90 high with 3 layers gives lane 1 the pixels from 30 up to 60 below the row's
            // top.
            r.top += height * lane / n;
            r.bottom = r.top + height / n;
        }
    }
    return r;
}

// The checked form: it fails for a row out of range or hidden, where the other overload would hand
// back a rectangle with no height.
BOOL CClipsView::GetRowRect(int row, RECT* out) {
    if (!out || row < 0 || row >= GetRowCount() || GetRowHeight(row) == 0)
        return FALSE;
    *out = GetRowRect(row, -1);
    return TRUE;
}

// Finds the row at a client y and, when asked, the layer in it and which half of that layer.
// Returns 0 when done, 1 when the y lies past the rows and E_FAIL when the track is missing. With
// neither lane nor half asked it returns 0 before those checks, so such callers must test the row
// number against GetRowCount themselves.
int CClipsView::HitTestRow(int y, int* row, int* lane, BOOL* lowerHalf) {
    // A point above the pane counts as its top edge, which keeps a drag that leaves the pane
    // upwards on the first visible row.
    if (y < 1)
        y = 0;
    const int first = GetFirstVisibleRow();
    const int r = RowFromY((first > 0 ? GetRowTop(first) : 0) + y);
    if (row)
        *row = r;
    if (!lane && !lowerHalf)
        return 0;
    const RECT rect = GetRowRect(r, -1);
    std::int32_t id = -1;
    BOOL folder = FALSE;
    if (r >= GetRowCount() || !RowToItem(r, &id, &folder))
        return 1;
    int n = 1;
    if (folder) {
        // A folder row is divided into one band per member track, so the lane is then an index
        // into its track list, as FolderOrTrack expects.
        auto it = m_folderRows.find(id);
        n = it != m_folderRows.end() ? static_cast<int>(it->second.tracks.size()) : 1;
    } else {
        CTrack* track = TrackById(id);
        if (!track)
            return E_FAIL;
        n = LayerBands(track);
    }
    n = std::max(n, 1);
    const int h = rect.bottom - rect.top;
    if (h != 0) {
        // In a row 90 high with 3 layers, a y 70 below the top is in layer 70 * 3 / 90 = 2. That
        // layer runs from 60 to 90 with its middle at 75, so lowerHalf is FALSE.
        const int l = static_cast<int>(static_cast<unsigned>(y - rect.top) * static_cast<unsigned>(n) /
                                       static_cast<unsigned>(h));
        if (lane)
            *lane = l;
        if (lowerHalf)
            *lowerHalf = y >= rect.top + (h * l / n + h * (l + 1) / n) / 2 ? TRUE : FALSE;
    }
    return 0;
}

int CClipsView::HitTestRow(int y, int* zone) {
    int row = -1;
    BOOL lower = FALSE;
    // The half is requested although it is not used: asking for it makes the other overload check
    // the row, so a y below the last row comes back with a status and not just a number.
    const int status = HitTestRow(y, &row, nullptr, &lower);
    if (status != 0 || row < 0 || row >= GetRowCount()) {
        if (zone)
            *zone = kZoneNone;
        return -1;
    }
    if (zone)
        *zone = kZoneBody;
    return row;
}

// Adds up the heights of the next count shown rows from the first visible one; hidden rows take no
// place in the count. Rows of 20, hidden and 30 pixels give 50 for a count of 2.
int CClipsView::RowsToPixels(int count) {
    int total = 0;
    const int first = GetFirstVisibleRow();
    for (int row = first, seen = 0; seen < count && row < GetRowCount(); ++row) {
        const int h = GetRowHeight(row);
        if (h == 0)
            continue;
        total += h;
        ++seen;
    }
    return total;
}

// The row's position among the shown rows, found by counting those before it; VisibleIndexToRow
// goes the other way through the strip manager.
int CClipsView::RowToVisibleIndex(int row) {
    int shown = 0;
    for (int r = 0; r < row && r < GetRowCount(); ++r)
        if (GetRowHeight(r) > 0)
            ++shown;
    return shown;
}

int CClipsView::VisibleIndexToRow(int index) {
    std::int32_t row = 0;
    if (!m_strips || m_strips->RowToStrip(CTVStateManager::kTrackRows, index, nullptr, &row) != S_OK)
        return 0;
    return row;
}

// Works for folder ids as well as track ids, which RebuildFolderRows relies on. -1 means the id
// has no row.
int CClipsView::GetRowOfTrack(std::int32_t trackId) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || !seq->GetFolderColl())
        return -1;
    std::int32_t id = trackId;
    std::int32_t row = -1;
    BOOL folder = FALSE;
    if (FAILED(seq->GetFolderColl()->RowToItem(&id, &row, &folder)))
        return -1;
    return row;
}

// Despite taking any row, this answers with the item's id: for a folder row the id is the folder's
// and isFolder is set, so callers wanting a track must look at the flag. Out of range gives -1.
std::int32_t CClipsView::GetRowTrackId(int row, BOOL* isFolder) {
    if (isFolder)
        *isFolder = FALSE;
    std::int32_t id = -1;
    if (row < 0 || row >= GetRowCount() || !RowToItem(row, &id, isFolder))
        return -1;
    return id;
}

CTrack* CClipsView::TrackFromPoint(int, int y) {
    int row = -1;
    HitTestRow(y, &row, nullptr, nullptr);
    BOOL folder = FALSE;
    const std::int32_t id = GetRowTrackId(row, &folder);
    return id < 0 || folder ? nullptr : TrackById(id);
}

// --------------------------------------------------------------------------- time and pixels

std::int64_t CClipsView::TimeToX(std::int64_t time) { return m_pRuler ? m_pRuler->TimeToPixel(time) : 0; }
// Given a time already reduced by m_tOrigin the result is a client x; given an absolute time it is
// a timeline x, as PaintFrame::xOrigin and the selection ranges are. The two must not be mixed
// without taking off xOrigin.
int CClipsView::X16(std::int64_t timeFromOrigin) { return m_pRuler ? m_pRuler->TimeToPixel16(timeFromOrigin) : 0; }
// The result is a distance from the left edge, so callers add m_tOrigin to get a position on the
// timeline.
std::int64_t CClipsView::XToTime(int x) { return m_pRuler ? m_pRuler->PixelToTime(x) : 0; }

std::int64_t CClipsView::XToSamples(int x) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || !m_pRuler)
        return 0;
    // Samples and ticks are converted by the project's time server, not by a fixed factor, so the
    // x is first made into an absolute time.
    const CXTime t(seq->GetTimeServer(), m_tOrigin + XToTime(x));
    return t.GetSamples(nullptr, 0);
}

// The inverse of XToSamples: the sample becomes an absolute time, and the origin comes off just
// before the pixels are worked out.
int CClipsView::SamplesToX(std::int64_t samples) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || !m_pRuler)
        return 0;
    CXTime t(seq->GetTimeServer(), std::int64_t{0});
    t.SetSamples(samples, 0);
    return X16(t.GetTicks64() - m_tOrigin);
}

int CClipsView::TicksToPixels(std::int32_t ticks) { return m_pRuler ? m_pRuler->TickToPixel(ticks) : 0; }

void CClipsView::PixelsToTicks(std::int32_t* ticks, int pixels) {
    if (ticks)
        *ticks = m_pRuler ? m_pRuler->PixelToTick(pixels) : 0;
}

double CClipsView::GetTimeScale() { return m_pRuler ? m_pRuler->GetScale() : 0.0; }

// Envelope values lie in the row (or layer band) inset by 4 pixels at top and bottom, where the
// envelope drawing puts its lines.
double CClipsView::YToValue(int row, int y, int lane) {
    // With a row from 0 to 108 the inset band is 4 to 104, 100 pixels high, and y 29 gives (104 -
    // 29) / 100 = 0.75. ValueToY turns 0.75 back into 104 - 75 = 29; both must use the same inset
    // or a dragged point would jump.
    RECT r = GetRowRect(row, lane);
    r.top += 4;
    r.bottom -= 4;
    const int h = r.bottom - r.top;
    if (h <= 0)
        return 0.0;
    // A pointer dragged out of the band is pinned to its edge, so the result stays from 0 to 1.
    y = std::clamp<int>(y, r.top, r.bottom);
    return static_cast<double>(r.bottom - y) / h;
}

int CClipsView::ValueToY(int row, double value, int lane) {
    RECT r = GetRowRect(row, lane);
    r.top += 4;
    r.bottom -= 4;
    // In a row too low for the inset the height is taken as 0, so each value lands on the same y
    // instead of being mirrored by a negative height.
    const int h = std::max<int>(r.bottom - r.top, 0);
    return r.bottom - static_cast<int>(value * h + 0.5);
}

// --------------------------------------------------------------------------- clips

CSelection* CClipsView::Selection() { return m_doc ? m_doc->GetSelection() : nullptr; }

BOOL CClipsView::IsFrozenClip(CStream* stream) {
    const CClip* clip = stream ? stream->GetClipPtr() : nullptr;
    return clip && (clip->GetFlags() & CClip::kFrozen) ? TRUE : FALSE;
}

// Class -1 lets every stream through. Otherwise kFilterOnly keeps the streams of the class, and
// another mode keeps the streams outside it.
BOOL CClipsView::PassesFilter(CStream* stream, int cls, int mode) {
    if (!stream)
        return FALSE;
    if (cls == -1)
        return TRUE;
    const bool same = stream->GetStreamClass() == cls;
    return (mode == kFilterOnly ? same : !same) ? TRUE : FALSE;
}

// While a crop gesture previews new extents the clip stands where the preview puts it.
std::int64_t CClipsView::GetClipStartTicks(CStream* stream) {
    if (!stream)
        return 0;
    // During a paint pass the last stream's times are remembered, as several steps ask for them
    // again. Outside a pass the memory is neither read nor written, because clips can move between
    // calls.
    if (m_bPainting && m_clipTicks.stream == stream && m_clipTicks.hasStart)
        return m_clipTicks.start;
    const std::int64_t t =
        m_editPreview.Has(stream) ? m_editPreview.GetAbsStartTicks(stream) : stream->GetAbsStart().GetTicks64();
    if (m_bPainting) {
        // A different stream clears both times at once, so an end remembered for the previous clip
        // cannot be paired with this clip's start.
        if (m_clipTicks.stream != stream)
            m_clipTicks = ClipTicksCache{stream};
        m_clipTicks.hasStart = true;
        m_clipTicks.start = t;
    }
    return t;
}

std::int64_t CClipsView::GetClipEndTicks(CStream* stream) {
    if (!stream)
        return 0;
    // Start and end have their own flags, since a caller may have asked for just one of them; the
    // rest works as in GetClipStartTicks.
    if (m_bPainting && m_clipTicks.stream == stream && m_clipTicks.hasEnd)
        return m_clipTicks.end;
    const std::int64_t t =
        m_editPreview.Has(stream) ? m_editPreview.GetAbsEndTicks(stream) : stream->GetAbsEnd().GetTicks64();
    if (m_bPainting) {
        if (m_clipTicks.stream != stream)
            m_clipTicks = ClipTicksCache{stream};
        m_clipTicks.hasEnd = true;
        m_clipTicks.end = t;
    }
    return t;
}

// Both lengths are set to 0 first, so they are usable even when FALSE comes back. A clip without
// fades is a success with zeros. While a gesture previews the clip, the fades are taken from the
// preview and not from the stream.
BOOL CClipsView::GetFadeTicks(CStream* stream, std::int64_t* in, std::int64_t* out) {
    *in = *out = 0;
    if (!stream)
        return FALSE;
    if (!m_editPreview.Has(stream)) {
        // Most clips have no fades: nothing to convert.
        std::int32_t inSamples = 0, outSamples = 0;
        if (CClip* clip = stream->GetClipPtr(); clip && SUCCEEDED(clip->GetFades(&inSamples, &outSamples)) &&
                                                 inSamples == 0 && outSamples == 0)
            return TRUE;
        CXTime fin, fout;
        if (FAILED(stream->GetFadeLengths(&fin, &fout)))
            return FALSE;
        *in = fin.GetTicks64();
        *out = fout.GetTicks64();
        return TRUE;
    }
    std::int64_t inEnd = 0, outStart = 0;
    // The preview gives the points where the fade-in ends and the fade-out begins, in samples, so
    // lengths come from subtracting. A fade-in ending at tick 5,000 in a clip starting at 4,000 is
    // 1,000 long; a fade-out from 9,500 in a clip ending at 10,000 is 500.
    m_editPreview.GetFadeRange(stream, &inEnd, &outStart);
    const auto ticksOf = [stream](std::int64_t samples) {
        CXTime t(stream->GetConverter(), std::int64_t{0});
        t.SetSamples(samples, 0);
        t.MakeTicks();
        return t.GetTicks64();
    };
    *in = std::max<std::int64_t>(ticksOf(inEnd) - GetClipStartTicks(stream), 0);
    *out = std::max<std::int64_t>(GetClipEndTicks(stream) - ticksOf(outStart), 0);
    return TRUE;
}

std::int32_t CClipsView::GetClipEndTick(CStream* stream) { return WholeTick(GetClipEndTicks(stream)); }

BOOL CClipsView::GetClipRect(int row, CStream* stream, RECT* out) {
    if (!stream || !out || row < 0)
        return FALSE;
    ClipRectInRow(GetRowRect(row, -1), stream, out);
    return TRUE;
}

// Takes the row's rectangle from the caller, so a walk over many clips in one row need not work it
// out again. One pixel stays free above and below the clip: layer 1 of 3 in a row from 0 to 90
// gives 31 to 59.
void CClipsView::ClipRectInRow(const RECT& rowRect, CStream* stream, RECT* out) {
    RECT r{};
    int left = 0, right = 0;
    GetClipExtentX(stream, &left, &right);
    r.left = left;
    r.right = right;
    auto* track = dynamic_cast<CTrack*>(stream->GetTrack());
    const int n = LayerBands(track);
    const int k = n > 1 ? ClipLayer(stream) : 0;
    const int h = rowRect.bottom - rowRect.top;
    r.top = rowRect.top + h * k / n + 1;
    r.bottom = rowRect.top + h * (k + 1) / n - 1;
    *out = r;
}

// The pointer leads to a member that the next call overwrites, so copy the rectangle to keep it. A
// stream without a track gives an all-zero rectangle.
const RECT* CClipsView::GetStreamRect(CStream* stream) {
    m_rectClipResult = RECT{0, 0, 0, 0};
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
    if (track)
        GetClipRect(GetRowOfTrack(track->GetIndex()), stream, &m_rectClipResult);
    return &m_rectClipResult;
}

CStream* CClipsView::GetCurrentClip() {
    if (!m_pCurrentClip)
        return nullptr;
    auto* track = dynamic_cast<CTrack*>(m_pCurrentClip->GetTrack());
    // While the clip's track shows layers there is no current clip.
    return track && track->LayersOn() ? nullptr : m_pCurrentClip;
}

// When the current clip is not of the wanted class, the first stream linked to it that passes is
// returned instead, so the result may be a different stream from GetCurrentClip's.
CStream* CClipsView::GetCurrentClipStream(int cls, int mode) {
    CStream* current = GetCurrentClip();
    if (!current)
        return nullptr;
    if (cls == -1 || PassesFilter(current, cls, mode))
        return current;
    for (CStream* linked : current->GetLinkedStreams())
        if (PassesFilter(linked, cls, mode))
            return linked;
    return nullptr;
}

// The track a search runs over: a track row's own track, or the track of a folder's layer.
std::int64_t CClipsView::FolderOrTrack(std::int32_t id, int layer, CTrack** track, BOOL* folder) {
    *track = nullptr;
    *folder = FALSE;
    // For a folder the layer picks one of its member tracks by index, and 0 is returned when the
    // index is out of range. The folder flag is reported even then; for a track row the layer is
    // not looked at here.
    auto it = m_folderRows.find(id);
    if (it != m_folderRows.end()) {
        *folder = TRUE;
        const std::vector<std::int32_t>& tracks = it->second.tracks;
        if (layer < 0 || layer >= static_cast<int>(tracks.size()))
            return 0;
        *track = TrackById(tracks[static_cast<std::size_t>(layer)]);
        return *track ? 1 : 0;
    }
    *track = TrackById(id);
    return *track ? 1 : 0;
}

// A stream the clip searches consider: not frozen, not empty, passing the class filter and, on a
// track row, in the asked layer. Every stream is visible (nothing hides one yet), so
// includeHidden changes nothing.
BOOL CClipsView::IsSearchable(CStream* s, CTrack* track, BOOL folder, int layer, int cls, int mode,
                              BOOL includeHidden) {
    (void)includeHidden;
    if (!s || IsFrozenClip(s) || s->GetEventCount() == 0 || !PassesFilter(s, cls, mode))
        return FALSE;
    return folder || LayerBands(track) <= 1 || ClipLayer(s) == layer ? TRUE : FALSE;
}

// Finds the clip that would be seen on top at a time: the current clip if it covers the time,
// otherwise the covering clip that starts latest. Both ends of a clip count as inside. With clips
// at 0 to 100 and 50 to 150, time 75 finds the second unless the first is current.
int CClipsView::FindClipAtTime(std::int64_t time, std::int32_t id, CStream** out, int layer, int cls, int mode,
                               BOOL includeHidden) {
    if (out)
        *out = nullptr;
    CTrack* track = nullptr;
    BOOL folder = FALSE;
    if (!FolderOrTrack(id, layer, &track, &folder))
        return 0;
    CStream* current = GetCurrentClipStream(cls, mode);
    // No layer test is needed for the current clip, because GetCurrentClip gives none while its
    // track shows layers. It is tried first since it is drawn on top of its neighbours.
    if (current && current->GetTrack() == track && !IsFrozenClip(current) && GetClipStartTicks(current) <= time &&
        time <= GetClipEndTicks(current)) {
        if (out)
            *out = current;
        return 1;
    }
    CStream* candidate = nullptr;
    const std::int32_t count = track->GetStreamCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CStream* s = track->GetStreamAt(i);
        if (!IsSearchable(s, track, folder, layer, cls, mode, includeHidden))
            continue;
        const std::int64_t start = GetClipStartTicks(s);
        // The search stops at the first clip starting after the time, which relies on the track's
        // streams being in order of start. For equal starts the later one in the list wins.
        if (start > time)
            break;
        if (time <= GetClipEndTicks(s) && (!candidate || GetClipStartTicks(candidate) <= start))
            candidate = s;
    }
    if (out)
        *out = candidate;
    return candidate ? 1 : 0;
}

// As FindClipAtTime, but takes an x and widens narrow clips so that they can still be hit.
int CClipsView::FindClipNearX(int x, std::int32_t id, CStream** out, int layer, int cls, int mode,
                              BOOL includeHidden, int minWidth) {
    if (out)
        *out = nullptr;
    CTrack* track = nullptr;
    BOOL folder = FALSE;
    if (!FolderOrTrack(id, layer, &track, &folder))
        return 0;
    const std::int64_t time = m_tOrigin + XToTime(x);
    // A clip's span, widened to 3 x minWidth pixels about its centre when it is narrower.
    auto span = [&](CStream* s, std::int64_t* start, std::int64_t* end) {
        *start = GetClipStartTicks(s);
        *end = GetClipEndTicks(s);
        const int width = X16(*end - m_tOrigin) - X16(*start - m_tOrigin);
        // With minWidth 4 a clip must offer 12 pixels. One 6 pixels wide is short by 6, so its
        // start moves 3 pixels left and its end is put 12 pixels after that, leaving 3 spare
        // pixels on each side.
        if (width < 3 * minWidth) {
            const int shortfall = 3 * minWidth - width;
            const std::int64_t perPixel = XToTime(1) - XToTime(0);
            *start -= XToTime(shortfall / 2) - XToTime(0);
            *end = *start + (perPixel > 0 ? perPixel * 3 * minWidth : *end - *start);
        }
    };
    CStream* current = GetCurrentClipStream(cls, mode);
    if (current && current->GetTrack() == track && !IsFrozenClip(current)) {
        std::int64_t a = 0, b = 0;
        span(current, &a, &b);
        if (a <= time && time <= b) {
            if (out)
                *out = current;
            return 1;
        }
    }
    CStream* candidate = nullptr;
    const std::int32_t count = track->GetStreamCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CStream* s = track->GetStreamAt(i);
        if (!IsSearchable(s, track, folder, layer, cls, mode, includeHidden))
            continue;
        std::int64_t a = 0, b = 0;
        span(s, &a, &b);
        if (a > time)
            break;
        if (time <= b && (!candidate || candidate->GetAbsOffset().GetTicks64() <= a))
            candidate = s;
    }
    if (out)
        *out = candidate;
    return candidate ? 1 : 0;
}

// Finds the two overlapping clips whose crossfade lies under x: the last two clips with fades that
// cover the time, where the earlier one must fade out and the later one fade in. Both outputs stay
// null unless such a pair exists. The fade lengths come from the streams themselves, not from a
// gesture's preview.
int CClipsView::FindCrossfadePair(int x, std::int32_t id, int layer, CStream** earlier, CStream** later) {
    if (!earlier || !later)
        return 0;
    *earlier = *later = nullptr;
    CTrack* track = nullptr;
    BOOL folder = FALSE;
    if (!FolderOrTrack(id, layer, &track, &folder))
        return 0;
    const std::int64_t time = m_tOrigin + XToTime(x);
    CStream* focused = GetCurrentClipStream(1, kFilterOnly);
    // The current clip has a say just when it is on this track and covers the time; it must then
    // be one of the pair, or the search fails at the end.
    if (focused && (focused->GetTrack() != track || time < GetClipStartTicks(focused) ||
                    time > GetClipEndTicks(focused)))
        focused = nullptr;
    auto fades = [](CStream* s, std::int64_t* in, std::int64_t* out) {
        CXTime fin, fout;
        *in = *out = 0;
        if (SUCCEEDED(s->GetFadeLengths(&fin, &fout))) {
            *in = fin.GetTicks64();
            *out = fout.GetTicks64();
        }
    };
    CStream* a = nullptr;
    CStream* b = nullptr;
    const std::int32_t count = track->GetStreamCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CStream* s = track->GetStreamAt(i);
        if (!s || s->GetStreamClass() != 1 || IsFrozenClip(s))
            continue;
        std::int64_t in = 0, out = 0;
        fades(s, &in, &out);
        if (in == 0 && out == 0)
            continue;
        const std::int64_t start = GetClipStartTicks(s);
        if (start > time)
            break;
        if (time <= GetClipEndTicks(s) && (!b || b->GetAbsOffset().GetTicks64() <= start)) {
            // The earlier find moves down as a later clip covers the time: with clips at 0 to 100
            // and 80 to 200, time 90 first makes the former b, then moves it to a and makes the
            // latter b.
            a = b;
            b = s;
        }
    }
    if (!a || !b)
        return 0;
    std::int64_t aIn = 0, aOut = 0, bIn = 0, bOut = 0;
    fades(a, &aIn, &aOut);
    fades(b, &bIn, &bOut);
    if (aOut <= 0 || bIn <= 0 || (focused && focused != a && focused != b))
        return 0;
    *earlier = a;
    *later = b;
    return 1;
}

// Row and clip are reported separately from the result: row is set even where the row has no clip
// at x, and out holds the clip at that time even when 0 is returned because the point lies outside
// its rectangle. Callers must go by the returned value.
int CClipsView::HitTestClip(int x, int y, int* row, CStream** out, int inset, int cls, int mode) {
    if (row)
        *row = -1;
    if (out)
        *out = nullptr;
    int r = -1;
    int layer = 0;
    HitTestRow(y, &r, &layer, nullptr);
    if (r < 0 || r >= GetRowCount())
        return 0;
    std::int32_t id = -1;
    BOOL folder = FALSE;
    if (!RowToItem(r, &id, &folder))
        return 0;
    if (row)
        *row = r;
    if (folder)
        return HitTestFolderBar(x, id, out, nullptr, nullptr, nullptr, nullptr);
    CStream* found = nullptr;
    if (!FindClipAtTime(m_tOrigin + XToTime(x), id, &found, layer, cls, mode, TRUE))
        return 0;
    if (out)
        *out = found;
    RECT rect{};
    if (!GetClipRect(r, found, &rect))
        return 0;
    // The inset is left out in rows of 18 pixels or less, where it could leave little of the clip
    // to hit.
    if (inset != 0 && GetRowHeight(r) > 18)
        rect = RECT{rect.left + inset, rect.top + inset, rect.right - inset, rect.bottom - inset};
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom ? 1 : 0;
}

int CClipsView::GetFolderBarAt(int x, std::int32_t folderId, RECT* out) {
    auto it = m_folderRows.find(folderId);
    if (it == m_folderRows.end())
        return 0;
    const CRangeSet& bars = it->second.bars;
    // Bars are kept in doubled pixels, as PaintFolderRows stores them, so the x is doubled for the
    // search. A range ends before its end value, hence the <= test.
    const int i = bars.FindLastStartingAtOrBefore(2 * x);
    if (i < 0 || bars[i].end <= 2 * x)
        return 0;
    if (out) {
        *out = it->second.rect;
        // Undoes the storing: a bar from 10 to 50 is kept as 20 to 96, and 20 / 2 = 10 and 96 / 2
        // + 2 = 50 give it back.
        out->left = bars[i].start / 2;
        out->right = bars[i].end / 2 + 2;
    }
    return 1;
}

// Finds the folder bar at x and the member clips that lie wholly within it. The spans and bars are
// those gathered by the last paint pass, so the answer describes the picture on the screen.
// Outputs with no matching clip are left as they were, and streams are appended to the list
// without clearing it.
int CClipsView::HitTestFolderBar(int x, std::int32_t folderId, CStream** out, RECT* bar,
                                 std::vector<CStream*>* streams, std::int64_t* firstStart, std::int64_t* lastEnd) {
    RECT r{};
    if (!GetFolderBarAt(x, folderId, &r))
        return 0;
    if (bar)
        *bar = r;
    CStream* leftmost = nullptr;
    CStream* rightmost = nullptr;
    int leftX = std::numeric_limits<int>::max();
    int rightX = std::numeric_limits<int>::min();
    // The folder is known to exist here, since GetFolderBarAt has just found a bar in it, so the
    // index operator adds no entry.
    for (std::int32_t trackId : m_folderRows[folderId].tracks) {
        auto spans = m_folderClipSpans.find(trackId);
        if (spans == m_folderClipSpans.end())
            continue;
        for (const FolderClipSpan& span : spans->second) {
            if (span.left < r.left || span.right > r.right)
                continue;
            if (streams)
                streams->push_back(span.stream);
            if (span.left < leftX) {
                leftX = span.left;
                leftmost = span.stream;
            }
            if (span.right > rightX) {
                rightX = span.right;
                rightmost = span.stream;
            }
        }
    }
    if (firstStart && leftmost)
        *firstStart = GetClipStartTicks(leftmost);
    if (lastEnd && rightmost)
        *lastEnd = GetClipEndTicks(rightmost);
    if (!out)
        return 1;
    *out = x - r.left <= r.right - x ? leftmost : rightmost;
    return *out ? 1 : 0;
}

// -1 means the id is not a folder row, which is different from a folder with 0 bars.
int CClipsView::GetFolderBarCount(std::int32_t folderId) {
    auto it = m_folderRows.find(folderId);
    return it == m_folderRows.end() ? -1 : it->second.bars.GetCount();
}

void CClipsView::InvalidateClip(CStream* stream) {
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
    if (!track || !GetSafeHwnd())
        return;
    RECT r{};
    if (!GetClipRect(GetRowOfTrack(track->GetIndex()), stream, &r))
        return;
    // The rectangle grows by just what DrawClipShadow paints outside the clip: two columns on the
    // right and one row below.
    if (m_bShowClipShadow) {
        r.right += 2;
        r.bottom += 1;
    }
    InvalidateRect(&r, TRUE);
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    std::int32_t folderId = -1;
    if (seq && seq->GetFolderColl() && SUCCEEDED(seq->GetFolderColl()->FindFolderOfTrack(track->GetIndex(), &folderId))) {
        auto it = m_folderRows.find(folderId);
        if (it != m_folderRows.end()) {
            // The clip also shows in its folder's row, so the same stretch of x is repainted there
            // over the folder row's full height.
            RECT f = it->second.rect;
            f.left = r.left;
            f.right = r.right;
            InvalidateRect(&f, TRUE);
        }
    }
}

// --------------------------------------------------------------------------- layers and rows

int CClipsView::UpdateLayers(CTrack* track) {
    CSelection* selection = Selection();
    return UpdateClipLayers(track, [selection](CStream* s) { return selection && selection->IsStreamSelected(s); });
}

// A negative row means all rows. Layers are assigned again for tracks that show them, and the
// visible part of the track rows is invalidated. A row that cannot be resolved ends the whole
// walk, not just that row.
void CClipsView::RefreshRowLayers(int row) {
    const int count = GetRowCount();
    if (row >= count)
        return;
    const int first = row < 0 ? 0 : row;
    const int last = row < 0 ? count - 1 : row;
    for (int r = first; r <= last; ++r) {
        std::int32_t id = -1;
        BOOL folder = FALSE;
        if (!RowToItem(r, &id, &folder))
            return;
        if (folder)
            continue;
        CTrack* track = TrackById(id);
        if (!track)
            return;
        if (track->LayersOn())
            UpdateLayers(track);
        RECT rect = GetRowRect(r, -1);
        RECT visible{};
        if (GetSafeHwnd() && ::IntersectRect(&visible, &rect, &m_rcClient))
            InvalidateRect(&visible, FALSE);
    }
}

// Invalidates the visible part of a row and of the folder row its track belongs to. The spare
// rectangle is validated afterwards, so that part is not painted again; doing it before the
// invalidation would have no effect.
void CClipsView::InvalidateRow(int row, const RECT* spare) {
    if (row < 0 || row >= GetRowCount() || !GetSafeHwnd())
        return;
    RECT rect = GetRowRect(row, -1);
    RECT visible{};
    if (::IntersectRect(&visible, &rect, &m_rcClient)) {
        InvalidateRect(&visible, FALSE);
        if (spare)
            ValidateRect(GetSafeHwnd(), spare);
    }
    std::int32_t id = -1;
    BOOL folder = FALSE;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    std::int32_t folderId = -1;
    if (RowToItem(row, &id, &folder) && !folder && seq && seq->GetFolderColl() &&
        SUCCEEDED(seq->GetFolderColl()->FindFolderOfTrack(id, &folderId))) {
        auto it = m_folderRows.find(folderId);
        if (it != m_folderRows.end() && ::IntersectRect(&visible, &it->second.rect, &m_rcClient))
            InvalidateRect(&visible, FALSE);
    }
}

// Here a row out of range means the whole pane, unlike the overload with a spare rectangle, which
// then does nothing.
void CClipsView::InvalidateRow(int row) {
    if (!GetSafeHwnd())
        return;
    if (row < 0 || row >= GetRowCount()) {
        Invalidate(TRUE);
        return;
    }
    InvalidateRow(row, nullptr);
}

// Invalidates a stretch of a row given in whole ticks. The times are limited to what the pane
// shows before they become pixels, and the margins are then added outwards on each side in pixels.
void CClipsView::InvalidateRowTimes(int row, std::int32_t startTicks, std::int32_t endTicks, const RECT* spare,
                                    const RECT* margins) {
    if (!GetSafeHwnd())
        return;
    RECT r = GetRowRect(row, -1);
    std::int64_t start = std::max<std::int64_t>(std::int64_t{startTicks} * kTickUnit, m_tOrigin);
    std::int64_t end = std::int64_t{endTicks} * kTickUnit;
    const std::int64_t rightEdge = m_tOrigin + XToTime(m_rcClient.right);
    end = std::min(end, rightEdge);
    r.left = X16(start - m_tOrigin);
    r.right = X16(end - m_tOrigin);
    if (margins) {
        r.left -= margins->left;
        r.top -= margins->top;
        r.right += margins->right;
        r.bottom += margins->bottom;
    }
    InvalidateRect(&r, FALSE);
    if (spare)
        ValidateRect(GetSafeHwnd(), spare);
}

// With updateOnly just the rectangles are refreshed, which keeps each folder's tracks and the bars
// of the last paint. An empty table is built from scratch even then. A full rebuild loses the bars
// until the next paint pass makes them again.
void CClipsView::RebuildFolderRows(BOOL updateOnly) {
    const int count = GetRowCount();
    if (updateOnly && !m_folderRows.empty()) {
        for (auto& [id, record] : m_folderRows) {
            const int row = GetRowOfTrack(id);
            if (row >= 0 && row < count)
                record.rect = GetRowRect(row, -1);
        }
        return;
    }
    m_folderRows.clear();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    for (int row = 0; row < count; ++row) {
        std::int32_t id = -1;
        BOOL folder = FALSE;
        if (!RowToItem(row, &id, &folder))
            break;
        if (folder) {
            FolderRowRecord record;
            record.rect = GetRowRect(row, -1);
            m_folderRows.emplace(id, std::move(record));
        }
        std::int32_t folderId = -1;
        // A track is added to a folder that already has a record, so this relies on a folder's row
        // coming before the rows of its tracks. The id comparison keeps a record from listing
        // itself.
        if (seq && seq->GetFolderColl() && SUCCEEDED(seq->GetFolderColl()->FindFolderOfTrack(id, &folderId))) {
            auto it = m_folderRows.find(folderId);
            if (it != m_folderRows.end() && it->first != id)
                it->second.tracks.push_back(id);
        }
    }
}

// --------------------------------------------------------------------------- the pane's interface

// A tool gesture begins: the rows of the selected tracks repaint where the old selection was.
void CClipsView::RememberSelection() {
    const int count = GetRowCount();
    for (int row = 0; row < count; ++row) {
        std::int32_t id = -1;
        BOOL folder = FALSE;
        if (RowToItem(row, &id, &folder) && !folder && IsTrackSelected(id))
            InvalidateRow(row, nullptr);
    }
}

// Moves each end of a band to the audio feature near it, when the ruler snaps to audio: the
// audio clip at that end in the row and layer of the band's top, the event under it.
void CClipsView::AdjustBand(SelectionRange* band) {
    auto* snap = dynamic_cast<IAudioSnapRuler*>(m_pRuler);
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!band || !snap || !seq || !snap->GetSnapToAudio())
        return;
    int row = -1;
    int layer = 0;
    HitTestRow(band->top, &row, &layer, nullptr);
    CStripSizeInfo info;
    if (m_strips && FAILED(m_strips->GetRowState(CTVStateManager::kTrackRows, row, &info)))
        return;
    if (row < 0 || row >= GetRowCount())
        return;
    BOOL folder = FALSE;
    const std::int32_t id = GetRowTrackId(row, &folder);
    // The two ends are moved independently: an end that lies over no audio clip, or over no wave
    // event in it, stays where it was.
    for (std::int64_t* end : {&band->tStart, &band->tEnd}) {
        CStream* clip = nullptr;
        if (!FindClipAtTime(*end, id, &clip, layer, CStream::kClassAudio, kFilterOnly, TRUE) || !clip)
            continue;
        const std::int64_t at = CXTime(seq->GetTimeServer(), *end).GetSamples(nullptr, 0);
        for (std::int32_t i = 0; i < clip->GetEventCount(); ++i) {
            std::int32_t first = 0;
            std::int32_t last = 0;
            const CEvent* e = clip->GetEventSamples(i, &first, &last);
            if (!e || e->GetKind() != CEvent::WAVE || at < first || at >= last)
                continue;
            CXTime moved(seq->GetTimeServer(), std::int64_t{0});
            // The peak finder works from the event's first sample, so that is taken off going in
            // and added back coming out: with an event starting at sample 1,000, position 1,250
            // asks about 250, and an answer of 260 moves the end to 1,260.
            moved.SetSamples(first + snap->FindAudioPeakNear(clip, i, at - first), 0);
            *end = moved.GetTicks64();
            break;
        }
    }
}


// Lists the shown rows from the first visible one down to the pane's bottom, with client
// positions. FALSE can leave the list partly filled, so callers should not use it then.
BOOL CClipsView::FillScaleRows(std::vector<ClipsScaleRow>* rows) {
    if (!rows || !m_strips)
        return FALSE;
    rows->clear();
    const int count = GetRowCount();
    for (int row = GetFirstVisibleRow(); row < count; ++row) {
        CStripSizeInfo info;
        if (FAILED(m_strips->GetRowState(CTVStateManager::kTrackRows, row, &info)))
            return FALSE;
        if (info.IsHidden())
            continue;
        const int top = GetRowClientTop(row);
        if (top >= m_rcClient.bottom)
            break;
        std::int32_t id = -1;
        BOOL folder = FALSE;
        RowToItem(row, &id, &folder);
        ClipsScaleRow out;
        out.zoom = static_cast<float>(info.scale);
        out.top = top;
        out.height = info.height;
        CTrack* track = folder ? nullptr : TrackById(id);
        out.kind = folder ? ClipsScaleRow::kFolder : track && track->IsAudioTrack() ? ClipsScaleRow::kMono
                                                                                     : ClipsScaleRow::kNoAudio;
        rows->push_back(out);
    }
    return TRUE;
}

// The row is found from where the press began, so the same row keeps zooming when the pointer
// strays over others, while the amount comes from the step between the last two points.
void CClipsView::ZoomRowByDrag(POINT start, POINT last, POINT current) {
    int row = -1;
    if (HitTestRow(start.y, &row, nullptr, nullptr) != 0 || row < 0)
        return;
    if (TVApplyRowZoomDrag(m_strips, row, last.y, current.y))
        InvalidateRow(row, nullptr);
}

void CClipsView::OnTransportStopped() {
    m_bTransportRunning = FALSE;
    ResetRecordingPreview();
    if (GetSafeHwnd())
        Invalidate(FALSE);
}

// Dropped files become clips through the import of the drop target, which this pane does not
// have yet: nothing is taken.
void CClipsView::DropFiles(const std::vector<std::u16string>& paths, POINT at) {
    // The track view imports or pastes them at the point, Shift inverting the time-stamp choice.
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame()))
        frame->DropFiles(paths, at, (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
}


// A track counts as selected when it is selected whole or holds selected events (a clip
// selected by a click), so that a selected clip draws selected.
BOOL CClipsView::IsTrackSelected(std::int32_t trackId) {
    CSelection* selection = Selection();
    return selection && selection->CheckTrackSelected(trackId, FALSE) ? TRUE : FALSE;
}

void CClipsView::SetFastPaint(BOOL on) {
    if (on) {
        m_nPaintDetailLevel = static_cast<int>(m_dLastPaintSeconds * 5.0);
        return;
    }
    m_nPaintDetailLevel = 0;
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

// --------------------------------------------------------------------------- the paint pass

void CClipsView::FillRectOpaque(CDC* dc, const RECT& r, COLORREF colour) {
    // Fills through an opaque text output with no text, which needs no brush to be made or
    // selected. The DC's background colour is put back, as callers set it for their own text.
    const COLORREF old = dc->SetBkColor(colour);
    dc->ExtTextOut(r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, CString());
    dc->SetBkColor(old);
}

// Paints in two stages. Each track row is drawn or reused in the memory picture and copied to the
// screen, then shut out of the screen's clip; what is left is filled with background at the end.
// Rules, now line and timing markers go straight onto the screen, so they are not part of the
// memory picture that kept rows rely on.
void CClipsView::OnDraw(CDC* dc) {
    std::int64_t frequency = platform::kPerformanceFrequency;
    std::int64_t startCount = 0;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&startCount);
    m_bPainting = TRUE;
    // The pass draws previewed clips from the preview; the bracket ends with the pass.
    m_editPreview.BeginPaint();
    struct PreviewPaint {
        CClipEditPreview& preview;
        ~PreviewPaint() { preview.EndPaint(); }
    } previewPaint{m_editPreview};
    m_nAudioPieces = 0;
    m_contentsRow = ContentsRowCache{};
    m_clipTicks = ClipTicksCache{};
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (seq && dc) {
        // The size is read again before painting, so the bitmap and the right edge of the pass
        // match the window as it is now.
        GetClientRect(&m_rcClient);
        ResizeMemBitmap();
        m_passLeftSample = XToSamples(0);
        m_passRightSample = XToSamples(m_rcClient.right);
        PaintFrame frame;
        frame.left = m_tOrigin;
        frame.xOrigin = X16(m_tOrigin);
        frame.paintTo = m_tOrigin + XToTime(m_rcClient.right);
        frame.meters = seq->GetMeterMap();
        frame.selection = Selection();
        dc->GetClipBox(&frame.clipBox);
        frame.paintFrom = m_tOrigin + XToTime(frame.clipBox.left);
        CDC* mem = &m_memDC;
        const int saved = mem->SaveDC();
        HRGN box = ::CreateRectRgnIndirect(&frame.clipBox);
        mem->SelectClipRgn(box);
        // Track rows are filled one at a time just before they are drawn, while their pixels are
        // at hand; folder bars copy the rectangle recorded at layout time, so with folder rows the
        // whole box is filled first.
        const COLORREF background = GetColorFromTable(kColorBackground);
        if (!m_folderRows.empty())
            FillRectOpaque(mem, frame.clipBox, background);
        int firstRow = 0;
        int lastRow = 0;
        // The bottom may lie below the last row and then gives a number past it; the row loop
        // therefore also stops at the row count.
        HitTestRow(frame.clipBox.top, &firstRow, nullptr, nullptr);
        firstRow = std::max(firstRow, 0);
        HitTestRow(frame.clipBox.bottom, &lastRow, nullptr, nullptr);
        const int count = GetRowCount();
        // The font goes in before the height is measured, because PaintClip uses that height to
        // skip names that cannot fit.
        if (const HFONT font = GetDisplayFonts().normal)
            mem->SelectObject(font);
        frame.labelHeight = mem->GetTextExtent(CString(u"X")).cy;
        if (frame.selection) {
            frame.from = frame.selection->GetFrom().GetTicks64();
            frame.thru = frame.selection->GetThru().GetTicks64();
            // A selection made backwards has its ends swapped, as the drawing code expects from to
            // be the smaller.
            if (frame.thru < frame.from)
                std::swap(frame.from, frame.thru);
        }
        if (frame.meters) {
            frame.severalMeters = frame.meters->GetEntryCount() > 1;
            frame.halfMeasure = std::int64_t{frame.meters->GetTicksPerMeasureAt(1)} * kTickUnit / 2;
        }
        frame.dash = GetColorFromTable(kColorMeasureDash);
        m_clipPictures.BeginPass(MakeClipPassKey(frame), mem);
        // Rows are kept while no folder row draws from the track rows' spans (nor fills the
        // back buffer first) and no take grows in them.
        const bool keepRows = CClipPictures::IsEnabled() && m_folderRows.empty() && !IsRecording();
        if (keepRows)
            m_clipPictures.BeginRows(MakeRowPassKey(frame));
        else
            m_clipPictures.DropRows();
        m_folderClipSpans.clear();
        int row = firstRow;
        for (; row <= lastRow && row < count; ++row) {
            std::int32_t id = -1;
            BOOL folder = FALSE;
            if (!RowToItem(row, &id, &folder))
                break;
            const RECT rowRect = GetRowRect(row, -1);
            if (rowRect.bottom == rowRect.top || !mem->RectVisible(&rowRect))
                continue;
            CTrack* track = folder ? nullptr : TrackById(id);
            // A row whose key still matches is left alone in the memory picture and merely copied
            // to the screen below; the others are filled and painted again first.
            if (!track || !keepRows || !IsRowKeptAsPainted(frame, row, track, rowRect)) {
                if (m_folderRows.empty())
                    FillRectOpaque(mem, rowRect, background);
                DrawRowSeparator(mem, rowRect);
                if (folder)
                    continue;  // drawn after the track rows, from their clip spans
                if (track)
                    PaintTrackRow(mem, frame, row, track, rowRect, keepRows);
                else
                    m_clipPictures.DropRow(row);
            }
            dc->BitBlt(rowRect.left, rowRect.top, rowRect.right - rowRect.left, rowRect.bottom - rowRect.top, mem,
                       rowRect.left, rowRect.top, SRCCOPY);
            // Takes the copied row out of the screen's clip, so that the background fill after the
            // loop cannot cover it.
            dc->ExcludeClipRect(rowRect);
        }
        m_clipTicks = ClipTicksCache{};
        PaintFolderRows(mem, dc, frame);
        // Reached past the last row, the pass also draws the line that closes the list, and shuts
        // it out of the coming fill as it did the rows.
        if (row >= count && count > 0 && m_bTrackSeparators) {
            const RECT last = GetRowRect(count - 1, -1);
            if (last.bottom > last.top || last.bottom > 0) {
                const RECT sep{last.left, last.bottom + 1, last.right, last.bottom + 3};
                DrawRowSeparator(dc, sep);
                dc->ExcludeClipRect(sep);
            }
        }
        // Fills only what no row has claimed. The clip is then widened back to the full box, as
        // the rules and the now line have to run across the rows too.
        FillRectOpaque(dc, frame.clipBox, GetColorFromTable(kColorBackground));
        ::ExtSelectClipRgn(dc->GetSafeHdc(), box, RGN_OR);
        if (m_bVerticalRules)
            DrawMeasureLines(dc, frame.meters, m_rcClient, m_tOrigin, frame.paintTo);
        if (m_tOrigin <= m_tNow)
            DrawNowLine(dc, m_tNow);
        mem->RestoreDC(saved);
        DrawTimingMarkers(dc);
        ::DeleteObject(box);
    }
    m_bPainting = FALSE;
    m_contentsRow = ContentsRowCache{};
    m_clipTicks = ClipTicksCache{};
    std::int64_t endCount = startCount;
    ::QueryPerformanceCounter(&endCount);
    m_dLastPaintSeconds = frequency > 0 ? static_cast<double>(endCount - startCount) / frequency : 0.0;
    // The level can rise with a slow paint but is not lowered here: it stays until SetFastPaint
    // sets it again.
    m_nPaintDetailLevel = std::max(m_nPaintDetailLevel, static_cast<int>(m_dLastPaintSeconds * 5.0));
}

// Shared by the painting walk and the dry one. Both must start from the same values, or the key
// gathered dry could not be compared with the one kept after painting.
void CClipsView::BeginRowPaint(RowPaint& rp, const PaintFrame& frame, int row, CTrack* track) {
    rp.row = row;
    rp.track = track;
    rp.trackId = track->GetIndex();
    rp.trackSelected = IsTrackSelected(rp.trackId);
    rp.trackFirst = GetTrackColor(rp.trackId, m_doc->GetSeq());
    rp.trackSecond = GetTrackColor2(rp.trackId, m_doc->GetSeq());
    rp.scale = RowScale(row);
    CStrip& strip = track->GetStrip();
    rp.rowShaded = (strip.GetStatusFlags() & CStrip::kMutedByUser) || strip.IsMutedBySolo() ? TRUE : FALSE;
    // The row's selection starts whole, in timeline pixels with the end pixel included;
    // WalkRowClips then cuts out the stretch of each clip it draws, and PaintTrackRow shades the
    // remainder.
    rp.emptySelection.AddRange(X16(frame.from), X16(frame.thru) + 1);
}

// Records what the row itself contributes to its picture. Anything new that changes how a row is
// drawn has to be added here or to the pass key, otherwise an outdated row would be taken as still
// right.
void CClipsView::FillRowKey(const RowPaint& rp, const RECT& rowRect, ClipRowKey* key) {
    const CStrip& strip = rp.track->GetStrip();
    key->trackId = rp.trackId;
    key->rect = rowRect;
    key->marks = (rp.trackSelected ? ClipRowKey::kMarkTrackSelected : 0u) |
                 (rp.rowShaded ? ClipRowKey::kMarkShaded : 0u) | (strip.archived ? ClipRowKey::kMarkArchived : 0u) |
                 (strip.recordArmed ? ClipRowKey::kMarkArmed : 0u);
    key->trackColours[0] = rp.trackFirst;
    key->trackColours[1] = rp.trackSecond;
    key->scale = rp.scale;
}

// Holds what is common to the rows of a pass and painted around the clips. The meter entries are
// in it because the measure dashes are placed by them.
ClipRowPassKey CClipsView::MakeRowPassKey(const PaintFrame& frame) {
    ClipRowPassKey key;
    key.from = frame.from;
    key.thru = frame.thru;
    key.hasSelection = frame.selection != nullptr;
    key.switches = (m_bTrackSeparators ? 1u : 0u) | (m_bShowClipShadow ? 2u : 0u);
    key.penGeneration = g_clipPenGeneration;
    // The table colours drawn in a row around its clips: the background and separators, the
    // dashes, the armed shading and the audio start marks.
    key.colours[0] = GetColorFromTable(kColorBackground);
    key.colours[1] = frame.dash;
    key.colours[2] = GetColorFromTable(kColorArmedShade);
    key.colours[3] = GetColorFromTable(kColorAudioStart);
    if (frame.meters && m_pRuler) {
        const int n = frame.meters->GetEntryCount();
        key.meters.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            if (const CMeterEntry* e = frame.meters->GetEntry(i))
                key.meters.emplace_back(e->startTick, e->ticksPerMeasure);
    }
    return key;
}

// Tells whether an automation stream linked to the clip is showing. WalkRowClips will not keep
// such a row, since what the envelopes draw is not in the row's key.
bool CClipsView::ClipShowsEnvelopes(CStream* s) {
    const std::vector<CStream*>& linked = s->GetLinkedStreams();
    if (linked.size() < 2)
        return false;
    for (CStream* l : linked)
        if (l && l->IsStreamClass(CStream::kClassAutomation) && l->GetEnvelopeShown())
            return true;
    return false;
}

bool CClipsView::RowMayBeKept(int row) {
    // A record preview grows with the take (and notes how far it was drawn).
    CTVStripBase* stripPane = StripOfRow(row);
    return !stripPane || !stripPane->GetRecordPreview().active;
}

// Walks the row without drawing to gather its present key and compares that with the one it was
// painted under. The null DC is allowed because a dry walk does not draw. The cheap tests come
// first, to avoid a walk that could not succeed.
bool CClipsView::IsRowKeptAsPainted(PaintFrame& frame, int row, CTrack* track, const RECT& rowRect) {
    if (!m_clipPictures.HasRow(row, track->GetIndex()) || !RowMayBeKept(row))
        return false;
    RowPaint rp;
    BeginRowPaint(rp, frame, row, track);
    ClipRowKey key;
    rp.dry = true;
    rp.keepable = true;
    rp.key = &key;
    std::vector<CStream*> envelopes;
    WalkRowClips(nullptr, frame, rp, rowRect, &envelopes);
    if (!rp.keepable)
        return false;
    FillRowKey(rp, rowRect, &key);
    return m_clipPictures.IsRowKept(row, key, &m_nAudioPieces);
}

// Paints one row from bottom to top: the clips with the dashes between them, the selection over
// empty stretches, envelopes, the record preview, and last the shading of muted and archived
// tracks, which dims all of that. The row is then kept under its key or the old copy dropped.
void CClipsView::PaintTrackRow(CDC* mem, PaintFrame& frame, int row, CTrack* track, const RECT& rowRect, bool keep) {
    RowPaint rp;
    BeginRowPaint(rp, frame, row, track);
    CStrip& strip = track->GetStrip();
    // Each row starts from the pass's DC state, so that a row left as it was never changes what
    // the rows after it paint; a row that may be kept paints inside itself only.
    const int saved = mem->SaveDC();
    ClipRowKey key;
    if (keep) {
        mem->IntersectClipRect(rowRect);
        rp.keepable = RowMayBeKept(row);
        rp.key = &key;
    }
    const int piecesBefore = m_nAudioPieces;
    std::vector<CStream*> envelopes;  // drawn over the row once its clips are
    WalkRowClips(mem, frame, rp, rowRect, &envelopes);

    // The time selection over the row's empty stretches.
    if (rp.trackSelected && frame.selection) {
        CShadeOverlay strong(mem->GetSafeHdc(), 64, 64, frame.xOrigin, 0, 2, 70, RGB(0, 0, 0));
        const int bottom = rowRect.bottom;
        for (int i = 0; i < rp.emptySelection.GetCount(); ++i) {
            // The ranges are in timeline pixels, so the origin comes off here, and they are cut to
            // the pane.
            const RECT r{std::max<int>(rowRect.left, rp.emptySelection[i].start - frame.xOrigin), rowRect.top,
                         std::min<int>(m_rcClient.right, rp.emptySelection[i].end - frame.xOrigin), bottom};
            if (r.right > r.left)
                strong.Draw(mem->GetSafeHdc(), &r);
        }
    }
    DrawTrackEnvelopes(mem, row, envelopes);
    DrawRecordPreview(mem, row);
    if (rp.rowShaded) {
        CShadeOverlay shade(mem->GetSafeHdc(), 32, 32, 0, 0, 2, 100, RGB(100, 100, 100));
        shade.Draw(mem->GetSafeHdc(), &rowRect);
    }
    if (strip.archived) {
        CShadeOverlay shade(mem->GetSafeHdc(), 32, 32, 0, 0, 2, 100, RGB(50, 50, 50));
        shade.Draw(mem->GetSafeHdc(), &rowRect);
    }
    mem->RestoreDC(saved);
    if (!keep)
        return;
    // Kept only when the whole of it that the pane shows was painted now.
    const RECT shown{std::max<LONG>(rowRect.left, 0), std::max<LONG>(rowRect.top, 0),
                     std::min<LONG>(rowRect.right, m_rcClient.right), std::min<LONG>(rowRect.bottom, m_rcClient.bottom)};
    // If part of the shown row lay outside the clip box, that part holds older pixels that the new
    // key would wrongly vouch for, so such a row is not kept.
    const bool whole = frame.clipBox.left <= shown.left && frame.clipBox.top <= shown.top &&
                       frame.clipBox.right >= shown.right && frame.clipBox.bottom >= shown.bottom &&
                       shown.right <= m_memSize.cx && shown.bottom <= m_memSize.cy;
    if (rp.keepable && whole) {
        FillRowKey(rp, rowRect, &key);
        // The number of audio pieces this row drew is stored with it, so that a pass that reuses
        // the row can still count them.
        key.audioPieces = m_nAudioPieces - piecesBefore;
        m_clipPictures.KeepRow(row, std::move(key));
    } else {
        m_clipPictures.DropRow(row);
    }
}

// Goes through a track's clips in order, either painting them or, when dry, just gathering the
// row's key. Both modes share the loop so that they see the same clips. A dry walk stops at the
// first thing that rules out keeping the row, and the envelopes met are handed back to be drawn
// over the finished clips.
void CClipsView::WalkRowClips(CDC* mem, PaintFrame& frame, RowPaint& rp, const RECT& rowRect,
                              std::vector<CStream*>* envelopes) {
    std::int32_t folderId = -1;
    CSeq* seq = m_doc->GetSeq();
    const bool inFolder = !rp.dry && !m_folderRows.empty() && seq->GetFolderColl() &&
                          SUCCEEDED(seq->GetFolderColl()->FindFolderOfTrack(rp.trackId, &folderId)) &&
                          m_folderRows.count(folderId) != 0;
    // A walk that only gathers the row's key sees the whole row: a kept row is the whole row.
    const LONG walkLeft = rp.dry ? m_rcClient.left : frame.clipBox.left;
    CTrack* track = rp.track;
    if (rp.key)
        rp.key->clips.reserve(static_cast<std::size_t>(std::max(track->GetStreamCount(), 0)));
    CStream* deferred = nullptr;
    CStream* previousFaded = nullptr;  // the last drawn clip that has a fade-out
    RECT previousRect{};
    // The result says whether to go on to the next stream: false once the clips start past the
    // right edge, or when a dry walk has its answer.
    auto drawOne = [&](CStream* s) -> bool {
        // A take the engine records into waits with its new events while it is drawn.
        CAutoLockRecStream hold(s);
        m_clipTicks = ClipTicksCache{};
        if (s->GetEventCount() == 0)
            return true;
        // Automation streams are not drawn as clips. They are collected for DrawTrackEnvelopes,
        // and a shown one makes the row unfit for keeping.
        if (s->GetStreamClass() == CStream::kClassAutomation) {
            envelopes->push_back(s);
            // A hidden envelope draws nothing: the row is kept while it stays hidden.
            if (s->GetEnvelopeShown()) {
                rp.keepable = false;
                return !rp.dry;
            }
            if (rp.key && rp.keepable) {
                ClipRowItem& hidden = rp.key->clips.emplace_back();
                hidden.stream = s;
                hidden.streamClass = CStream::kClassAutomation;
            }
            return true;
        }
        RECT rect{};
        ClipRectInRow(rowRect, s, &rect);
        if (rect.right < walkLeft)
            return true;
        if (s->GetKind() != CStream::kTrackStream) {
            rp.keepable = false;
            if (rp.dry)
                return false;
        }
        const std::int64_t start = GetClipStartTicks(s);
        // A take still being recorded reaches the now time.
        const std::int64_t end = s->GetKind() == CStream::kPending ? m_tNow : GetClipEndTicks(s);
        ClipRowItem* item = nullptr;
        if (rp.key && rp.keepable) {
            item = &rp.key->clips.emplace_back();
            item->stream = s;
            item->key.start = start;
            item->key.end = end;
        }
        if (!rp.dry) {
            if (inFolder)
                CollectFolderSpans(rp.trackId, s, rect.left, rect.right);
            rp.emptySelection.RemoveRange(X16(start), X16(end) + 1);
            // This must come before previousEnd is raised below, since the dashes fill the gap
            // between that end and this clip's start.
            DrawMeasureDashes(mem, frame, rp, rowRect, start);
        }
        rp.previousEnd = std::max(rp.previousEnd, end);
        if (end >= frame.left && start <= frame.paintTo && !IsFrozenClip(s)) {
            std::int64_t in = 0, out = 0;
            GetFadeTicks(s, &in, &out);
            frame.fadeIn = in;
            frame.fadeOut = out;
            if (rp.dry) {
                if (item)
                    ClipItemOf(frame, rp, s, rect, item);
            } else {
                PaintClip(mem, frame, rp, s, rect, item);
                // The crossfade: the earlier clip's fade-out runs under this clip's fade-in.
                if (previousFaded && in > 0 && GetClipEndTicks(previousFaded) > start &&
                    start > GetClipStartTicks(previousFaded)) {
                    RECT overlap = previousRect;
                    overlap.left = rect.left;
                    const HGDIOBJ old = mem->SelectObject(SharedFramePen(FALSE));
                    mem->MoveTo(overlap.right - 2, overlap.top);
                    mem->LineTo(overlap.right - 2, overlap.bottom);
                    mem->SelectObject(old);
                }
            }
            // A clip without a fade-out clears the memory, so a crossfade is marked between direct
            // neighbours in view only.
            previousFaded = out > 0 ? s : nullptr;
            previousRect = rect;
        }
        if (rp.key && ClipShowsEnvelopes(s) && !IsFrozenClip(s)) {
            rp.keepable = false;
            if (rp.dry)
                return false;
        }
        if (!rp.dry)
            DrawClipEnvelopes(mem, s, rp.row);
        return start <= frame.paintTo;
    };
    const std::int32_t streams = track->GetStreamCount();
    for (std::int32_t i = 0; i < streams; ++i) {
        CStream* s = track->GetStreamAt(i);
        if (!s)
            continue;
        // Putting the current clip off means the clips after it lay their dashes as if it were not
        // there; it then paints over those in its place.
        if (s == m_pCurrentClip) {
            deferred = s;  // drawn last, on top of its neighbours
            continue;
        }
        if (!drawOne(s))
            break;
    }
    // A dry walk takes the postponed clip in this last position too, so the clips stand in the key
    // in the order they are painted.
    if (deferred && (!rp.dry || rp.keepable))
        drawOne(deferred);
    if (rp.dry)
        return;
    // The MIDI take being recorded on this track is not in its list until the pass ends; it is
    // drawn last, over the clips it may overlap.
    CStream* take = nullptr;
    if (IsRecording() && GetCurrentRecordStream(&take) && take && take->GetTrack() == track &&
        take->GetStreamClass() == CStream::kClassMidi) {
        CTVStripBase* stripPane = StripOfRow(rp.row);
        if (!stripPane || stripPane->GetStripKind() == kStripMidiTrack) {
            rp.keepable = false;
            drawOne(take);
        }
    }
}

// Draws a small mark at the middle of each measure in the gap before a clip. With 960 ticks to a
// quarter, 4/4 measures last 3,840 ticks and the marks fall at 1,920, 5,760 and 9,600. After a
// clip ending at 5,700 the mark at 5,760 is inside the 192-tick clearance, so the first one drawn
// is at 9,600.
void CClipsView::DrawMeasureDashes(CDC* mem, PaintFrame& frame, RowPaint& rp, const RECT& rowRect,
                                   std::int64_t clipStart) {
    if (!frame.meters || !m_pRuler)
        return;
    const std::int64_t from = rp.previousEnd > 0 ? rp.previousEnd : frame.left;
    // Nothing is drawn when the clip starts left of the pane or the gap begins right of it.
    if (frame.left > clipStart || from > frame.paintTo)
        return;
    const std::int64_t to = std::min(frame.paintTo, clipStart);
    const std::int64_t clearance = kDashClearance * kTickUnit;
    // A dash lies strictly between the clearances after the last clip and before this one:
    // clips that close to each other have none between them.
    if (clipStart - clearance <= rp.previousEnd + clearance + 1)
        return;
    RECT band = rowRect;
    band.top = (rowRect.top + rowRect.bottom) / 2 - 1;
    band.bottom = band.top + 2;
    const int selLeft = X16(std::max<std::int64_t>(frame.from - frame.left, 0));
    const int selRight = X16(frame.thru - frame.left);
    auto halfAt = [&](std::int32_t measureStart) {
        return frame.severalMeters ? std::int64_t{frame.meters->GetTicksPerMeasureAt(measureStart)} * kTickUnit / 2
                                   : frame.halfMeasure;
    };
    std::int32_t measureStart = 0;
    // Goes back to the start of the measure in which the gap begins; its middle may lie before the
    // gap, and the clearance test in the loop then skips it.
    frame.meters->MbtToTicks(&measureStart, frame.meters->TicksToMeasure(WholeTick(from)), 1, 0);
    std::int64_t t = std::int64_t{measureStart} * kTickUnit + halfAt(measureStart);
    // Each step moves at least one measure on, so the walk ends at the clip.
    for (int guard = 0; t < to && guard < 100000; ++guard) {
        if (t > rp.previousEnd + clearance && t < clipStart - clearance) {
            int x = X16(t - frame.left);
            if (x >= 0) {
                // Moves the mark to an even timeline pixel, so it keeps its place relative to the
                // clips as the pane scrolls: with the origin at 101, x 20 is timeline pixel 121
                // and moves on to 21, which is 122.
                x += (frame.xOrigin + x) & 1;
                const bool inside = rp.trackSelected && x > selLeft && x < selRight;
                const RECT mark{x, band.top, x + (inside ? 1 : 2), band.bottom};
                FillRectOpaque(mem, mark, inside ? RGB(0, 0, 0) : frame.dash);
            }
        }
        std::int32_t next = 0;
        frame.meters->NextMeasureStart(&next, WholeTick(t));
        // If the next measure start does not lie beyond the present one, the walk ends here
        // instead of marking the same place again.
        if (std::int64_t{next} * kTickUnit <= t - halfAt(next))
            break;
        t = std::int64_t{next} * kTickUnit + halfAt(next);
    }
}

// Holds what the pictures of all clips in a pass depend on alike: scroll position, scale, pane
// size, options and shared colours. A setting that changes the drawing inside clips belongs here,
// one that concerns a single clip in FillClipKey.
ClipPassKey CClipsView::MakeClipPassKey(const PaintFrame& frame) {
    ClipPassKey key;
    key.origin = m_tOrigin;
    key.scale = GetTimeScale();
    key.firstSample = m_passLeftSample;
    key.client = m_rcClient;
    key.scanBack = m_nScanBack;
    key.labelHeight = frame.labelHeight;
    const bool placeholders = !m_bDrawPlayingAudio && m_bTransportRunning;
    key.options = (m_bDrawClipContents ? 1u : 0u) | (m_bDrawClipNames ? 2u : 0u) | (ShadesFades() ? 4u : 0u) |
                  (placeholders ? 8u : 0u);
    // The table colours drawn inside clips besides their own: the fade lines and muted marks.
    const int entries[4] = {0, 91, kColorMutedContents, kColorSelectedClip};
    for (int i = 0; i < 4; ++i)
        key.colours[i] = GetColorFromTable(entries[i]);
    return key;
}

// Settles a clip's colours in order of precedence: selected first, then frozen track, then the
// ordinary pair. The pair swaps roles with the contents: when contents are drawn the second colour
// is the ground and the first draws on it, otherwise the other way round.
void CClipsView::LookOfClip(const PaintFrame& frame, const RowPaint& rp, CStream* s, ClipLook* look) {
    look->selected =
        rp.trackSelected && frame.selection && frame.selection->IsStreamSelected(s) ? TRUE : FALSE;
    // The track's colours are looked up once a row; a clip with colours of its own takes those.
    const COLORREF first = s->GetDataAttribute() != -1 ? GetStreamColor(s, -1) : rp.trackFirst;
    const COLORREF second = s->GetDataAttribute2() != -1 ? GetStreamColor2(s, -1) : rp.trackSecond;
    look->frozenTrack = rp.track->GetStrip().freezeState == 1;
    if (look->selected) {
        look->back = GetColorFromTable(kColorSelectedClip);
        look->text = second;
    } else if (look->frozenTrack) {
        look->back = GetColorFromTable(kColorFrozenClip);
        look->text = first;
    } else if (m_bDrawClipContents) {
        look->back = second;
        look->text = first;
    } else {
        look->back = first;
        look->text = second;
    }
    look->shared = s->HasSharerInProject();
    const CClip* clip = s->GetClipPtr();
    look->flags = clip ? clip->GetFlags() : 0;
    // The name is left empty while names are off, so the label finds no text and the clip's key
    // changes when the option does.
    look->name = m_bDrawClipNames ? s->GetName() : CString();
}

// The part of the clip that lies in the box, in the memory picture and not left of or above it.
// Without overlap the right or bottom can come out smaller than the left or top, which
// IsClipKeepable tests for.
RECT CClipsView::ClipPictureArea(const RECT& rect, const RECT& box) const {
    return RECT{std::max<LONG>({rect.left, box.left, 0}), std::max<LONG>({rect.top, box.top, 0}),
                std::min<LONG>({rect.right, box.right, m_memSize.cx}),
                std::min<LONG>({rect.bottom, box.bottom, m_memSize.cy})};
}

bool CClipsView::IsClipKeepable(CStream* s, const RECT& need) {
    return CClipPictures::IsEnabled() && s->GetKind() == CStream::kTrackStream && !m_editPreview.Has(s) &&
           need.right > need.left && need.bottom > need.top;
}

// Lists what a clip's own picture depends on. Whatever PaintClip newly takes into account inside
// the rectangle must also be entered here, or a clip would be copied from a picture that no longer
// fits.
void CClipsView::FillClipKey(const PaintFrame& frame, const RowPaint& rp, CStream* s, const RECT& rect,
                             const ClipLook& look, ClipPictureKey* key) {
    key->rect = rect;
    key->row = rp.row;
    key->rowScale = rp.scale;
    key->back = look.back;
    key->text = look.text;
    key->start = GetClipStartTicks(s);
    key->end = GetClipEndTicks(s);
    key->offset = s->GetAbsOffset().GetTicks64();
    key->fadeIn = frame.fadeIn;
    key->fadeOut = frame.fadeOut;
    m_editPreview.GetFadeCurves(s, &key->fadeCurves[0], &key->fadeCurves[1]);
    key->events = s->GetEventCount();
    key->linked = static_cast<std::int32_t>(s->GetLinkedStreams().size());
    key->clipFlags = look.flags;
    key->marks = (look.selected ? ClipPictureKey::kMarkSelected : 0u) |
                 (look.shared ? ClipPictureKey::kMarkShared : 0u) |
                 (look.frozenTrack ? ClipPictureKey::kMarkFrozenTrack : 0u) |
                 (rp.rowShaded ? ClipPictureKey::kMarkRowShaded : 0u);
    // The now time is recorded for each clip, but whether the picture depends on it is known just
    // after the contents are drawn, when usesNow is set.
    key->now = m_tNow;
    key->name = look.name;
}

// Builds the same entry that PaintClip would, without drawing. It judges the clip against the
// whole pane and not the clip box, as a kept row stands for the entire visible row.
void CClipsView::ClipItemOf(const PaintFrame& frame, RowPaint& rp, CStream* s, const RECT& rect, ClipRowItem* item) {
    // As PaintClip sees the clip over the whole pane.
    if (!IsClipKeepable(s, ClipPictureArea(rect, m_rcClient))) {
        rp.keepable = false;
        return;
    }
    ClipLook look;
    LookOfClip(frame, rp, s, &look);
    FillClipKey(frame, rp, s, rect, look, &item->key);
    item->painted = true;
    GetTrimNotches(s, rect, &item->trimmedStart, &item->trimmedEnd);
    item->streamClass = s->GetStreamClass();
    item->loopLength = s->IsLoopEnabled() ? s->GetLoopLengthUTicks() : 0;
}

// Paints one clip, from its kept picture when the key matches and step by step otherwise. What
// reaches outside the rectangle or is cut into it, such as shadow and notches, is not in the
// picture and is drawn afterwards in both cases.
void CClipsView::PaintClip(CDC* mem, PaintFrame& frame, RowPaint& rp, CStream* s, const RECT& rect,
                           ClipRowItem* item) {
    ClipLook look;
    LookOfClip(frame, rp, s, &look);
    const BOOL selected = look.selected;
    const COLORREF back = look.back;
    const COLORREF text = look.text;
    const BOOL shared = look.shared;
    const std::uint32_t flags = look.flags;
    const CString& name = look.name;

    // What is painted inside the clip's rectangle is kept as its picture: a clip painted from
    // the same things again is copied from there. A take being recorded and a clip a gesture
    // previews change as they are drawn and are never kept.
    const RECT need = ClipPictureArea(rect, frame.clipBox);
    const bool keep = IsClipKeepable(s, need);
    ClipPictureKey key;
    CClipPictures::Extras extras;
    if (keep)
        FillClipKey(frame, rp, s, rect, look, &key);
    bool fromPicture = keep && m_clipPictures.Draw(s, key, need, mem, &extras);
    if (fromPicture) {
        m_nAudioPieces += extras.audioPieces;
    } else {
        const int piecesBefore = m_nAudioPieces;
        // Both flags are cleared here and read after the drawing: in between, drawing the contents
        // reports through them that it used the now time or had to show a placeholder.
        m_bContentsUsedNow = false;
        m_bContentsWaiting = false;
        // Everything up to the mute shading stays inside the rectangle, as its picture does; the
        // DC's clip is put back afterwards (the rest of its state is left as the drawing leaves it).
        if (!m_clipSaved)
            m_clipSaved = ::CreateRectRgn(0, 0, 0, 0);
        // GetClipRgn answers 1 when the DC has a clip region and 0 when it has none; in the second
        // case the clip is lifted altogether afterwards.
        const bool hadClip = ::GetClipRgn(mem->GetSafeHdc(), m_clipSaved) == 1;
        mem->IntersectClipRect(rect);
        mem->SetBkColor(back);
        mem->SetTextColor(text);
        FillRectOpaque(mem, rect, back);
        if (m_bDrawClipContents)
            DrawClipContents(mem, rp.row, s, rect, text, back);
        if (frame.fadeIn != 0 || frame.fadeOut != 0)
            DrawFades(mem, s, rect, selected);
        if (shared)
            DrawLinkedMark(mem, rect, back);
        // Every text of the font is one height: a name taller than the clip is not measured
        // (the label would draw nothing).
        if (name.IsEmpty() || frame.labelHeight <= rect.bottom - rect.top - 1)
            DrawClipLabel(mem, name, rect, 4, text, back, (flags & CClip::kMuted) != 0,
                          (flags & CClip::kFrozen) != 0);
        DrawClipFrame(mem, rect, selected, FALSE);
        // Left out when the whole row is shaded, as PaintTrackRow then dims the clip with the row
        // and it would be darkened twice.
        if ((flags & CClip::kMuted) && !rp.rowShaded) {
            CShadeOverlay shade(mem->GetSafeHdc(), 32, 32, 0, 0, 2, 100, RGB(100, 100, 100));
            shade.Draw(mem->GetSafeHdc(), &rect);
        }
        ::SelectClipRgn(mem->GetSafeHdc(), hadClip ? m_clipSaved : nullptr);
        GetTrimNotches(s, rect, &extras.trimmedStart, &extras.trimmedEnd);
        extras.audioPieces = m_nAudioPieces - piecesBefore;
        key.usesNow = m_bContentsUsedNow;
        extras.usesNow = key.usesNow;
        // A clip still showing a placeholder is not stored, otherwise the placeholder would be
        // copied even after the real picture was built.
        if (keep && !m_bContentsWaiting)
            m_clipPictures.Store(s, rp.trackId, key, need, mem, extras);
        // A placeholder waits for its picture: the row is painted again once it is built.
        if (m_bContentsWaiting)
            rp.keepable = false;
    }
    if (item) {
        if (keep) {
            item->key = key;
            item->key.usesNow = extras.usesNow;
            item->painted = true;
            item->trimmedStart = extras.trimmedStart;
            item->trimmedEnd = extras.trimmedEnd;
            item->streamClass = s->GetStreamClass();
            item->loopLength = s->IsLoopEnabled() ? s->GetLoopLengthUTicks() : 0;
        } else {
            // One clip that cannot be kept is enough to keep the whole row from being reused.
            rp.keepable = false;
        }
    }
    // After a copy from the picture the DC still has its former colours, so they are set here to
    // leave the same state as a painted clip does.
    mem->SetBkColor(back);
    mem->SetTextColor(text);
    if (m_bShowClipShadow)
        DrawClipShadow(mem, rect);
    DrawLoopNotches(mem, s, rect, selected);
    DrawTrimNotches(mem, rect, selected, extras.trimmedStart, extras.trimmedEnd);
    // The start of the audio, when the clip was extended before it.
    DrawAudioStartMarker(mem, s, rect);
}

// Draws the fade lines or curves of a clip that has audio, and shades the area under them when
// that option is on. Frozen clips get none. Lengths and curves come through the edit preview, so a
// dragged fade is shown as it would become.
void CClipsView::DrawFades(CDC* dc, CStream* s, const RECT& rect, BOOL selected) {
    if (s->GetAudioEventCount() == 0 || IsFrozenClip(s))
        return;
    std::int64_t fadeInTicks = 0, fadeOutTicks = 0;
    if (!GetFadeTicks(s, &fadeInTicks, &fadeOutTicks))
        return;
    const COLORREF line = GetColorFromTable(selected ? 0 : 91);
    HPEN pen = ::CreatePen(PS_SOLID, 0, line);
    const HGDIOBJ oldPen = dc->SelectObject(pen);
    const int top = rect.top + 1;
    const int bottom = rect.bottom - 1;
    const std::int64_t start = GetClipStartTicks(s);
    const std::int64_t end = GetClipEndTicks(s);
    const int x0 = X16(start - m_tOrigin);
    const int x1 = X16(start + fadeInTicks - m_tOrigin);
    std::int32_t inCurve = 0, outCurve = 0;
    m_editPreview.GetFadeCurves(s, &inCurve, &outCurve);
    const HGDIOBJ oldBrush = dc->SelectStockObject(NULL_BRUSH);
    const double root2 = std::sqrt(2.0);
    // The ellipse is 2 * sqrt(2) * w wide and (4 + 2 * sqrt(2)) * h high, about 6.83 h. At a
    // distance w from its centre it has dropped by (2 + sqrt(2)) * h * (1 - 1 / sqrt(2)), which is
    // exactly h, so the arc passes through both ends of the fade.
    const double tall = 4.0 + 2.0 * root2;
    const int h = bottom - top;
    // A curved fade is an arc of an ellipse through both ends, level at one of them.
    auto curve = [&](const RECT& limit, int type, bool fadeIn, int xa, int xb) {
        const int w = xb - xa;
        const int saved = dc->SaveDC();
        // Ellipse draws the entire outline; clipping to the fade's own box leaves just the arc
        // between its two ends, and the null brush leaves the contents beneath visible.
        dc->IntersectClipRect(limit);
        // The ellipse is centred at the end where the curve is level. A fade-in of type 2 is level
        // at the top on its right end, so it rises fast at first; type -2 is level at the bottom
        // on its left end. For a fade-out type -2 is level at the top on the left and type 2 at
        // the bottom on the right.
        const bool levelAtFull = fadeIn ? type == 2 : type == -2;
        const int cx = fadeIn ? (type == 2 ? xb : xa) : (type == 2 ? xb : xa);
        const int left = static_cast<int>(cx - root2 * w);
        const int right = static_cast<int>(cx + root2 * w);
        const RECT box = levelAtFull ? RECT{left, top, right, static_cast<int>(top + tall * h)}
                                     : RECT{left, static_cast<int>(bottom - tall * h), right, bottom};
        dc->Ellipse(&box);
        dc->RestoreDC(saved);
    };
    // A fade of one pixel or less has no visible slope and is skipped.
    if (x1 - x0 > 1) {
        if (inCurve == 2 || inCurve == -2)
            curve(RECT{x0 + 1, top, x1, bottom}, inCurve, true, x0, x1);
        else {
            dc->MoveTo(x0, bottom);
            dc->LineTo(x1, top);
        }
        // The shading is cut to the pane, since a zoomed-in fade may reach far beyond it, and it
        // is left out when 8 pixels or fewer remain.
        const RECT shade{std::max(x0 + 1, 0), top, std::min<int>(x1, m_rcClient.right), bottom};
        if (ShadesFades() && shade.right - shade.left > 8) {
            CShadeOverlay overlay(dc->GetSafeHdc(), 64, 64, 0, 0, 2, 30, RGB(0, 0, 0));
            overlay.Draw(dc->GetSafeHdc(), &shade);
        }
    }
    const int x2 = X16(end - fadeOutTicks - m_tOrigin);
    const int x3 = X16(end - m_tOrigin);
    if (x3 - x2 > 1) {
        if (outCurve == 2 || outCurve == -2) {
            curve(RECT{x2, top, x3 - 1, bottom}, outCurve, false, x2, x3);
        } else {
            dc->MoveTo(x2, top);
            dc->LineTo(x3 - 1, bottom);
            // LineTo stops short of its end point, so the last pixel is set by hand.
            dc->SetPixel(x3 - 1, bottom, line);
        }
        const RECT shade{std::max(x2, 0), top, std::min<int>(x3 - 1, m_rcClient.right), bottom};
        if (ShadesFades() && shade.right - shade.left > 6) {
            CShadeOverlay overlay(dc->GetSafeHdc(), 64, 64, 0, 0, 2, 30, RGB(0, 0, 0));
            overlay.Draw(dc->GetSafeHdc(), &shade);
        }
    }
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
    ::DeleteObject(pen);
}

void CClipsView::DrawLinkedMark(CDC* dc, const RECT& rect, COLORREF back) {
    // The inverse of the ground colour, so the mark shows on light and dark clips: 0x204060 gives
    // 0xDFBF9F.
    const COLORREF c = back ^ 0xFFFFFF;
    HPEN pen = ::CreatePen(PS_DOT, 0, c);
    const HGDIOBJ oldPen = dc->SelectObject(pen);
    const HGDIOBJ oldBrush = dc->SelectStockObject(NULL_BRUSH);
    dc->Rectangle(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    ::DeleteObject(pen);
    // A small triangle in the top-left corner.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4 - row; ++col)
            dc->SetPixel(rect.left + 1 + col, rect.top + 1 + row, c);
}

// Writes the name at the clip's left, preceded by the mute mark when muted. Clips under 14 pixels
// wide and hidden ones get nothing, and a name taller than the clip suppresses the mark as well.
// The mark is still drawn when there is no name.
void CClipsView::DrawClipLabel(CDC* dc, const CString& name, const RECT& rect, int offset, COLORREF text,
                               COLORREF back, BOOL muted, BOOL hidden) {
    if (rect.right - rect.left < 14 || hidden)
        return;
    RECT r = rect;
    r.left += offset;
    const bool withName = !name.IsEmpty() && m_bDrawClipNames;
    if (withName) {
        const SIZE size = dc->GetTextExtent(name);
        if (size.cy > rect.bottom - rect.top - 1)
            return;
        // The label's box is one pixel larger than the text each way, because the text is set one
        // pixel in, and it stops at the clip's right edge so a long name is cut off.
        r.right = std::min<LONG>(r.left + size.cx + 1, rect.right);
        r.bottom = r.top + size.cy + 1;
        if (size.cy + 1 > std::max(GetDisplayFonts().lineHeight, 8))
            ::OffsetRect(&r, 0, 1);
    }
    if (muted) {
        // The mute mark: a small crossed box where the label starts.
        const int side = 7;
        const RECT box{r.left + 1, r.top + 1, std::min<LONG>(r.left + 1 + side, rect.right), r.top + 1 + side};
        FillRectOpaque(dc, box, RGB(0, 0, 0));
        HPEN pen = ::CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
        const HGDIOBJ old = dc->SelectObject(pen);
        dc->MoveTo(box.left + 1, box.top + 1);
        dc->LineTo(box.right - 1, box.bottom - 1);
        // LineTo leaves out its end point, so the line aims one pixel past the last one wanted;
        // both strokes come out 5 pixels long in the 7-pixel box.
        dc->MoveTo(box.right - 2, box.top + 1);
        dc->LineTo(box.left, box.bottom - 1);
        dc->SelectObject(old);
        ::DeleteObject(pen);
        // Moves the label past the mark and a pixel of space, 8 pixels in all, still held within
        // the clip.
        r.left = std::min<LONG>(r.left + side + 1, rect.right);
        r.right = std::min<LONG>(r.right + side + 1, rect.right);
    }
    if (withName) {
        const COLORREF oldText = dc->SetTextColor(text);
        const COLORREF oldBack = dc->SetBkColor(back);
        dc->ExtTextOut(r.left + 1, r.top + 1, ETO_OPAQUE | ETO_CLIPPED, &r, name);
        dc->SetTextColor(oldText);
        dc->SetBkColor(oldBack);
    }
}

// The right and bottom of the rectangle lie just outside the clip, so the frame runs one pixel
// inside them. The fifth point closes the outline, as Polyline does not do that itself.
void CClipsView::DrawClipFrame(CDC* dc, const RECT& rect, BOOL selected, BOOL withShadow) {
    if (rect.right <= rect.left)
        return;
    const HGDIOBJ old = dc->SelectObject(SharedFramePen(selected));
    const POINT frame[5] = {{rect.left, rect.top},
                            {rect.right - 1, rect.top},
                            {rect.right - 1, rect.bottom - 1},
                            {rect.left, rect.bottom - 1},
                            {rect.left, rect.top}};
    dc->Polyline(frame, 5);
    dc->SelectObject(old);
    if (withShadow && m_bShowClipShadow)
        DrawClipShadow(dc, rect);
}

// Paints outside the rectangle: one line along its bottom and two beside its right edge.
// InvalidateClip widens its rectangle by the same amounts, so the two have to change together.
void CClipsView::DrawClipShadow(CDC* dc, const RECT& rect) {
    if (rect.right <= rect.left)
        return;
    const HGDIOBJ old = dc->SelectObject(g_clipsShared.clip39Dark);
    const POINT shadow[3] = {{rect.left + 2, rect.bottom}, {rect.right + 1, rect.bottom}, {rect.right + 1, rect.top}};
    dc->Polyline(shadow, 3);
    dc->MoveTo(rect.right, rect.bottom);
    dc->LineTo(rect.right, rect.top);
    dc->SelectObject(old);
}

// Cuts a notch into the top and bottom edge wherever the loop begins again inside the clip: a
// triangle filled with the pane's background, then outlined in the frame colour.
void CClipsView::DrawLoopNotches(CDC* dc, CStream* s, const RECT& rect, BOOL selected) {
    if (!s->IsLoopEnabled())
        return;
    const std::int64_t len = s->GetLoopLengthUTicks();
    if (len <= 0)
        return;
    const std::int64_t offset = s->GetAbsOffset().GetTicks64();
    const std::int64_t end = GetClipEndTicks(s);
    // The number of loop passes, rounded up. With a loop of 100 from 0 to 250 this is (250 + 99) /
    // 100 = 3, so notches stand at 100 and 200; with an end of 200 it is 2, and none is put on the
    // clip's own edge.
    const std::int64_t n = (end - offset + len - 1) / len;
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(rect);
    const HGDIOBJ oldPen = dc->SelectObject(g_clipsShared.clip39);
    const HGDIOBJ oldBrush = dc->SelectObject(g_clipsShared.brush39);
    for (std::int64_t i = 1; i < n && i < 4096; ++i) {
        // Boundaries far to the left are gathered at -5, where a notch reaching 4 pixels to each
        // side stays out of sight.
        const int x = std::clamp<int>(X16(offset + i * len - m_tOrigin), -5, m_rcClient.right);
        const POINT topNotch[3] = {{x - 4, rect.top}, {x, rect.top + 4}, {x + 4, rect.top}};
        const POINT bottomNotch[3] = {{x - 4, rect.bottom - 1}, {x, rect.bottom - 5}, {x + 4, rect.bottom - 1}};
        dc->SelectObject(g_clipsShared.clip39);
        dc->Polygon(topNotch, 3);
        dc->Polygon(bottomNotch, 3);
        dc->SelectObject(SharedFramePen(selected));
        dc->Polyline(topNotch, 3);
        dc->Polyline(bottomNotch, 3);
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    dc->RestoreDC(saved);
}

// The ghost's twin of the loop notches: measured from the clip's start at the picture's left
// edge, from the stream's own values, in the unselected frame colour and without clipping.
void CClipsView::DrawGhostLoopNotches(CDC* dc, CStream* s, const RECT& rect) {
    if (!dc || !s || !s->IsLoopEnabled())
        return;
    const std::int64_t len = s->GetLoopLengthUTicks();
    if (len <= 0)
        return;
    const std::int64_t start = s->GetStart().GetTicks64();
    // Measured from the loop's beginning, not the clip's. With a loop of 100, a start of 30 and a
    // length of 200 the clip covers 30 to 230, so the boundaries run from 0 to 300 and are placed
    // relative to 30.
    const std::int64_t span = start + s->GetLength().GetTicks64();
    const std::int64_t n = std::min<std::int64_t>((span + len - 1) / len, 4096);
    const std::int64_t fivePixels = XToTime(5);
    const int startX = X16(start);
    const HGDIOBJ oldPen = dc->SelectObject(g_clipsShared.clip39);
    const HGDIOBJ oldBrush = dc->SelectObject(g_clipsShared.brush39);
    for (std::int64_t i = 0; i <= n; ++i) {
        const int x = X16(i * len) - startX;
        const int left = std::max(x - 4, -5);
        const int mid = std::max(x, -5);
        const int right = std::max(x + 4, -5);
        const POINT topNotch[3] = {{left, rect.top}, {mid, rect.top + 4}, {right, rect.top}};
        const POINT bottomNotch[3] = {{left, rect.bottom - 1}, {mid, rect.bottom - 5}, {right, rect.bottom - 1}};
        dc->SelectObject(g_clipsShared.clip39);
        dc->Polygon(topNotch, 3);
        dc->Polygon(bottomNotch, 3);
        // Inner boundaries are outlined whole; the first only while the clip starts within 5
        // pixels of it (its right half), the last only while the clip ends within 5 pixels of
        // it (its left half).
        const bool first = i == 0;
        const bool last = i == n && !first;
        // The cut-out has been filled by now; skipping from here on leaves out just its outline
        // and shadow.
        if (first && start > fivePixels)
            continue;
        if (last && n * len > span + fivePixels)
            continue;
        dc->SelectObject(SharedFramePen(FALSE));
        if (first) {
            dc->Polyline(topNotch + 1, 2);
            dc->Polyline(bottomNotch + 1, 2);
        } else if (last) {
            dc->Polyline(topNotch, 2);
            dc->Polyline(bottomNotch, 2);
        } else {
            dc->Polyline(topNotch, 3);
            dc->Polyline(bottomNotch, 3);
        }
        if (m_bShowClipShadow && !first)
            DrawGhostNotchShadow(dc, mid, rect);
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

// The clip's drop shadow lies one pixel below and two right of it, so inside a notch it follows
// the notch's left half, the edge whose clip side faces the light: one diagonal inside the top
// cut and a band three pixels wide inside the bottom one. The right halves throw their shadow
// onto the clip itself, where it is not seen. Nothing is drawn outside the cut-outs, and the
// cut-outs (filled before) have already taken the frame's shadow out where they cross it.
void CClipsView::DrawGhostNotchShadow(CDC* dc, int x, const RECT& rect) {
    const int top = rect.top;
    const int base = rect.bottom - 1;
    dc->SelectObject(g_clipsShared.clip39Dark);
    dc->MoveTo(x - 2, top + 1);
    dc->LineTo(x + 1, top + 4);
    dc->MoveTo(x - 3, base);
    dc->LineTo(x + 1, base - 4);
    dc->MoveTo(x - 2, base);
    dc->LineTo(x + 1, base - 3);
    dc->MoveTo(x - 1, base);
    dc->LineTo(x + 2, base - 3);
}

// Looped clips show loop notches instead, and a clip narrower than 3 pixels has no room, so both
// report no trim, as frozen clips do. The outputs are cleared first, so they are valid on each
// return.
void CClipsView::GetTrimNotches(CStream* s, const RECT& rect, bool* start, bool* end) {
    *start = *end = false;
    if (rect.right - rect.left < 3 || s->IsLoopEnabled() || IsFrozenClip(s))
        return;
    *start = s->IsTrimmedAtStart();
    *end = s->IsTrimmedAtEnd();
}

// Draws the cut corners of clips that were trimmed, by stamp where possible. The corner positions
// come from the bottom left and bottom right of the rectangle, so one stamp serves clips of
// different sizes.
void CClipsView::DrawTrimNotches(CDC* dc, const RECT& rect, BOOL selected, bool trimmedStart, bool trimmedEnd) {
    if (!trimmedStart && !trimmedEnd)
        return;
    // Each notch is the same few opaque pixels at its corner: it is drawn once into a stamp
    // and copied from there, under the pens it was drawn with. Another raster mode draws it.
    if (!CClipPictures::IsEnabled() || dc->GetROP2() != R2_COPYPEN) {
        DrawTrimNotchesOf(dc, rect, selected, trimmedStart, trimmedEnd);
        return;
    }
    // A colour none of the notch's pens and brush has.
    COLORREF transparent = RGB(255, 0, 255);
    // Tries up to three colours against the two that come from the colour table. As just two can
    // be taken, one of the three is free, and none of them is the black or white of the frame
    // pens.
    for (const COLORREF other : {RGB(0, 255, 1), RGB(1, 2, 3)})
        if (transparent == g_clipsShared.back39 || transparent == g_clipsShared.dark39)
            transparent = other;
    for (const bool end : {false, true}) {
        if (!(end ? trimmedEnd : trimmedStart))
            continue;
        // The low three bits tell selection, shadow and which end; the pen generation stands above
        // them. Generation 5, selected, at the end without shadow gives 40 + 4 + 1 = 45.
        const std::uint32_t key = (g_clipPenGeneration << 3) | (selected ? 4u : 0u) |
                                  (m_bShowClipShadow ? 2u : 0u) | (end ? 1u : 0u);
        const POINT at{end ? rect.right : rect.left, rect.bottom};
        if (m_clipPictures.DrawStamp(key, at, dc))
            continue;
        // The pixels the notch paints around its corner.
        const RECT box = end ? RECT{-6, -7, 3, 2} : RECT{0, -5, 7, 2};
        POINT anchor{};
        CDC* stamp = m_clipPictures.BeginStamp(key, transparent, box, &anchor);
        if (stamp) {
            // The notch of a clip whose corner lies at the anchor.
            const RECT around{anchor.x, anchor.y - CClipPictures::kStampHalf, anchor.x, anchor.y};
            DrawTrimNotchesOf(stamp, around, selected, !end, end);
        }
        // Reached when the stamp could not be made or copied. At the start notch the call below
        // also covers the end one if needed, so the loop can be left at once.
        if (!stamp || !m_clipPictures.DrawStamp(key, at, dc)) {
            // This notch and any after it the plain way.
            DrawTrimNotchesOf(dc, rect, selected, !end, trimmedEnd);
            return;
        }
    }
    // The DC's position is left where the drawing leaves it.
    if (trimmedEnd)
        dc->MoveTo(rect.right - 6, rect.bottom + (m_bShowClipShadow ? 1 : 0));
    else
        dc->MoveTo(rect.left + (m_bShowClipShadow ? 6 : 5), rect.bottom);
}

// The drawing itself, used for the stamps and when stamps are not possible. The corner is first
// filled with the background, which takes out the frame and shadow there, and then the slanted
// edge is drawn in the frame colour. Pixels it touches must stay within the stamp box given in
// DrawTrimNotches.
void CClipsView::DrawTrimNotchesOf(CDC* dc, const RECT& rect, BOOL selected, bool trimmedStart, bool trimmedEnd) {
    if (!trimmedStart && !trimmedEnd)
        return;
    const HGDIOBJ oldPen = dc->SelectObject(SharedFramePen(selected));
    const HGDIOBJ oldBrush = dc->SelectObject(g_clipsShared.brush39);
    if (trimmedStart) {
        const POINT cut[3] = {{rect.left, rect.bottom + 1}, {rect.left, rect.bottom - 5}, {rect.left + 6, rect.bottom + 1}};
        dc->SelectObject(g_clipsShared.clip39);
        dc->Polygon(cut, 3);
        dc->SelectObject(SharedFramePen(selected));
        dc->MoveTo(rect.left, rect.bottom - 5);
        dc->LineTo(rect.left + 5, rect.bottom);
        // The clip's shadow runs along the bottom edge here, so it is painted over with background
        // where the corner is cut away.
        if (m_bShowClipShadow) {
            dc->SelectObject(g_clipsShared.clip39);
            dc->MoveTo(rect.left, rect.bottom);
            dc->LineTo(rect.left + 6, rect.bottom);
        }
    }
    if (trimmedEnd) {
        const POINT cut[3] = {
            {rect.right + 2, rect.bottom + 1}, {rect.right + 2, rect.bottom - 7}, {rect.right - 6, rect.bottom + 1}};
        dc->SelectObject(g_clipsShared.clip39);
        dc->Polygon(cut, 3);
        dc->SelectObject(SharedFramePen(selected));
        dc->MoveTo(rect.right - 1, rect.bottom - 5);
        dc->LineTo(rect.right - 6, rect.bottom);
        if (m_bShowClipShadow) {
            dc->SelectObject(g_clipsShared.clip39Dark);
            // Three parallel slanted lines carry the shadow around the cut corner.
            for (int k = 4; k <= 6; ++k) {
                dc->MoveTo(rect.right + 1, rect.bottom - k);
                dc->LineTo(rect.right - k, rect.bottom + 1);
            }
        }
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

// Notes where a clip stands so that its folder's row can be drawn from it; clips entirely outside
// the pane are left out.
void CClipsView::CollectFolderSpans(std::int32_t trackId, CStream* stream, int left, int right) {
    if (right < m_rcClient.left || left > m_rcClient.right)
        return;
    m_folderClipSpans[trackId].push_back(FolderClipSpan{stream, left, right});
}

// Paints the folder rows after the track rows, since their bars come from the spans collected
// there. The bars are stored in the record, where the hit tests read them until the next pass.
// Each row is then copied to the screen and shut out of its clip like a track row.
void CClipsView::PaintFolderRows(CDC* mem, CDC* screen, PaintFrame& frame) {
    (void)frame;
    for (auto& [folderId, record] : m_folderRows) {
        const RECT& R = record.rect;
        if (R.bottom <= R.top || !mem->RectVisible(&R))
            continue;
        // The spans of member tracks whose rows lie outside the paint were not collected yet.
        for (std::int32_t trackId : record.tracks) {
            if (m_folderClipSpans.count(trackId))
                continue;
            CTrack* track = TrackById(trackId);
            const int row = GetRowOfTrack(trackId);
            if (!track)
                continue;
            for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
                CStream* s = track->GetStreamAt(i);
                RECT r{};
                if (s && s->GetEventCount() > 0 && s->GetStreamClass() != 2 && GetClipRect(row, s, &r))
                    CollectFolderSpans(trackId, s, r.left, r.right);
            }
        }
        record.bars = CRangeSet();
        for (std::int32_t trackId : record.tracks) {
            for (const FolderClipSpan& span : m_folderClipSpans[trackId]) {
                const int a = 2 * span.left;
                // Doubled pixels with 4 taken off let clips that merely touch stay separate: 10 to
                // 50 and 50 to 90 become 20 to 96 and 100 to 176. A clip too narrow for that still
                // gets a range one unit long, so it shows as a bar.
                const int e = 2 * span.right - 4 > a ? 2 * span.right - 4 : a + 1;
                record.bars.AddRange(a, e);
            }
        }
        const COLORREF barColour = GetColorFromTable(192);
        for (int i = 0; i < record.bars.GetCount(); ++i) {
            const RECT bar{record.bars[i].start / 2, R.top, record.bars[i].end / 2 + 2, R.bottom};
            FillRectOpaque(mem, bar, barColour);
            DrawClipFrame(mem, bar, FALSE, TRUE);
        }
        const int n = static_cast<int>(record.tracks.size());
        if (n > 0) {
            // The bar is divided among the member tracks inside a margin of 2 pixels: 44 pixels
            // and 4 tracks give 10 each, of which 9 are drawn and 1 separates them. Below 5 pixels
            // the gap is dropped, below 3 the frames too.
            const int h = std::max(static_cast<int>((R.bottom - R.top - 4) / n), 1);
            const int gap = h >= 5 ? 1 : 0;
            for (int i = 0; i < n; ++i) {
                const int y = R.top + 2 + i * h;
                // With more tracks than pixels the lanes run out of the row, and the rest are not
                // drawn.
                if (y >= R.bottom - 1)
                    break;
                for (const FolderClipSpan& span : m_folderClipSpans[record.tracks[static_cast<std::size_t>(i)]]) {
                    RECT lane{span.left, y, std::max(span.right, span.left), std::min<int>(y + h - gap, R.bottom - 1)};
                    FillRectOpaque(mem, lane, GetStreamColor(span.stream, -1));
                    if (h >= 3)
                        DrawClipFrame(mem, lane, FALSE, FALSE);
                }
            }
        }
        screen->BitBlt(R.left, R.top, R.right - R.left, R.bottom - R.top, mem, R.left, R.top, SRCCOPY);
        screen->ExcludeClipRect(R);
    }
}

void CClipsView::DrawNowLine(CDC* dc, std::int64_t now) {
    if (!m_pRuler || !dc)
        return;
    // The difference is limited before it is narrowed to an int, so a now time far outside the
    // pane cannot wrap round into view.
    const std::int64_t x64 = std::clamp<std::int64_t>(TimeToX(now) - TimeToX(m_tOrigin), -32768, 32767);
    const int x = static_cast<int>(x64);
    HPEN pen = ::CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
    const HGDIOBJ old = dc->SelectObject(pen);
    // Drawing white by XOR inverts what lies beneath, so drawing the line a second time at the
    // same x takes it away again without a repaint.
    const int rop = dc->SetROP2(R2_XORPEN);
    dc->MoveTo(x, 0);
    dc->LineTo(x, m_rcClient.bottom);
    dc->SetROP2(rop);
    dc->SelectObject(old);
    ::DeleteObject(pen);
}

// A dark line with a light one below it, both derived from the background colour, so the rows look
// divided by a groove. The previous pen is selected back before the two are deleted, as GDI does
// not delete a pen in use.
void CClipsView::DrawRowSeparator(CDC* dc, const RECT& row) {
    if (!m_bTrackSeparators)
        return;
    const COLORREF c = GetColorFromTable(kColorBackground);
    HPEN dark = ::CreatePen(PS_SOLID, 1, DarkenColor(c, 0.2));
    HPEN light = ::CreatePen(PS_SOLID, 1, LightenColor(c, 0.2));
    const HGDIOBJ old = dc->SelectObject(dark);
    dc->MoveTo(row.left, row.top);
    dc->LineTo(row.right, row.top);
    dc->SelectObject(light);
    dc->MoveTo(row.left, row.top + 1);
    dc->LineTo(row.right, row.top + 1);
    dc->SelectObject(old);
    ::DeleteObject(dark);
    ::DeleteObject(light);
}
