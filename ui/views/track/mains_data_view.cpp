// The bus lanes: creation, settings, rows and coordinates, document notifications, the envelope
// menu of a bus and its commands, and the caches' upkeep.
#include "ui/views/track/mains_data_view.h"

#include <algorithm>
#include <memory>
#include <new>

#include "foundation/settings/reg_key.h"
#include "interfaces/audio_bus.h"
#include "interfaces/automation.h"
#include "interfaces/envelope_manager.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/com/unknown.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/menu.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/commands/shape_cache.h"
#include "ui/shell/attributes/connection_attributes_ex.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/bus_lane_tool.h"
#include "ui/views/clips/base/menu_item_string.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/lane_layer.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// The factory lets the framework create the view by its class name.
const CRuntimeClass kMainsDataViewClass("CMainsDataView", []() -> CWnd* { return new CMainsDataView; });

// StreamBusId accepts an envelope as belonging to a bus lane only if its container is of this
// kind.
constexpr GUID kBusLaneContainer = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
// One tick in 48.16 fixed point, where the low 16 bits hold the fraction: 3 ticks are 196608.
constexpr std::int64_t kTick = 65536;

}  // namespace

// Looks the class up by the name held in the class object above, and returns FALSE if the lookup
// finds nothing.
BOOL RegisterMainsDataViewClass() {
    return CRuntimeClass::FromName(kMainsDataViewClass.m_lpszClassName) ? TRUE : FALSE;
}

CMainsDataView::CMainsDataView() {
    CAppRegKey key(u"Track View", 0, kRegRootCurrentUser, FALSE);
    // The stored number is read as signed, so 0 and values with the top bit set both leave the
    // minimum width off.
    m_useMinWidth = static_cast<std::int32_t>(key.GetDWord(u"UseMinClipWidth", 0)) > 0 ? TRUE : FALSE;
    m_minWidth = static_cast<std::int32_t>(key.GetDWord(u"MinClipWidth", 1));
}

// The tool goes first, while the view's caches still exist. The lists hold plain pointers that the
// view owns, so they have to be deleted by hand before the map is emptied.
CMainsDataView::~CMainsDataView() {
    m_tool.reset();
    for (auto it = m_caches.rbegin(); it != m_caches.rend(); ++it) {
        for (CShapeCache* cache : it->second)
            delete cache;
        it->second.clear();
    }
    m_caches.clear();
}

BOOL CMainsDataView::PreCreateWindow(CREATESTRUCTW& cs) {
    cs.style |= WS_CLIPSIBLINGS;
    return CView::PreCreateWindow(cs);
}

// ------------------------------------------------------------------------------- neighbours

CQuorvaneDoc* CMainsDataView::Doc() const { return dynamic_cast<CQuorvaneDoc*>(GetDocument()); }

// The envelopes of the buses are streams on this one track. Which bus a stream belongs to is found
// through its connection, in StreamBusId.
CTrack* CMainsDataView::BusTrack() const {
    CQuorvaneDoc* doc = Doc();
    return doc ? doc->GetMainsTrack() : nullptr;
}

CTVStateManager* CMainsDataView::Manager() const { return m_frame ? m_frame->GetStateManager() : nullptr; }

// Null if there is no document or if its envelope manager does not offer the bus menus, so callers
// have to test the result.
IBusEnvelopeMenus* CMainsDataView::BusMenus() const {
    CQuorvaneDoc* doc = Doc();
    return doc ? dynamic_cast<IBusEnvelopeMenus*>(doc->GetEnvelopeManager()) : nullptr;
}

BOOL CMainsDataView::IsPlaying() const {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bPlaying.load() ? TRUE : FALSE;
}

// Finds the bus of an automation stream from the container of its envelope connection. The output
// is written only on success, so a caller can preset a value that marks failure.
bool CMainsDataView::StreamBusId(CStream* stream, std::int32_t* busId) {
    if (!stream || !stream->IsStreamClass(CStream::kClassAutomation))
        return false;
    platform::com::ComPtr<IParamConnectionEnvelope> envelope;
    // Attach takes over the reference that the getter returned without adding another; the smart
    // pointer releases it on each way out.
    envelope.Attach(stream->GetEnvelopeConnection());
    GUID kind = GUID_NULL, id = GUID_NULL;
    INT number = 0;
    if (!envelope || FAILED(envelope->GetContainerAttributes(&kind, &number, &id)) || kind != kBusLaneContainer)
        return false;
    if (busId)
        *busId = number;
    return true;
}

// The lanes do not keep the keyboard focus. It is handed to the frame after commands, on a key
// press and when the window receives it.
void CMainsDataView::FocusFrame() {
    if (m_frame && m_frame->m_hWnd)
        m_frame->SetFocus();
}

std::int64_t CMainsDataView::ClientTimeWidth() { return m_pRuler ? m_pRuler->PixelToTime(ClientWidth()) : 0; }

// Takes a distance in 48.16 ticks, not a position. Callers subtract the origin first to get a
// client x.
int CMainsDataView::X16(std::int64_t t) { return m_pRuler ? m_pRuler->TimeToPixel16(t) : 0; }

// ------------------------------------------------------------------------------- framework

void CMainsDataView::OnInitialUpdate() {
    m_frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    m_pRuler = m_frame ? m_frame->GetTimeRuler() : nullptr;
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // The sequence reports whole ticks, while the line and the origin are kept in 48.16, hence the
    // factor.
    m_tNowLine = seq && m_pRuler ? seq->GetNowTicks() * kTick : 0;
    // The tool is made once and kept if the view is initialised again.
    if (!m_tool)
        m_tool.reset(MakeBusLaneTool(this, doc));
    if (m_tool)
        m_tool->SetActive(TRUE);
    GetClientRect(&m_rcClient);
    const std::int64_t half = m_pRuler ? m_pRuler->PixelToTime(ClientWidth() / 2) : 0;
    // Puts the now line in the middle of the window, but does not scroll to before the start of
    // the project. With the line at tick 960 and half a window of 400 ticks the origin is tick
    // 560; with the line at tick 100 it is 0.
    m_tOrigin = std::max<std::int64_t>(m_tNowLine - half, 0);
    CView::OnInitialUpdate();
}

// Takes the envelope commands itself and leaves the rest to the base class. In both cases the
// focus returns to the frame once a command has really run.
BOOL CMainsDataView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (nCode == CN_COMMAND && !pExtra) {
        const bool envelope = nID >= kFirstEnvelopeId && nID <= kLastEnvelopeId;
        const bool showAll = nID == kCmdShowAllEnvelopes || nID == kCmdHideAllEnvelopes;
        if (envelope || showAll) {
            // With handler info the framework is only asking whether the command has a handler, so
            // the answer is given without running it.
            if (pHandlerInfo)
                return TRUE;
            if (envelope)
                OnEnvelopeMenuCommand(nID);
            else
                ShowAllEnvelopes(nID == kCmdShowAllEnvelopes ? TRUE : FALSE);
            FocusFrame();
            return TRUE;
        }
    }
    // The identifiers of the envelope entries are given out when the menu is built, so the whole
    // range is enabled here.
    if (nCode == CN_UPDATE_COMMAND_UI && nID >= kFirstEnvelopeId && nID <= kLastEnvelopeId && pExtra) {
        static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
        return TRUE;
    }
    const BOOL done = CView::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    // A mere query for a handler must not move the focus, so it is left out.
    if (done && nCode == CN_COMMAND && !pExtra && !pHandlerInfo)
        FocusFrame();
    return done;
}

LRESULT CMainsDataView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Decoded ahead of the switch for the mouse messages. For other messages these values mean
    // nothing and are not used.
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
        case WM_CREATE: {
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            if (result == -1)
                return -1;
            m_frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
            // A result of -1 makes Windows destroy the new window. The view depends on its frame
            // for rows and ruler, so it refuses to exist outside a track view frame.
            return m_frame ? result : -1;
        }
        case WM_SIZE: {
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            // Read after the base class has handled the new size, because the row and hit-test
            // methods work from this stored rectangle.
            GetClientRect(&m_rcClient);
            return result;
        }
        // TRUE tells Windows that the background needs no erasing and that the cursor has been
        // set, so the default handling does not replace the tool's cursor.
        case WM_ERASEBKGND:
        case WM_SETCURSOR:
            return TRUE;
        case WM_SETFOCUS: {
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            FocusFrame();
            return result;
        }
        case WM_KEYDOWN:
            FocusFrame();
            return 0;
        case WM_LBUTTONDOWN:
            OnLButtonDown(flags, at);
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(flags, at);
            return 0;
        case WM_LBUTTONUP:
            OnLButtonUp(flags, at);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (m_tool)
                m_tool->OnLButtonDblClk(this, flags, at);
            return CView::WindowProc(message, wParam, lParam);
        case WM_RBUTTONDOWN:
            if (m_tool) {
                // The tool may run a menu with its own message loop, during which the release can
                // arrive here. 1 means that the press is still inside the tool, 2 that its release
                // came meanwhile, 3 that the press was taken and its release is still to come, and
                // 0 that nothing is pending.
                m_rightPressTaken = 1;
                const BOOL taken = m_tool->OnRButtonDown(this, flags, at);
                // If the release came during the call, the value is 2 by now and goes to 0. If it
                // is still 1 and the tool took the press, 3 makes the coming release be swallowed.
                m_rightPressTaken = taken && m_rightPressTaken == 1 ? 3 : 0;
                if (taken)
                    return 0;
            }
            return CView::WindowProc(message, wParam, lParam);
        case WM_RBUTTONUP: {
            // The release of a right click whose press ran the tool's menu belongs to that menu.
            if (m_rightPressTaken == 1 || m_rightPressTaken == 3) {
                m_rightPressTaken = m_rightPressTaken == 1 ? 2 : 0;
                return 0;
            }
            // The tool's own release handling comes first, then the menu at the same point in
            // screen coordinates.
            OnRButtonUp(flags, at);
            // The window layer has no context-menu message: the release asks for the menu.
            POINT screen = at;
            ::ClientToScreen(m_hWnd, &screen);
            OnContextMenu(screen);
            return 0;
        }
        case WM_MOUSELEAVE:
            // The tool's tip is drawn into the lanes and goes with the mouse; a drag in progress
            // keeps the capture.
            m_lastMoveX = -1;
            HideBusLaneToolTip(m_tool.get(), this);
            return 0;
        case WM_CANCELMODE: {
            // The base class comes first, then the view's own cancelling.
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            OnCancelMode();
            return result;
        }
        case WM_TIMER:
            if (wParam == kToolTimer && m_tool) {
                // The timer is stopped after its first message, so the tool gets one call for each
                // start.
                m_tool->OnTimer(this, kToolTimer);
                ::KillTimer(m_hWnd, kToolTimer);
            }
            return CView::WindowProc(message, wParam, lParam);
        case WM_HSCROLL:
            // OnScroll takes both directions in one code: the horizontal one in the low byte, the
            // vertical one in the high byte, and 0xFF for a direction not asked for. Line down on
            // the vertical bar arrives as 0x01FF.
            return OnScroll(static_cast<UINT>(LOWORD(wParam) & 0xFF) | 0xFF00u, HIWORD(wParam), TRUE);
        case WM_VSCROLL:
            return OnScroll((static_cast<UINT>(LOWORD(wParam) & 0xFF) << 8) | 0xFFu, HIWORD(wParam), TRUE);
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

// Handles scrolling on both axes. With doScroll FALSE nothing is moved, and the result just tells
// whether the request would apply.
BOOL CMainsDataView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    const UINT h = code & 0xFF;
    const UINT v = (code >> 8) & 0xFF;
    int dx = 0;
    bool hApplies = false;
    if (h != 0xFF && m_pRuler) {
        // The ruler works on a copy, so the stored origin stays untouched unless the scroll is
        // carried out.
        std::int64_t origin = m_tOrigin;
        hApplies = m_pRuler->HandleScroll(h, position, doScroll, &origin) != FALSE;
        if (hApplies && doScroll) {
            const std::int64_t old = m_tOrigin;
            // The difference of two pixel positions, limited to the range of a signed 16-bit
            // number. Further down it decides whether the window has to be repainted.
            dx = static_cast<int>(std::clamp<std::int64_t>(m_pRuler->TimeToPixel(old) - m_pRuler->TimeToPixel(origin),
                                                            -32768, 32767));
            // The band is kept in times, so it moves by the same amount as the origin and stays in
            // its place on the screen.
            m_band.tStart += origin - old;
            m_band.tEnd += origin - old;
            m_tOrigin = origin;
        }
    }
    bool vApplies = false;
    int dy = 0;
    if (v != 0xFF && Manager()) {
        // The top position counts visible rows, leaving out hidden ones. That is why it can be
        // handed to HeightOfVisibleRows below.
        const int p = Manager()->GetTopRow(kBusRowKind);
        const int n = Manager()->GetRowCount(kBusRowKind);
        int next = p;
        switch (v) {
            case SB_LINEUP: vApplies = p >= 1; break;
            case SB_LINEDOWN: vApplies = p < n; break;
            case SB_PAGEUP:
            case SB_PAGEDOWN: vApplies = true; break;
            case SB_THUMBPOSITION:
            case SB_THUMBTRACK:
                vApplies = static_cast<int>(position) != p;
                next = static_cast<int>(position);
                break;
            case SB_TOP: vApplies = p > 0; next = 0; break;
            case SB_BOTTOM: vApplies = p < n; next = n; break;
            default: break;
        }
        if (vApplies) {
            // The height above the old top less the height above the new one. With rows of 40
            // pixels, going from position 1 to 3 gives 40 - 120 = -80, so a negative value means
            // that the lanes move up.
            dy = HeightOfVisibleRows(p) - HeightOfVisibleRows(next);
            if (doScroll && dy != 0)
                Manager()->SetTopRow(kBusRowKind, next);
        }
    }
    if ((hApplies || vApplies) && doScroll && m_hWnd) {
        // The tip is drawn into the lanes, so it has to go before they are moved and painted
        // again.
        HideBusLaneToolTip(m_tool.get(), this);
        if (dx != 0 || dy != 0)
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
        ::UpdateWindow(m_hWnd);
    }
    return hApplies || vApplies ? TRUE : FALSE;
}

// ------------------------------------------------------------------------------- rows

int CMainsDataView::RowToBusId(int row) {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    IAudioBus* bus = nullptr;
    if (!topology || row < 0 || FAILED(topology->GetBusByIndex(static_cast<std::uint32_t>(row), 0, &bus)) || !bus)
        return -1;
    return bus->GetId();
}

// The reverse of RowToBusId, by a search through the buses. A bus that cannot be read is passed
// over, and -1 means that no bus has this id.
int CMainsDataView::BusIdToRow(int busId) {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    std::uint32_t count = 0;
    if (!topology || FAILED(topology->GetBusCount(&count, 0)))
        return -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        IAudioBus* bus = nullptr;
        if (SUCCEEDED(topology->GetBusByIndex(i, 0, &bus)) && bus && bus->GetId() == busId)
            return static_cast<int>(i);
    }
    return -1;
}

int CMainsDataView::VisibleRowCount() {
    CTVStateManager* manager = Manager();
    return manager ? manager->GetVisibleRowCount(kBusRowKind) : 0;
}

// Turns the top position, which counts visible rows, into a row number that counts hidden rows as
// well. Falls back to 0 if the manager cannot answer.
int CMainsDataView::GetFirstVisibleRow() {
    CTVStateManager* manager = Manager();
    std::int32_t row = 0;
    if (!manager || manager->RowToStrip(kBusRowKind, manager->GetTopRow(kBusRowKind), nullptr, &row) != S_OK)
        return 0;
    return row;
}

// Adds up the heights of the first count rows that are shown. With heights of 40, a hidden row and
// 60, a count of 2 gives 100. A count above the number of visible rows gives the full height, and
// 0 or less gives 0.
int CMainsDataView::HeightOfVisibleRows(int count) {
    CTVStateManager* manager = Manager();
    if (!manager)
        return 0;
    const int rows = manager->GetRowCount(kBusRowKind);
    int sum = 0, taken = 0;
    for (int row = 0; row < rows && taken < count; ++row) {
        CStripSizeInfo info;
        if (manager->GetRowState(kBusRowKind, row, &info) != S_OK)
            break;
        if (info.IsHidden())
            continue;
        sum += info.height;
        ++taken;
    }
    return sum;
}

// Works in layout coordinates, where 0 is the top of the first visible row regardless of
// scrolling, and returns a position among the visible rows.
int CMainsDataView::RowFromLayoutY(int y) {
    CTVStateManager* manager = Manager();
    if (!manager)
        return 0;
    const int visible = manager->GetVisibleRowCount(kBusRowKind);
    int bottom = 0;
    for (int n = 0; n < visible; ++n) {
        CStripSizeInfo info;
        if (manager->RowToStrip(kBusRowKind, n, &info, nullptr) != S_OK)
            return n;
        bottom += info.height;
        if (bottom > y)
            return n;
    }
    // Below the last row the count goes on in steps of the empty row height. With two visible rows
    // ending at 100, a y of 100 gives 2, and one empty row height further down gives 3.
    return visible + (y >= bottom ? (y - bottom) / kEmptyRowHeight : 0);
}

// Works in client coordinates, starting at the row scrolled to the top, and returns a row number
// that counts hidden rows. If y meets no row the result is the row count, so callers have to
// compare with that before using it.
int CMainsDataView::RowFromY(int y) {
    CTVStateManager* manager = Manager();
    if (!manager)
        return 0;
    const int rows = manager->GetRowCount(kBusRowKind);
    int top = m_rcClient.top;
    for (int row = GetFirstVisibleRow(); row < rows; ++row) {
        CStripSizeInfo info;
        if (manager->GetRowState(kBusRowKind, row, &info) != S_OK)
            break;
        if (info.IsHidden())
            continue;
        if (y >= top && y <= top + info.height)
            return row;
        top += info.height;
    }
    return rows;
}

// Succeeds even if y is below the last row; the row is then the row count, as RowFromY gives it.
int CMainsDataView::HitTestRow(int y, int* row, int*, BOOL*) {
    if (!Manager())
        return E_FAIL;
    if (row)
        *row = RowFromY(y);
    return S_OK;
}

// Places a row relative to the first visible one: with layout tops of 200 and 120 the row starts
// at client y 80. A hidden row gets an empty height. Without a manager, or if a row top cannot be
// had, the full client rectangle comes back. The left and right edges are those of the client
// area.
RECT CMainsDataView::GetRowRect(int row, int) {
    CTVStateManager* manager = Manager();
    RECT r = m_rcClient;
    std::int32_t y = 0, firstY = 0;
    const int first = GetFirstVisibleRow();
    if (manager && SUCCEEDED(manager->GetRowTop(kBusRowKind, row, &y)) &&
        (first == 0 || SUCCEEDED(manager->GetRowTop(kBusRowKind, first, &firstY)))) {
        CStripSizeInfo info;
        r.top = y - (first == 0 ? 0 : firstY);
        r.bottom = manager->GetRowState(kBusRowKind, row, &info) == S_OK && !info.IsHidden() ? r.top + info.height
                                                                                             : r.top;
    }
    m_rowRect = r;
    return r;
}

// Measures from the top of the scrolled view, so a row scrolled out above it gives a negative
// result.
int CMainsDataView::GetRowTop(int row) {
    return HeightOfVisibleRows(RowToVisibleIndex(row)) -
           HeightOfVisibleRows(Manager() ? Manager()->GetTopRow(kBusRowKind) : 0);
}

int CMainsDataView::GetRowHeight(int row) {
    CTVStateManager* manager = Manager();
    CStripSizeInfo info;
    if (!manager || manager->GetRowState(kBusRowKind, row, &info) != S_OK || info.IsHidden())
        return 0;
    return info.height;
}

// Counts the shown rows in front of this one. If row 1 of three is hidden, row 2 has position 1.
// The hidden row 1 also gives 1, the position of the next shown row.
int CMainsDataView::RowToVisibleIndex(int row) {
    CTVStateManager* manager = Manager();
    int count = 0;
    for (int r = 0; manager && r < row; ++r) {
        CStripSizeInfo info;
        if (manager->GetRowState(kBusRowKind, r, &info) != S_OK)
            break;
        if (!info.IsHidden())
            ++count;
    }
    return count;
}

// The reverse direction, with -1 for a position that the manager does not know.
int CMainsDataView::VisibleIndexToRow(int index) {
    CTVStateManager* manager = Manager();
    std::int32_t row = -1;
    if (!manager || manager->RowToStrip(kBusRowKind, index, nullptr, &row) != S_OK)
        return -1;
    return row;
}

// The horizontal position does not matter, since the lanes share one track. A point counts as a
// hit down to the lower edge of the last visible row, even if it is above the first.
CTrack* CMainsDataView::TrackFromPoint(int, int y) {
    CTVStateManager* manager = Manager();
    const int visible = VisibleRowCount();
    if (!manager || visible == 0)
        return nullptr;
    CStripSizeInfo info;
    if (manager->RowToStrip(kBusRowKind, visible - 1, &info, nullptr) != S_OK)
        return nullptr;
    const int first = GetFirstVisibleRow();
    // The manager's tops are measured from the start of the layout, so the part scrolled away has
    // to be subtracted.
    std::int32_t firstY = 0;
    if (first > 0)
        manager->GetRowTop(kBusRowKind, first, &firstY);
    return y <= info.top - firstY + info.height ? BusTrack() : nullptr;
}

CTrack* CMainsDataView::GetTrackAt(int) { return BusTrack(); }

// The one track stands behind every bus row, so its row is given as 0; other tracks have no row
// here.
int CMainsDataView::GetRowOfTrack(std::int32_t trackId) { return trackId == kBusTrackId ? 0 : -1; }

// Gives the same id for each valid row and -1 for others. To tell the buses apart, use RowToBusId.
std::int32_t CMainsDataView::GetRowTrackId(int row, BOOL* isFolder) {
    if (isFolder)
        *isFolder = FALSE;
    return row >= 0 && Manager() && row < Manager()->GetRowCount(kBusRowKind) ? kBusTrackId : -1;
}

// Maps the lane to 0.0 at the bottom and 1.0 at the top, inside the inset. With an inner area from
// 10 to 110, a y of 35 gives 0.75. Positions outside are clamped, and a lane without inner height
// gives 0.0, which also avoids a division by zero.
double CMainsDataView::YToValue(int row, int y, int) {
    RECT r = GetRowRect(row, -1);
    r.top += kLaneInset;
    r.bottom -= kLaneInset;
    const int height = r.bottom - r.top;
    if (height <= 0)
        return 0.0;
    y = std::clamp<int>(y, r.top, r.bottom);
    return static_cast<double>(r.bottom - y) / height;
}

// The reverse of YToValue, rounded to the nearest pixel: 0.75 in an inner area from 10 to 110
// gives 35. The value is not clamped, so one outside 0 to 1 lands outside the lane.
int CMainsDataView::ValueToY(int row, double value, int) {
    RECT r = GetRowRect(row, -1);
    r.top += kLaneInset;
    r.bottom -= kLaneInset;
    return r.bottom - static_cast<int>(value * (r.bottom - r.top) + 0.5);
}

// ------------------------------------------------------------------------------- time and pixels

std::int64_t CMainsDataView::XToSamples(int x) {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || !m_pRuler)
        return 0;
    // The x is a client position, so the origin is added before the time is converted to samples.
    const CXTime t(seq->GetTimeServer(), std::int64_t{m_tOrigin + m_pRuler->PixelToTime(x)});
    return t.GetSamples(nullptr, 0);
}

int CMainsDataView::SamplesToX(std::int64_t samples) {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || !m_pRuler)
        return 0;
    CXTime t(seq->GetTimeServer(), std::int64_t{0});
    t.SetSamples(samples, 0);
    // The time was set in samples, so it is turned into ticks before the 48.16 value is read and
    // the origin subtracted.
    t.MakeTicks();
    return X16(t.GetTicks64() - m_tOrigin);
}

// Converts a length, not a position: neither this nor PixelsToTicks takes the origin into account.
int CMainsDataView::TicksToPixels(std::int32_t ticks) { return m_pRuler ? m_pRuler->TickToPixel(ticks) : 0; }

void CMainsDataView::PixelsToTicks(std::int32_t* ticks, int pixels) {
    if (ticks)
        *ticks = m_pRuler ? m_pRuler->PixelToTick(pixels) : 0;
}

// The stream is used without a test, so callers have to pass one that exists; GetEnvelopeRect
// checks it beforehand.
std::int64_t CMainsDataView::GetDisplayEnd(CStream* stream) {
    CXTime end(stream->GetConverter(), std::int32_t{0});
    stream->GetEndTime(&end);
    end.MakeTicks();
    CXTime start = stream->GetAbsOffset();
    start.MakeTicks();
    const std::int64_t s = start.GetTicks64();
    std::int64_t e = end.GetTicks64();
    // Half a tick is added before the division, so the length is rounded to the nearest whole
    // tick: 2.5 ticks count as 3.
    const std::int64_t length = m_pRuler ? (e - s + kTick / 2) / kTick : 0;
    if (m_useMinWidth && length + 1 < m_minWidth)
        e = m_pRuler ? s + std::int64_t{m_minWidth} * kTick : s;
    return e;
}

// Takes the horizontal extent from the times of the stream and the vertical one from the row of
// its bus. A null stream gives an empty rectangle.
RECT CMainsDataView::GetEnvelopeRect(CStream* stream) {
    RECT r{0, 0, 0, 0};
    if (!stream)
        return r;
    CXTime startTime = stream->GetAbsOffset();
    startTime.MakeTicks();
    const std::int64_t start = startTime.GetTicks64();
    const std::int64_t end = GetDisplayEnd(stream);
    const std::int64_t visibleEnd = m_tOrigin + ClientTimeWidth();
    const int left = X16(start - m_tOrigin);
    // An envelope that starts left of the view is cut at the window edge.
    r.left = left < 1 ? 0 : left;
    // An end outside the view is put two pixels past the client area, so the right edge stays out
    // of sight. Otherwise one pixel is added, because the right side of a RECT is exclusive.
    r.right = end > visibleEnd ? ClientWidth() + 2 : X16(end - m_tOrigin) + 1;
    // This preset stays in place if the stream has no bus, since StreamBusId writes its output
    // only on success.
    std::int32_t bus = static_cast<std::int32_t>(0x80000000u);
    StreamBusId(stream, &bus);
    const RECT row = GetRowRect(BusIdToRow(bus), -1);
    r.top = row.top;
    r.bottom = row.bottom;
    return r;
}

// The result points to a member that the next call overwrites, so callers must copy it if they
// need two at once.
const RECT* CMainsDataView::GetStreamRect(CStream* stream) {
    m_laneRect = GetEnvelopeRect(stream);
    m_laneRect.top += kLaneInset;
    m_laneRect.bottom -= kLaneInset;
    return &m_laneRect;
}

// ------------------------------------------------------------------------------- invalidation

void CMainsDataView::InvalidateRowTimes(int row, std::int32_t startTicks, std::int32_t endTicks, const RECT* spare,
                                        const RECT* margins) {
    if (!m_hWnd)
        return;
    RECT r = GetRowRect(row, -1);
    // Ticks are widened to 64 bits before the multiplication: 40000 ticks times 65536 is
    // 2621440000, which does not fit into 32 signed bits. The span is then cut to the visible
    // time.
    const std::int64_t t0 = std::max<std::int64_t>(std::int64_t{startTicks} * kTick, m_tOrigin);
    const std::int64_t t1 = std::min<std::int64_t>(std::int64_t{endTicks} * kTick, m_tOrigin + ClientTimeWidth());
    // Two pixels more on both sides cover what is drawn slightly beyond the exact times.
    r.left = X16(t0 - m_tOrigin) - 2;
    r.right = X16(t1 - m_tOrigin) + 2;
    if (margins) {
        r.left -= margins->left;
        r.top -= margins->top;
        r.right += margins->right;
        r.bottom += margins->bottom;
    }
    ::InvalidateRect(m_hWnd, &r, FALSE);
    // Has to follow the invalidation, as it takes the spared part out of the update region again.
    if (spare)
        ::ValidateRect(m_hWnd, spare);
}

void CMainsDataView::InvalidateRow(int row, const RECT* spare) {
    if (!m_hWnd)
        return;
    const RECT r = GetRowRect(row, -1);
    ::InvalidateRect(m_hWnd, &r, FALSE);
    if (spare)
        ::ValidateRect(m_hWnd, spare);
}

// Selected tracks need no repaint of their own; the work is done in the overload for streams.
int CMainsDataView::Visit(CSelection*, CTrack*) { return 0; }

// Called for the streams that InvalidateSelectedEnvelopes walks through. Streams on other tracks
// are ignored, and the result is 0 in each case.
int CMainsDataView::Visit(CSelection*, CStream* stream) {
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr;
    if (track && track == BusTrack() && m_hWnd) {
        const RECT r = GetEnvelopeRect(stream);
        ::InvalidateRect(m_hWnd, &r, TRUE);
    }
    return 0;
}

IToolViewFrame* CMainsDataView::GetFrame() { return m_frame; }

// ------------------------------------------------------------------------------- caches

CShapeCache* CMainsDataView::GetShapeCache(int row, CStream* stream) {
    // The caches are filed under bus ids, not rows, so the row has to be translated first.
    auto it = m_caches.find(RowToBusId(row));
    if (it == m_caches.end())
        return nullptr;
    for (CShapeCache* cache : it->second)
        if (cache->stream == stream)
            return cache;
    return nullptr;
}

// Hands out a pointer to the list inside the map. It must not be kept beyond DropBusShapes for
// that bus, which removes the list.
BOOL CMainsDataView::GetRowItem(int row, std::vector<CShapeCache*>** item, RECT* rect) {
    auto it = m_caches.find(RowToBusId(row));
    if (it == m_caches.end())
        return FALSE;
    if (item)
        *item = &it->second;
    if (rect)
        *rect = GetRowRect(row, -1);
    return TRUE;
}

// Searches the lists of all buses, for callers that know the stream but not its row.
CShapeCache* CMainsDataView::FindCacheOfStream(CStream* stream) {
    for (auto it = m_caches.rbegin(); it != m_caches.rend(); ++it)
        for (CShapeCache* cache : it->second)
            if (cache->stream == stream)
                return cache;
    return nullptr;
}

// Empties the caches from the given row downwards but leaves the objects in their lists, so
// pointers to them stay valid. A negative first row counts as 0.
void CMainsDataView::RefreshShapes(int firstRow) {
    const int rows = Manager() ? Manager()->GetRowCount(kBusRowKind) : 0;
    for (int row = std::max(firstRow, 0); row < rows; ++row) {
        auto it = m_caches.find(RowToBusId(row));
        if (it == m_caches.end())
            continue;
        for (CShapeCache* cache : it->second)
            cache->SaveSelectionAndEmpty();
    }
}

void CMainsDataView::DropStreamShapes(CStream* stream) {
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr;
    if (!track || track != BusTrack())
        return;
    // Every list is searched: the stream's connection may be gone already, and with it the bus
    // the cache is filed under.
    for (auto& [bus, list] : m_caches) {
        auto found = std::find_if(list.begin(), list.end(), [stream](CShapeCache* c) { return c->stream == stream; });
        if (found == list.end())
            continue;
        // The lane is invalidated while the bus of the list is still at hand.
        if (m_hWnd) {
            RECT r = GetRowRect(BusIdToRow(bus), -1);
            ::InvalidateRect(m_hWnd, &r, TRUE);
        }
        delete *found;
        // Leaving right after this keeps the loop from using the changed list; one cache is
        // dropped for a stream.
        list.erase(found);
        return;
    }
}

// Deletes the caches before their list goes, because the list does not own them. Nothing is
// repainted here.
void CMainsDataView::DropBusShapes(std::int32_t busId) {
    auto it = m_caches.find(busId);
    if (it == m_caches.end())
        return;
    for (CShapeCache* cache : it->second)
        delete cache;
    m_caches.erase(it);
}

// The selection of the document and the flags of the nodes are separate, so both have to be
// cleared to stay in step.
void CMainsDataView::DeselectEnvelopePoints() {
    if (CQuorvaneDoc* doc = Doc())
        if (CSelection* selection = doc->GetSelection())
            selection->SelectNone();
    for (auto& [bus, list] : m_caches)
        for (CShapeCache* cache : list)
            cache->ClearNodeSelection();
}

void CMainsDataView::SetStreamNodesSelected(CStream* stream, BOOL selected) {
    if (CShapeCache* cache = FindCacheOfStream(stream))
        for (CShapeCacheItem& node : cache->EditNodes())
            node.selected = selected ? 1 : 0;
}

// Sets the flags of the drawn nodes from the document's selection, for envelopes that are shown;
// the flags of hidden ones stay as they are. Without a selection of the right kind the nodes are
// deselected.
void CMainsDataView::SyncNodeSelection() {
    CQuorvaneDoc* doc = Doc();
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    for (auto& [bus, list] : m_caches) {
        for (CShapeCache* cache : list) {
            CStream* stream = cache->stream;
            if (!stream || !stream->GetEnvelopeShown())
                continue;
            // The stream itself has to be selected before its nodes are looked at; the tests below
            // use the selection only if this holds.
            const bool held = selection && selection->IsStreamSelected(stream);
            const std::int64_t from = selection ? selection->GetFrom().GetTicks64() : 0;
            const std::int64_t thru = selection ? selection->GetThru().GetTicks64() : 0;
            // Starts far from real ids, so that no node appears to follow a selected event before
            // one has been found.
            std::int32_t previous = -9999;
            for (CShapeCacheItem& node : cache->EditNodes()) {
                if (!held) {
                    node.selected = 0;
                    continue;
                }
                CXTime at = node.time.Get(CachedTime::kTicks);
                const std::int64_t t = at.GetTicks64();
                // Both ends of the range belong to it.
                const bool inTime = t >= from && t <= thru;
                if (node.subId >= 0 && selection->IsEventSelectedIgnoringRange(stream, node.subId)) {
                    node.selected = inTime ? 1 : 0;
                    // Remembered even if the node lies outside the range, because the node that
                    // follows is tested against the range on its own.
                    previous = node.subId;
                } else {
                    // A node with id 4 goes along with the selected event just before it. After
                    // event 7, such a node with sub-id 8 is selected too, provided that it lies
                    // inside the range.
                    node.selected = node.id == 4 && node.subId == previous + 1 && inTime ? 1 : 0;
                }
            }
        }
    }
}

void CMainsDataView::InvalidateSelectedEnvelopes() {
    CQuorvaneDoc* doc = Doc();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    // The walk calls back into Visit, which invalidates the envelopes one by one.
    if (selection && selection->IsTrackSelected(kBusTrackId))
        selection->ForEachSelectedStream(this, 0, 0);
}

// ------------------------------------------------------------------------------- notifications

void CMainsDataView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
    // Any change of the project may change what an envelope's kept layer shows.
    for (auto& [cache, index] : m_laneIndex)
        if (index.kept)
            index.kept->Clear();
    auto invalidate = [this] {
        if (m_hWnd)
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
    };
    auto refreshColours = [this] {
        for (auto& [bus, list] : m_caches)
            for (CShapeCache* cache : list) {
                if (!cache->stream)
                    continue;
                platform::com::ComPtr<IParamConnectionEnvelope> envelope;
                envelope.Attach(cache->stream->GetEnvelopeConnection());
                ConnectionAttributesEx entry;
                if (envelope && FAILED(entry.FromConnection(envelope.Get())))
                    if (IBusEnvelopeMenus* menus = BusMenus())
                        cache->stream->SetDataAttribute(static_cast<std::int32_t>(menus->GetEnvelopeColour(cache->stream)));
            }
    };
    switch (hint) {
        // These changes need no repaint here, though the kept layers have already been cleared
        // above.
        case 1: case 4: case 6: case 10: case 11: case 18: case 25: case 29: case 30: case 31: case 36: case 38:
        case 39: case 40:
            return;
        // The tool hears of the change before the caches are emptied.
        case 9: case 21: case 32:
            if (m_tool)
                m_tool->OnViewUpdate(this, hint, object);
            RefreshShapes(0);
            refreshColours();
            invalidate();
            return;
        case 26:
            refreshColours();
            invalidate();
            return;
        // The selection has changed: the shapes remain valid, so just the node flags are brought
        // up to date.
        case 13:
            SyncNodeSelection();
            invalidate();
            return;
        // For this hint the object carries a time, not a pointer. The line moves first, then a
        // running recording lets its pictures grow.
        case 14:
            MoveNowLine(reinterpret_cast<LPARAM>(object));
            if (IsRecordingAutomation())
                UpdateRecordingPreviews();
            return;
        // Here the object carries a track id. Besides the bus track's own id, -1 is accepted;
        // other tracks do not concern the lanes.
        case 15: {
            const auto id = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
            if (id != kBusTrackId && id != -1)
                return;
            // While a tool is moving something the caches are kept, so the nodes it works on do
            // not disappear under it.
            if (m_toolMoveDepth.load() == 0)
                RefreshShapes(0);
            SyncNodeSelection();
            invalidate();
            return;
        }
        // The object is a stream in this case, and a bus id in the next one.
        case 17:
            DropStreamShapes(reinterpret_cast<CStream*>(object));
            return;
        case 19:
            DropBusShapes(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object)));
            return;
        case 22: case 24:
            if (m_tool)
                m_tool->OnViewUpdate(this, hint, object);
            return;
        // A hint without its own case repaints the whole view, so a new kind of change shows up
        // without being listed.
        default:
            (void)sender;
            invalidate();
            return;
    }
}

// ------------------------------------------------------------------------------- menus and commands

void CMainsDataView::OnContextMenu(POINT screen) {
    // A captured mouse means that a drag is under way, and a menu would break into it.
    if (::GetCapture())
        return;
    CTVStateManager* manager = Manager();
    POINT client = screen;
    ::ScreenToClient(m_hWnd, &client);
    const int row = RowFromY(client.y);
    if (!manager || row >= manager->GetRowCount(kBusRowKind))
        return;
    CMenu menu;
    // Attach also covers a failed load, as it does not accept an empty handle.
    if (!menu.Attach(::LoadMenuW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kContextMenu)))))
        return;
    HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 0);
    CMenu envelopes;
    envelopes.CreatePopupMenu();
    // The row, track and bus are stored because the chosen command reads the row and the track
    // again in OnEnvelopeMenuCommand.
    m_contextRow = row;
    m_contextTrack = BusTrack();
    m_contextBus = RowToBusId(row);
    IBusEnvelopeMenus* menus = BusMenus();
    if (popup && menus && m_contextTrack) {
        // The entries are numbered from the first envelope id, which lets the choice be told apart
        // from ordinary commands below.
        menus->BuildBusEnvelopeMenu(m_contextTrack, m_contextBus, envelopes.GetSafeHmenu(), kFirstEnvelopeId);
        CString text;
        GetMenuItemString(popup, kEnvelopeItem, &text, MF_BYCOMMAND);
        ::ModifyMenuW(popup, kEnvelopeItem, MF_BYCOMMAND | MF_POPUP | MF_STRING,
                      reinterpret_cast<UINT_PTR>(envelopes.Detach()), text.GetString());
    }
    if (popup) {
        CWnd* main = AfxGetMainWnd();
        HWND owner = main && main->m_hWnd ? main->m_hWnd : m_hWnd;
        // With TPM_RETURNCMD the choice comes back as the result and no command message is sent. 0
        // means that the menu was closed without a choice.
        const UINT chosen = static_cast<UINT>(
            ::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, owner, nullptr));
        // The bus menus are detached before the menus are destroyed, on this path as well as on
        // the one without a popup.
        if (menus)
            menus->DetachBusMenus();
        if (chosen != 0) {
            // An entry of the bus menu runs here; any other command takes the main window's way.
            if (chosen >= kFirstEnvelopeId && chosen <= kLastEnvelopeId)
                OnEnvelopeMenuCommand(chosen);
            else
                ::PostMessageW(owner, WM_COMMAND, chosen, 0);
        }
    } else if (menus) {
        menus->DetachBusMenus();
    }
    // If the submenu went into the popup, Detach has left this object empty, and the submenu is
    // destroyed together with its parent. Otherwise it still has to be destroyed here.
    if (envelopes.GetSafeHmenu())
        envelopes.DestroyMenu();
    menu.DestroyMenu();
}

// Carries out an entry of the bus menu. The chooser for plug-in parameters gets the first try;
// otherwise the entry names a parameter, whose envelope is created, started or switched between
// shown and hidden.
void CMainsDataView::OnEnvelopeMenuCommand(UINT id) {
    IBusEnvelopeMenus* menus = BusMenus();
    CQuorvaneDoc* doc = Doc();
    ConnectionAttributesEx entry;
    CTrack* track = m_contextTrack ? m_contextTrack : BusTrack();
    if (menus && doc && track && menus->ChooseBusPlugInParameters(id, track)) {
        if (m_contextRow >= 0)
            InvalidateRow(m_contextRow, nullptr);
        return;
    }
    // An id that the menus do not know ends here without a change.
    if (!menus || !doc || !menus->FindBusMenuEntry(id, &entry))
        return;
    CStream* stream = nullptr;
    if (track) {
        const GUID type = entry.attributes.guidParameterType;
        const std::uint32_t number = entry.attributes.dwParameterNum;
        // Looks for the envelope of this bus and parameter, and ends with the first match.
        for (std::int32_t i = 0; i < track->GetStreamCount() && !stream; ++i) {
            CStream* s = track->GetStreamAt(i);
            std::int32_t bus = -1;
            if (!StreamBusId(s, &bus) || bus != entry.attributes.nContainerNum)
                continue;
            platform::com::ComPtr<IParamConnectionEnvelope> envelope;
            envelope.Attach(s->GetEnvelopeConnection());
            GUID t = GUID_NULL;
            std::uint32_t n = 0;
            // The type has to match in each case; a number of 0xFFFFFFFF in the entry accepts
            // whatever number the envelope has.
            if (envelope && SUCCEEDED(envelope->GetParameterAttributes(&t, &n)) && t == type &&
                (number == 0xFFFFFFFFu || n == number))
                stream = s;
        }
    }
    // A missing envelope and one without events are both treated as not yet begun, and the change
    // goes into one undo step.
    if ((!stream || stream->GetEventCount() == 0) && track) {
        auto composite = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kStrCreateEnvelope));
        if (!composite)
            return;
        if (!stream) {
            if (IEnvelopeManager* manager = doc->GetEnvelopeManager())
                manager->CreateEnvelope(track, composite.get(), &entry);
        } else {
            // The stream exists but is empty, so it is shown and started instead of a second one
            // being created.
            stream->SetEnvelopeShown(1);
            menus->StartEnvelope(stream, composite.get());
        }
        // If Push accepts the step, the history owns it and the local pointer lets go. If it is
        // refused, the pointer deletes it.
        if (doc->GetUndoHistory()->Push(composite.get()))
            composite.release();
    } else if (stream) {
        // An envelope with events is just switched to the opposite of its present state, without
        // an undo step.
        menus->SetBusParameterShown(track, entry, stream->GetEnvelopeShown() ? false : true);
    }
    if (m_contextRow >= 0)
        InvalidateRow(m_contextRow, nullptr);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Shows or hides the automation streams of the bus track; streams of other classes are left alone.
void CMainsDataView::ShowAllEnvelopes(BOOL show) {
    CTrack* track = BusTrack();
    CQuorvaneDoc* doc = Doc();
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i) {
        CStream* s = track->GetStreamAt(i);
        if (!s || !s->IsStreamClass(CStream::kClassAutomation))
            continue;
        s->SetEnvelopeShown(show ? 1 : 0);
        // Hiding also takes the events out of the selection and clears the node flags, so no
        // points stay selected out of sight.
        if (!show && selection && selection->IsStreamSelected(s)) {
            selection->DeselectStreamEvents(s);
            SetStreamNodesSelected(s, FALSE);
        }
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMainsDataView::SetToolCursor(int mode) {
    if (!m_tool)
        return;
    // The mode is set even if there is no window yet; the part below just brings the visible
    // cursor up to date at once.
    m_tool->SetExclusive(mode ? TRUE : FALSE);
    if (!m_hWnd)
        return;
    POINT at{0, 0};
    RECT r{};
    ::GetCursorPos(&at);
    GetWindowRect(&r);
    // Both the point and the rectangle are in screen coordinates. The cursor is left alone if the
    // mouse is elsewhere, and the arrow is the fallback if the tool sets none.
    if (::PtInRect(&r, at) && !m_tool->ApplyCursor(this))
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
}

// Appends the streams of the row's bus to the list without emptying it first. FALSE means a
// missing list or manager or a row out of range; a bus without envelopes gives TRUE and adds
// nothing.
BOOL CMainsDataView::GetRowStreams(int row, std::vector<CStream*>* streams) {
    if (!streams || !Manager() || row < 0 || row >= Manager()->GetRowCount(kBusRowKind))
        return FALSE;
    const std::int32_t busId = RowToBusId(row);
    CTrack* track = BusTrack();
    for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i) {
        CStream* s = track->GetStreamAt(i);
        std::int32_t bus = -1;
        if (StreamBusId(s, &bus) && bus == busId)
            streams->push_back(s);
    }
    return TRUE;
}

