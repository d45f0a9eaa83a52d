#include "ui/views/track/tv_track_view_frame.h"

#include <algorithm>
#include <string_view>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/cdc.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/view_factory_registry.h"
#include "interfaces/navigator_zoom.h"
#include "model/seq/seq.h"
#include "ui/shell/automation_pass.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/main_frame_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_drop_files.h"
#include "ui/shell/fade_settings.h"
#include "ui/views/track/tv_header_view.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_states.h"
#include "ui/views/track/tv_track_view.h"

namespace {

constexpr const char16_t* kTrackViewKey = u"Track View";
// The largest pane size a stored window state may set.
constexpr int kMaxStoredPaneSize = 32767;

// The pane a class of a higher subsystem would fill while that class is not registered.
class CTVEmptyPane : public CView {
public:
    void OnDraw(CDC* dc) override {
        RECT r{};
        GetClientRect(&r);
        dc->FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
    }
};

const CRuntimeClass kTrackViewFrameClass("CTrackViewFrame", []() -> CWnd* { return new CTrackViewFrame; });
const CRuntimeClass kTVEmptyPaneClass("CTVEmptyPane", []() -> CWnd* { return new CTVEmptyPane; });

// The button ids in their order in the frame's array, with their bitmaps.
struct TVButtonSpec {
    UINT id;
    UINT bitmap;
};
constexpr TVButtonSpec kTVButtons[8] = {
    {ID_TV_TIME_ZOOM_IN, 504},   {ID_TV_TIME_ZOOM_OUT, 506},   {ID_TV_TRACKS_TALLER, 504},
    {ID_TV_TRACKS_SHORTER, 506}, {ID_TV_ALT_TOOL, 507},        {ID_TV_BUSES_TALLER, 504},
    {ID_TV_BUSES_SHORTER, 506},  {ID_TV_BUS_PANE, 807},
};
constexpr UINT kTVFaderIds[3] = {ID_TV_TRACK_FADER, ID_TV_BUS_FADER, ID_TV_TIME_FADER};

void MoveControl(CWnd* control, const RECT& r) {
    if (control && control->m_hWnd)
        ::MoveWindow(control->m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

void HideControl(CWnd* control) { MoveControl(control, RECT{0, 0, 0, 0}); }

RECT WindowRectIn(CWnd* child, CWnd* parent) {
    RECT r{};
    if (!child || !child->m_hWnd)
        return r;
    ::GetWindowRect(child->m_hWnd, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(parent->m_hWnd, &tl);
    ::ScreenToClient(parent->m_hWnd, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

CWnd* ScrollBarOf(CSplitterWnd& splitter, UINT id) {
    return splitter.m_hWnd ? splitter.GetDlgItem(static_cast<int>(id)) : nullptr;
}


// Envelope lanes: all shown, all hidden.
constexpr UINT kCmdShowAllEnvelopeLanes = 33515, kCmdHideAllEnvelopeLanes = 33516;
// The bus lanes' dynamic envelope menu.
constexpr UINT kFirstBusLaneMenuId = 54272, kLastBusLaneMenuId = 54783;

// The strip pane's commands the frame forwards: the layer flag, folder insertion, the current
// folder's properties, deleting tracks and the current track's settings.
bool TVIsStripPaneCommand(UINT id) {
    return id == CTrackView::kCmdLayerFlag || id == CTrackView::kCmdInsertFolder ||
           id == CTrackView::kCmdCurrentFolderProps || id == CTrackView::kCmdDeleteTracks ||
           id == CTrackView::kCmdTrackProperties;
}

// The clips pane's commands: the current track's volume and pan envelopes, the MIDI envelope,
// split clips and its dynamic envelope menu. Clip properties (32789) is the document's command.
bool TVIsClipsPaneCommand(UINT id) {
    return id == 33454 || id == 33455 || id == 33480 || id == 33620 || (id >= 55296 && id <= 55807);
}

}  // namespace

// ---------------------------------------------------------------- factory

const CRuntimeClass* CTrackViewFactory::GetFrameClass(const GUID*) { return &kTrackViewFrameClass; }

const CRuntimeClass* CTrackViewFactory::GetViewClass() {
    const CRuntimeClass* view = CRuntimeClass::FromName("CTrackView");
    return view ? view : &kTVEmptyPaneClass;
}

BOOL CTrackViewFactory::IsViewType(const GUID* guid) { return guid && IsTrackViewStateGuid(*guid); }

CTrackViewFactory* GetTrackViewFactory() {
    static CTrackViewFactory factory;
    return &factory;
}

BOOL RegisterTrackViewType() {
    GetTrackViewFactory()->SetDefaultHost(kMdiMainHostGuid);
    // The transport's starts and stops reach the track panes, which pass them on.
    SetTrackViewTransport(GetTrackPaneTransport());
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_TRACK), GetTrackViewFactory());
}

// ---------------------------------------------------------------- frame

CTrackViewFrame::CTrackViewFrame()
    : CChildFrame(TRUE), CAppView(nullptr), m_inner(this, this), m_manager(std::make_unique<CTVStateManager>()) {
    loadSettings();
    initFrameCommands();
}

CTrackViewFrame::~CTrackViewFrame() {
    TVUnlistStripStateFrame(this);
    if (m_ownKeys)
        DestroyAcceleratorTable(m_ownKeys);
}

BOOL CTrackViewFrame::PreTranslateMessage(MSG* pMsg) {
    // The track view's own keys first, then the project's (Undo, Redo, Copy, Paste...).
    if (TranslateOwnKeys(pMsg))
        return TRUE;
    return CChildFrame::PreTranslateMessage(pMsg);
}

void CTrackViewFrame::loadSettings() {
    CAppRegKey key(kTrackViewKey, 0, kRegRootCurrentUser, FALSE);
    m_setNowOnLeft = key.GetDWord(u"SetNowOnLeftClick", 1) ? TRUE : FALSE;
    m_setNowOnRight = key.GetDWord(u"SetNowOnRightClick", 1) ? TRUE : FALSE;
    m_verticalRules = key.GetDWord(u"VerticalRules", 0) ? TRUE : FALSE;
    m_trackSeparators = key.GetDWord(u"TrackSeparators", 1) ? TRUE : FALSE;
    m_inspectorSetting = key.GetDWord(u"TrackViewInspector", 1) ? TRUE : FALSE;
    // The program's fade curve kinds, as the main window's fade-shape commands store them under
    // the application key; a value never stored keeps the kind the program has.
    CAppRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
    TrackViewFadeSettings& fades = GetTrackViewFadeSettings();
    const auto read = [&app](const char16_t* name, std::int32_t* kind) {
        *kind = static_cast<std::int32_t>(app.GetDWord(name, static_cast<std::uint32_t>(*kind)));
    };
    read(shell::kFadeCurveA, &fades.fadeIn);
    read(shell::kFadeCurveB, &fades.fadeOut);
    read(shell::kCrossfadeCurveFirst, &fades.crossfadeIn);
    read(shell::kCrossfadeCurveSecond, &fades.crossfadeOut);
}

void CTrackViewFrame::writeSetting(const char16_t* name, BOOL value) {
    CAppRegKey key(kTrackViewKey, 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(name, value ? 1 : 0);
}

void CTrackViewFrame::SetNowOnLeftClick(BOOL on) {
    m_setNowOnLeft = on ? TRUE : FALSE;
    writeSetting(u"SetNowOnLeftClick", m_setNowOnLeft);
}
void CTrackViewFrame::SetNowOnRightClick(BOOL on) {
    m_setNowOnRight = on ? TRUE : FALSE;
    writeSetting(u"SetNowOnRightClick", m_setNowOnRight);
}
void CTrackViewFrame::SetVerticalRules(BOOL on) {
    m_verticalRules = on ? TRUE : FALSE;
    writeSetting(u"VerticalRules", m_verticalRules);
}
void CTrackViewFrame::SetTrackSeparators(BOOL on) {
    m_trackSeparators = on ? TRUE : FALSE;
    writeSetting(u"TrackSeparators", m_trackSeparators);
}
void CTrackViewFrame::SetInspectorSetting(BOOL on) {
    m_inspectorSetting = on ? TRUE : FALSE;
    writeSetting(u"TrackViewInspector", m_inspectorSetting);
}

// ---------------------------------------------------------------- panes

CWnd* CTrackViewFrame::GetInnerPane(int row, int col) const {
    if (!m_inner.m_hWnd || row >= m_inner.GetRowCount() || col >= m_inner.GetColumnCount())
        return nullptr;
    return m_inner.GetPane(row, col);
}

CView* CTrackViewFrame::GetTrackPropsHeaderView() const {
    CWnd* pane = GetInnerPane(0, 0);
    return pane && !dynamic_cast<CTVEmptyPane*>(pane) ? dynamic_cast<CView*>(pane) : nullptr;
}
ITimeRuler* CTrackViewFrame::GetTimeRuler() const { return dynamic_cast<ITimeRuler*>(GetInnerPane(0, 1)); }
CTrackView* CTrackViewFrame::GetTrackView() const { return dynamic_cast<CTrackView*>(GetInnerPane(2, 0)); }
IClipsPane* CTrackViewFrame::GetClipsView() const { return dynamic_cast<IClipsPane*>(GetInnerPane(2, 1)); }
CMainsView* CTrackViewFrame::GetMainsView() const { return dynamic_cast<CMainsView*>(GetInnerPane(3, 0)); }

CWnd* CTrackViewFrame::GetMiniClipsView() const {
    if (!m_outer.m_hWnd || !IsNavigatorShown())
        return nullptr;
    CWnd* pane = m_outer.GetPane(0, 0);
    return pane && !dynamic_cast<CTVEmptyPane*>(pane) ? pane : nullptr;
}

CView* CTrackViewFrame::GetMainView() { return dynamic_cast<CView*>(GetInnerPane(2, 0)); }

CWnd* CTrackViewFrame::GetControl(UINT id) const {
    if (id == ID_TV_TABS)
        return m_tabs.get();
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (kTVButtons[i].id == id)
            return m_buttons[i].get();
    }
    for (std::size_t i = 0; i < m_faders.size(); ++i) {
        if (kTVFaderIds[i] == id)
            return m_faders[i].get();
    }
    return nullptr;
}

CBaseDocument* CTrackViewFrame::baseDocument() const {
    CView* view = dynamic_cast<CView*>(GetInnerPane(2, 0));
    return view ? dynamic_cast<CBaseDocument*>(view->GetDocument()) : nullptr;
}

void CTrackViewFrame::FormatTitle(CString& title) {
    CView* view = dynamic_cast<CView*>(GetInnerPane(2, 0));
    CDocument* doc = view ? view->GetDocument() : nullptr;
    if (doc && doc->IsModified())
        title += u"*";
    title += u" - ";
    if (LPCWSTR text = LoadResString(kTrackViewTitleString))
        title += text;
}

// ---------------------------------------------------------------- creation

BOOL CTrackViewFrame::createPane(int row, int col, const char* className, SIZE size, CCreateContext* context) {
    const CRuntimeClass* cls = CRuntimeClass::FromName(className);
    if (!cls)
        cls = &kTVEmptyPaneClass;
    return m_inner.CreateView(row, col, cls, size, context);
}

BOOL CTrackViewFrame::OnCreateClient(CREATESTRUCTW*, CCreateContext* context) {
    const DisplayFonts& fonts = GetDisplayFonts();
    m_lineHeight = std::max(fonts.lineHeight, 8);
    m_charWidth = std::max(fonts.avgCharWidth, 1);
    const int L = m_lineHeight, W = m_charWidth;

    CCreateContext own{};
    if (!context)
        context = &own;
    if (!m_outer.CreateStatic(this, 2, 1, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
        return FALSE;
    const CRuntimeClass* nav = CRuntimeClass::FromName("CMiniClipsView");
    if (!m_outer.CreateView(0, 0, nav ? nav : &kTVEmptyPaneClass, SIZE{200, 40}, context))
        return FALSE;
    if (!m_inner.CreateStatic(&m_outer, 4, 2, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                              CSplitterWnd::IdFromRowCol(1, 0)))
        return FALSE;

    // The strip pane: the template's view class, else the registered one, else an empty pane.
    const CRuntimeClass* strips = context->m_pNewViewClass;
    if (!strips || std::string_view(strips->m_lpszClassName) != "CTrackView")
        strips = CRuntimeClass::FromName("CTrackView");
    if (!createPane(0, 0, "CTrackPropsHeaderView", SIZE{0, 2 * L}, context) ||
        !createPane(0, 1, "CXTimeRulerView", SIZE{0, 2 * L}, context) ||
        !createPane(1, 0, "CTVVideoView", SIZE{0, 36}, context) ||
        !createPane(1, 1, "CTVVideoClipsView", SIZE{0, 36}, context) ||
        !m_inner.CreateView(2, 0, strips ? strips : &kTVEmptyPaneClass, SIZE{0, 18}, context) ||
        !createPane(2, 1, "CClipsView", SIZE{0, 18}, context) ||
        !createPane(3, 0, "CMainsView", SIZE{0, 18}, context) || !createPane(3, 1, "CMainsDataView", SIZE{0, 18}, context))
        return FALSE;

    m_inner.SetRowInfo(0, 2 * L, 2 * L);
    m_inner.SetRowInfo(1, 0, 18);
    // Until a window state is loaded the rows take the state record's defaults (tracks 1000,
    // buses 0): ideal heights of 1000 and 500 lines would give the bus row, which receives space
    // before the track row, the whole window and leave a new project without track rows.
    const TVWindowStateRecord defaults;
    m_inner.SetRowInfo(2, defaults.trackRowHeight, 18);
    m_inner.SetRowInfo(3, defaults.busRowHeight, 18);
    m_outer.HideRow(0);

    // Wiring: both strip panes share the state manager, which follows the document.
    CBaseDocument* doc = baseDocument();
    m_manager->SetDocument(doc ? dynamic_cast<IProjectDocument*>(doc) : nullptr);
    // The commands below the views show and hide this frame's strips through the manager.
    TVListStripStateFrame(this);
    if (auto* pane = dynamic_cast<CTVBaseView*>(GetInnerPane(2, 0)))
        pane->SetStateManager(m_manager.get());
    if (CMainsView* buses = GetMainsView())
        buses->SetStateManager(m_manager.get());
    m_inner.SetStateManager(m_manager.get());
    m_inner.AttachScale();
    if (auto* header = dynamic_cast<CTrackPropsHeaderView*>(GetInnerPane(0, 0)))
        header->SetFrame(this);
    // A window opened while an automation pass records its project draws the pass as the
    // others do; the pass tells the frames when it ends.
    if (auto* project = doc ? dynamic_cast<IProjectDocument*>(doc) : nullptr)
        SetRecordingState(shell::GetAutomationRecordPassOf(project->GetSeq()));

    if (!createControls())
        return FALSE;
    m_inner.SetColumnInfo(0, 40 * W, 2 * W);
    m_stripWidth = 40 * W;
    for (UINT bar : {CSplitterWnd::kFirstVScroll + 0u, CSplitterWnd::kFirstVScroll + 1u})
        m_inner.HideScrollBar(ScrollBarOf(m_inner, bar), static_cast<int>(bar - CSplitterWnd::kFirstVScroll), TRUE);
    m_inner.HideScrollBar(ScrollBarOf(m_inner, CSplitterWnd::kFirstHScroll), 0, FALSE);
    m_inner.EnableSizeBox(TRUE);
    m_inner.SetPaneBorderless(0, 0);
    m_inner.SetPaneBorderless(1, 0);
    m_inner.SetRowOrder({0, 3, 1, 2});
    m_inner.RecalcLayout();
    if (m_faders[0])
        m_faders[0]->SetPos(static_cast<float>(m_trackRowZoom), FALSE);
    if (m_faders[2])
        m_faders[2]->SetPos(GetTimeRuler() ? GetTimeRuler()->GetZoom() : 10.0f, TRUE);
    // The window's own keys; the project keys it was loaded with stay behind them.
    if (!m_ownKeys)
        m_ownKeys = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kTrackViewAccelerators));
    // Files dragged from the desktop are dropped on the clips pane.
    if (auto* clips = dynamic_cast<CWnd*>(GetClipsView()); clips && clips->m_hWnd) {
        m_dropTarget = std::make_unique<CTrackViewDropTarget>(this);
        if (!m_dropTarget->Register(clips))
            m_dropTarget.reset();
    }
    // The console inspector (a higher subsystem's frame, made by class name) is a child frame at
    // the left edge; it takes its band in the frame's layout while shown and sees the document
    // through the creation context.
    if (const CRuntimeClass* cls = CRuntimeClass::FromName("CMixerViewInspectorFrame")) {
        CWnd* made = cls->CreateObject();
        if (auto* inspector = dynamic_cast<CFrameWnd*>(made)) {
            // A frame that cannot be made has deleted itself.
            if (inspector->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_CLIPCHILDREN, RECT{0, 0, 0, 0}, this, 0, context)) {
                m_inspector = inspector;
                inspector->SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
            }
        } else {
            delete made;
        }
    }
    // The remembered active pane, the track strips, is the frame's active view.
    if (auto* strips = dynamic_cast<CView*>(GetInnerPane(m_activeRow, m_activeCol)))
        SetActiveView(strips, FALSE);
    return TRUE;
}

BOOL CTrackViewFrame::createControls() {
    m_tooltip = std::make_unique<COurToolTipCtrl>();
    if (!m_tooltip->Create(this, 0x01))  // always tip
        return FALSE;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        auto button = std::make_unique<CChkBit>(0, FALSE);
        if (button->Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, &m_inner, kTVButtons[i].id,
                           kTVButtons[i].bitmap)) {
            if (kTVButtons[i].id == ID_TV_BUS_PANE)
                button->SetCheckedBitmap(806);
            // The splitter is the buttons' parent; their clicks are the frame's commands.
            button->SetOwner(this);
            // The command's tip with the keys bound to it, else the tip alone.
            std::u16string tip;
            if (shell::GetToolTipWithKeys(tip, kTVButtons[i].id) && !tip.empty())
                m_tooltip->AddWindowTool(button.get(), tip.c_str());
            else
                m_tooltip->AddToolFromString(button.get(), kTVButtons[i].id);
            m_buttons[i] = std::move(button);
        }
    }
    auto tabs = std::make_unique<CCJFlatTabCtrl>();
    if (tabs->Create(WS_CHILD | WS_VISIBLE | 0x2, RECT{0, 0, 0, 0}, &m_inner, ID_TV_TABS)) {
        for (int i = 0; i < kTabCount; ++i)
            tabs->InsertItem(i, LoadResString(kFirstTabString + static_cast<UINT>(i)));
        tabs->SetOwner(this);
        tabs->SetCurSel(m_tab);
        m_tabs = std::move(tabs);
    }
    const COLORREF face = GetSysColor(COLOR_3DFACE), shadow = GetSysColor(COLOR_3DSHADOW);
    struct FaderSpec {
        float minimum, maximum, value;
        int mode;
    };
    const FaderSpec specs[3] = {{3.0f, 96.0f, 17.0f, 0}, {3.0f, 96.0f, 17.0f, 0}, {0.25f, 3200000.0f, 10.0f, 1}};
    for (std::size_t i = 0; i < m_faders.size(); ++i) {
        const FaderSpec& s = specs[i];
        auto fader = std::make_unique<CZoomFader>(s.minimum, s.maximum, s.minimum, s.maximum, s.value, s.value,
                                                  s.mode == 1, s.mode == 1 ? CZoomFader::kHorizontal
                                                                           : CZoomFader::kVertical,
                                                  u"Zoom", u"", TRUE, 128, shadow, FALSE, FALSE, FALSE, FALSE,
                                                  1.0f, 4, FALSE, RGB(0, 0, 0), FALSE, face);
        if (fader->Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 0, 0}, &m_inner, kTVFaderIds[i])) {
            fader->SetOwner(this);
            m_tooltip->AddToolFromString(fader.get(), kTVFaderIds[i]);
            m_faders[i] = std::move(fader);
        }
    }
    return TRUE;
}

// ---------------------------------------------------------------- layout hook

int CTrackViewFrame::GetHScrollHeight() { return GetSystemMetrics(SM_CYHSCROLL); }
int CTrackViewFrame::GetVScrollWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

void CTrackViewFrame::OnRecalcLayout(CSplitterWndEx*) { placeControls(); }

void CTrackViewFrame::placeControls() {
    if (!m_inner.m_hWnd)
        return;
    const int w = GetVScrollWidth(), h = GetHScrollHeight();
    // The bar of a row or column left without size is hidden where it was last placed: its
    // rectangle is stale, and its controls go with it.
    const auto rowShown = [this](int row) { return row < m_inner.GetRowCount() && m_inner.RowInfo(row).nCurSize > 0; };
    const auto columnShown = [this](int col) {
        return col < m_inner.GetColumnCount() && m_inner.ColumnInfo(col).nCurSize > 0;
    };
    // Row 2's bar: toggle 33119, 32943, the fader and 32942 from the bottom up.
    if (CWnd* bar = ScrollBarOf(m_inner, CSplitterWnd::kFirstVScroll + 2)) {
        RECT r = WindowRectIn(bar, &m_inner);
        CWnd* ctl[4] = {GetControl(ID_TV_ALT_TOOL), GetControl(ID_TV_TRACKS_SHORTER), GetControl(ID_TV_TRACK_FADER),
                        GetControl(ID_TV_TRACKS_TALLER)};
        if (!rowShown(2) || r.bottom - r.top < 3 * w + 8) {
            for (CWnd* c : ctl)
                HideControl(c);
        } else {
            r.bottom -= 3 * w + 8;
            MoveControl(bar, r);
            int y = r.bottom;
            const int heights[4] = {w, w, 8, w};
            for (int i = 0; i < 4; ++i) {
                MoveControl(ctl[i], RECT{r.left, y, r.right, y + heights[i]});
                y += heights[i];
            }
        }
    }
    // Row 3's bar: 33551, the fader, 33550.
    if (CWnd* bar = ScrollBarOf(m_inner, CSplitterWnd::kFirstVScroll + 3)) {
        RECT r = WindowRectIn(bar, &m_inner);
        CWnd* ctl[3] = {GetControl(ID_TV_BUSES_SHORTER), GetControl(ID_TV_BUS_FADER), GetControl(ID_TV_BUSES_TALLER)};
        if (!rowShown(3) || r.bottom - r.top < 2 * w + 8) {
            for (CWnd* c : ctl)
                HideControl(c);
        } else {
            r.bottom -= 2 * w + 8;
            MoveControl(bar, r);
            int y = r.bottom;
            const int heights[3] = {w, 8, w};
            for (int i = 0; i < 3; ++i) {
                MoveControl(ctl[i], RECT{r.left, y, r.right, y + heights[i]});
                y += heights[i];
            }
        }
    }
    // Column 0's hidden bar: the bus-pane toggle at its right end, the tabs from 3 pixels left of
    // it up to the toggle, and the hidden bar itself after the tabs.
    if (CWnd* bar = ScrollBarOf(m_inner, CSplitterWnd::kFirstHScroll)) {
        const RECT r = WindowRectIn(bar, &m_inner);
        MoveControl(GetControl(ID_TV_BUS_PANE), RECT{r.right - h, r.top, r.right, r.top + h});
        MoveControl(m_tabs.get(), RECT{r.left - 3, r.top, r.right - h, r.top + h});
        const int tabsEnd = std::min<int>(r.left + (m_tabs ? m_tabs->GetTotalTabWidth() : 0), r.right);
        MoveControl(bar, RECT{tabsEnd, r.top, r.right, r.bottom});
    }
    // Column 1's bar: 32941, the fader, 32940 at its right end.
    if (CWnd* bar = ScrollBarOf(m_inner, CSplitterWnd::kFirstHScroll + 1)) {
        RECT r = WindowRectIn(bar, &m_inner);
        CWnd* ctl[3] = {GetControl(ID_TV_TIME_ZOOM_OUT), GetControl(ID_TV_TIME_FADER), GetControl(ID_TV_TIME_ZOOM_IN)};
        if (!columnShown(1) || r.right - r.left < 2 * h + 8) {
            for (CWnd* c : ctl)
                HideControl(c);
        } else {
            r.right -= 2 * h + 8;
            MoveControl(bar, r);
            int x = r.right;
            const int widths[3] = {h, 8, h};
            for (int i = 0; i < 3; ++i) {
                MoveControl(ctl[i], RECT{x, r.top, x + widths[i], r.bottom});
                x += widths[i];
            }
        }
        for (CWnd* c : ctl) {
            if (c && c->m_hWnd)
                ::InvalidateRect(c->m_hWnd, nullptr, TRUE);
        }
    }
}

void CTrackViewFrame::OnSplitterDblClk(int hitTest) {
    if (hitTest == CSplitterWnd::hSplitterBar1) {  // the bar after column 0
        int cur = 0, min = 0;
        m_inner.GetColumnInfo(0, cur, min);
        if (cur == kWideStripColumn) {
            m_inner.SetColumnInfo(0, m_stripWidth, min);
        } else {
            m_stripWidth = cur;
            m_inner.SetColumnInfo(0, kWideStripColumn, min);
        }
        m_inner.RecalcLayout();
    } else if (hitTest == CSplitterWnd::vSplitterBar1 + 2) {  // the bar after row 2
        ToggleBusPane();
    }
}

// ---------------------------------------------------------------- rows and panes

void CTrackViewFrame::SetRowScale(int row, double scale) {
    TVSetRowScale(m_manager.get(), row, scale);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    m_inner.InvalidateScaleRow(row);
}

void CTrackViewFrame::ScaleRow(int row, double factor) {
    SetRowScale(row, GetRowScale(row) * factor);
    if (IClipsPane* clips = GetClipsView())
        clips->InvalidateRow(row);
}

void CTrackViewFrame::ScaleAllRows(double factor) {
    TVScaleAllRows(m_manager.get(), factor);
    m_inner.InvalidateScaleRow(-1);
}

void CTrackViewFrame::FitRows(BOOL tracks, BOOL buses) {
    auto clientHeight = [](CWnd* pane) {
        RECT r{};
        if (pane && pane->m_hWnd)
            ::GetClientRect(pane->m_hWnd, &r);
        return static_cast<int>(r.bottom - r.top);
    };
    if (tracks) {
        if (!TVFitRows(m_manager.get(), CTVStateManager::kTrackRows, clientHeight(GetInnerPane(2, 0))))
            return;
        if (auto* pane = dynamic_cast<CTVBaseView*>(GetInnerPane(2, 0)))
            pane->RelayoutAllStrips();
    }
    if (buses) {
        if (!TVFitRows(m_manager.get(), CTVStateManager::kBusRows, clientHeight(GetInnerPane(3, 0))))
            return;
        if (CMainsView* pane = GetMainsView())
            pane->RelayoutAllStrips();
    }
}

void CTrackViewFrame::FitRowRange(int first, int last) {
    RECT r{};
    if (CWnd* pane = GetInnerPane(2, 0))
        ::GetClientRect(pane->m_hWnd, &r);
    if (TVFitRowRange(m_manager.get(), first, last, r.bottom - r.top)) {
        if (auto* pane = dynamic_cast<CTVBaseView*>(GetInnerPane(2, 0)))
            pane->RelayoutAllStrips();
    }
}

void CTrackViewFrame::GetStripRowHeights(TVPaneRowHeights* ideal, TVPaneRowHeights* minimum) const {
    int cur = 0, min = 0;
    m_inner.GetRowInfo(2, cur, min);
    ideal->track = m_inner.RowInfo(2).nIdealSize;
    minimum->track = min;
    m_inner.GetRowInfo(3, cur, min);
    ideal->bus = m_inner.RowInfo(3).nIdealSize;
    minimum->bus = min;
}

void CTrackViewFrame::SetStripRowHeights(const TVPaneRowHeights& ideal, const TVPaneRowHeights& minimum) {
    m_inner.SetRowInfo(2, ideal.track, minimum.track);
    m_inner.SetRowInfo(3, ideal.bus, minimum.bus);
}

BOOL CTrackViewFrame::IsBusPaneShown() const { return m_inner.m_hWnd && m_inner.RowInfo(3).nCurSize > 0; }

void CTrackViewFrame::ToggleBusPane() {
    if (!m_inner.m_hWnd)
        return;
    TVPaneRowHeights ideal{m_inner.RowInfo(2).nCurSize, m_inner.RowInfo(3).nCurSize}, minimum{};
    int cur = 0;
    m_inner.GetRowInfo(2, cur, minimum.track);
    m_inner.GetRowInfo(3, cur, minimum.bus);
    const BOOL shown = TVToggleBusPane(&ideal, &m_busHeight, TVVisibleRowsHeight(m_manager.get(), 1));
    SetStripRowHeights(ideal, minimum);
    m_inner.RecalcLayout();
    if (!shown)
        ActivateStripPane(2);
    if (CWnd* toggle = GetControl(ID_TV_BUS_PANE)) {
        if (auto* chk = dynamic_cast<CChkBit*>(toggle))
            chk->SetCheck(shown ? 1 : 0);
    }
}

void CTrackViewFrame::SetVideoRowHeight(int height) {
    if (m_videoShown && m_inner.m_hWnd) {
        int cur = 0, min = 0;
        m_inner.GetRowInfo(1, cur, min);
        m_inner.SetRowInfo(1, height, min);
    } else {
        m_videoHeight = height;
    }
}

void CTrackViewFrame::ShowVideoRow(BOOL show, BOOL noLayout) {
    show = show ? TRUE : FALSE;
    if (show != m_videoShown && m_inner.m_hWnd) {
        int cur = 0, min = 0;
        m_inner.GetRowInfo(1, cur, min);
        if (show) {
            if (!noLayout) {
                m_inner.SetRowInfo(1, m_videoHeight, min);
                m_inner.RecalcLayout();
            }
        } else if (!noLayout) {
            m_videoHeight = cur;
            m_inner.SetRowInfo(1, 0, min);
            m_inner.RecalcLayout();
        }
        m_videoShown = show;
    }
    m_inner.SetVideoRowFlag(m_videoShown ? 1 : 0);
}

BOOL CTrackViewFrame::IsNavigatorShown() const { return m_outer.m_hWnd && m_outer.GetHiddenRow() != 0; }

void CTrackViewFrame::ShowNavigator(BOOL show) {
    if (!m_outer.m_hWnd || !m_inner.m_hWnd)
        return;
    TVPaneRowHeights ideal{}, minimum{};
    GetStripRowHeights(&ideal, &minimum);
    if (show && !IsNavigatorShown()) {
        m_outer.ShowHiddenRow();
        ideal.track -= m_outer.RowInfo(0).nIdealSize + m_outer.m_cySplitterGap;
    } else if (!show && IsNavigatorShown()) {
        const int height = m_outer.RowInfo(0).nCurSize;
        m_outer.HideRow(0);
        ideal.track += height + m_outer.m_cySplitterGap;
    } else {
        return;
    }
    ideal.track = std::max(ideal.track, 0);
    SetStripRowHeights(ideal, minimum);
    m_outer.RecalcLayout();
}

void CTrackViewFrame::SetNavigatorHeight(int height) {
    if (!m_outer.m_hWnd)
        return;
    if (IsNavigatorShown()) {
        int cur = 0, min = 0;
        m_outer.GetRowInfo(0, cur, min);
        m_outer.SetRowInfo(0, height, min);
    } else {
        m_outer.SetHiddenRowSize(height);
    }
}

void CTrackViewFrame::ShowInspector(BOOL show) {
    // Only with an inspector frame (the console's, when that library is linked).
    if (!m_inspector)
        return;
    SetInspectorSetting(show);
    m_inspector->ShowWindow(show ? SW_SHOW : SW_HIDE);
    RecalcLayout();
}

void CTrackViewFrame::SelectTab(int index) {
    m_tab = index;
    if (m_tabs) {
        m_tabs->SetCurSel(index);
        if (m_tabs->m_hWnd)
            ::UpdateWindow(m_tabs->m_hWnd);
    }
}

BOOL CTrackViewFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == ID_TV_TABS && header->code == CCJFlatTabCtrl::kSelChange && m_tabs) {
        m_tab = m_tabs->GetCurSel();
        for (CWnd* pane : {GetInnerPane(2, 0), GetInnerPane(3, 0)}) {
            if (auto* strips = dynamic_cast<CTVBaseView*>(pane))
                strips->RelayoutAllStrips();
        }
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    return CChildFrame::OnNotify(wParam, lParam, pResult);
}

void CTrackViewFrame::ActivateStripPane(int row) {
    if (row != 1 && row != 2 && row != 3)
        return;
    if (row == 3 && !IsBusPaneShown())
        ToggleBusPane();
    m_activeRow = row;
    m_activeCol = 0;
    if (auto* view = dynamic_cast<CView*>(GetInnerPane(row, 0)); view && GetActiveView() != view)
        SetActiveView(view, FALSE);
}

void CTrackViewFrame::HideUnselectedTracks() {
    if (FAILED(TVHideUnselectedTracks(m_manager.get())))
        return;
    if (auto* pane = dynamic_cast<CTVBaseView*>(GetInnerPane(2, 0)))
        pane->RelayoutAllStrips();
}

// ---------------------------------------------------------------- window state

BOOL CTrackViewFrame::SaveState(CFile* file, int mode) {
    if (m_closing && mode != 0)
        return TRUE;
    ITimeRuler* ruler = GetTimeRuler();
    TVWindowStateRecord r = TVWindowStateRecord::Defaults(ruler ? ruler->GetDisplayFormat() : 0);
    CaptureWindowPlacement(&r.placement);
    r.placement.length = 44;
    r.stripColumnWidth = m_inner.m_hWnd ? m_inner.ColumnInfo(0).nCurSize : m_stripWidth;
    r.horizontalZoom = static_cast<std::int32_t>(ruler ? ruler->GetZoom() : 10.0f);
    r.trackRowZoom = m_trackRowZoom;
    r.selectedTab = m_tab;
    r.trackRowHeight = m_inner.m_hWnd ? m_inner.RowInfo(2).nIdealSize : 1000;
    r.busRowHeight = m_inner.m_hWnd ? m_inner.RowInfo(3).nIdealSize : 0;
    r.scaleShown = m_inner.IsScaleShown();
    r.scaleLabelMode = m_inner.GetScaleValue();
    const TrackViewFadeSettings& fades = GetTrackViewFadeSettings();
    r.fadeKinds[0] = fades.fadeIn;
    r.fadeKinds[1] = fades.fadeOut;
    r.fadeKinds[2] = fades.crossfadeIn;
    r.fadeKinds[3] = fades.crossfadeOut;
    TVWindowStateView view;
    view.navigatorRowShown = IsNavigatorShown();
    view.navigatorRowHeight = m_outer.m_hWnd ? m_outer.RowInfo(0).nCurSize : 0;
    view.navigatorHiddenHeight = m_outer.m_hWnd ? m_outer.GetHiddenRowSize() : 0;
    if (auto* navigator = dynamic_cast<INavigatorZoom*>(GetMiniClipsView())) {
        view.navigatorExists = TRUE;
        view.navigatorHZoom = navigator->GetHorizontalZoom();
        view.navigatorVZoom = navigator->GetVerticalZoom();
    }
    view.videoRowShown = m_videoShown;
    view.videoRowCurrentHeight = m_inner.m_hWnd ? m_inner.RowInfo(1).nCurSize : 0;
    view.videoRowRemembered = m_videoHeight;
    if (ruler) {
        view.snapOn = ruler->GetSnapOn();
        view.snapGridValue1 = ruler->GetSnapGridValue(0);
        view.snapGridValue2 = ruler->GetSnapGridValue(1);
        r.snapChoice = ruler->GetSnapChoice();
        r.snapAmount = ruler->GetSnapAmount();
        r.snapMode = ruler->GetSnapMode();
        r.snapGridEnabled = ruler->IsSnapGridEnabled();
    }
    CaptureTVWindowStateView(view, &r);
    if (!WriteTVWindowState(file, r))
        return FALSE;
    // The strip panes' records follow the frame's, the track pane's first. A pane without a
    // strip state manager ends its record early but still delimits it, so the readers after it
    // find their place.
    if (CTrackView* tracks = GetTrackView())
        tracks->SaveViewState(file, mode);
    if (CMainsView* buses = GetMainsView())
        buses->SaveViewState(file, mode != 0 ? TRUE : FALSE);
    // The inspector's own block follows the strip panes' records in the same stream.
    if (auto* inspector = dynamic_cast<CBaseAppView*>(m_inspector))
        inspector->SaveState(file, mode);
    return TRUE;
}

BOOL CTrackViewFrame::LoadState(CFile* file, const GUID* guid, std::uint32_t, int mode) {
    if (!guid || !IsTrackViewStateGuid(*guid))
        return FALSE;
    m_stateLoaded = TRUE;
    ITimeRuler* ruler = GetTimeRuler();
    TVWindowStateRecord r = TVWindowStateRecord::Defaults(ruler ? ruler->GetDisplayFormat() : 0);
    CBaseDocument* doc = baseDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const std::int32_t timebase = seq ? seq->GetTimebase() : 960;
    const TVStateForm form = ReadTVWindowState(file, *guid, timebase, &r);
    // Behind the record of a known version, and behind the two newer unversioned forms, come
    // the strip panes' records. Each pane keeps its record for its rebuilds and leaves the
    // stream where it was when what follows is not its own.
    const bool panesFollow = (form == TVStateForm::kCurrent && TVWindowStateRestLength(r.version) >= 0) ||
                             form == TVStateForm::kForm72 || form == TVStateForm::kForm68;
    CTrackView* tracks = GetTrackView();
    CMainsView* buses = GetMainsView();
    if (panesFollow) {
        if (tracks)
            tracks->LoadViewState(file, mode);
        if (buses)
            buses->LoadViewState(file, mode);
    }
    if (form == TVStateForm::kCurrent && r.version >= 10) {
        SetVideoRowHeight(std::clamp(r.videoRowHeight, 0, kMaxStoredPaneSize));
        ShowVideoRow(r.videoRowShown, TRUE);
    }
    // Records from version 9 on are followed by the inspector's block (behind a version this
    // program does not know, where the block starts is unknown); a damaged block leaves the
    // inspector as it was.
    if (form == TVStateForm::kCurrent && r.version >= 9 && TVWindowStateRestLength(r.version) >= 0)
        if (auto* inspector = dynamic_cast<CBaseAppView*>(m_inspector))
            inspector->LoadState(file, guid, 0, mode);
    if (ruler)
        ruler->SetDisplayFormat(r.displayFormat);
    if (form == TVStateForm::kCurrent && r.version >= 9 && r.navigatorHeight > 0) {
        SetNavigatorHeight(std::min(r.navigatorHeight, kMaxStoredPaneSize));
        ShowNavigator(r.navigatorShown);
        // The zoom levels are stored one up, so that 0 can say there was no navigator.
        if (auto* navigator = dynamic_cast<INavigatorZoom*>(GetMiniClipsView())) {
            if (r.navigatorHZoomPlus1 > 0)
                navigator->SetHorizontalZoom(r.navigatorHZoomPlus1 - 1);
            if (r.navigatorVZoomPlus1 > 0)
                navigator->SetVerticalZoom(r.navigatorVZoomPlus1 - 1);
        }
        m_outer.RecalcLayout();
    }
    SelectTab(r.selectedTab);
    const float zoom = TVStoredZoomToRuler(r.horizontalZoom);
    if (ruler) {
        ruler->SetSnapMode(r.snapMode);
        ruler->SetSnapGridValue(0, r.snapGridValue1);
        ruler->SetSnapGridValue(1, r.snapGridValue2);
        ruler->SetZoom(zoom);
        ruler->UpdateLinkedPanes();
        ruler->SetSnapOn(r.snapOn);
        ruler->SetSnapChoice(r.snapChoice);
        ruler->SetSnapAmount(r.snapAmount);
        ruler->EnableSnapGrid(r.snapGridEnabled);
    }
    m_trackRowZoom = r.trackRowZoom;
    if (m_faders[2])
        m_faders[2]->SetPos(zoom, TRUE);
    const float rowZoom = static_cast<float>(TVRowZoomForFaders(r.trackRowZoom));
    if (m_faders[0])
        m_faders[0]->SetPos(rowZoom, FALSE);
    if (m_faders[1])
        m_faders[1]->SetPos(rowZoom, FALSE);
    const bool olderThan8 = form != TVStateForm::kCurrent || r.version < 8;
    // Sizes come from a file: kept within what a window can be, so that no product overflows
    // and the splitter never adds up sizes beyond its range.
    const std::int64_t stored = olderThan8 ? static_cast<std::int64_t>(r.stripColumnWidth) * m_charWidth
                                           : r.stripColumnWidth;
    const int width = static_cast<int>(std::clamp<std::int64_t>(stored, 0, kMaxStoredPaneSize));
    if (m_inner.m_hWnd) {
        int cur = 0, min = 0;
        m_inner.GetColumnInfo(0, cur, min);
        m_inner.SetColumnInfo(0, width, min);
    }
    m_stripWidth = width;
    m_inner.SetScaleShown(r.scaleShown);
    m_inner.SetScaleValue(r.scaleLabelMode);
    GetTrackViewFadeSettings() = TrackViewFadeSettings{r.fadeKinds[0], r.fadeKinds[1], r.fadeKinds[2], r.fadeKinds[3]};
    // The panes were built before the state arrived: they rebuild now with the records they kept.
    // At the project-loaded notice the track pane rebuilds once, when the notice has been
    // handled, and the header follows it then.
    if (panesFollow) {
        if (tracks && tracks->GetSafeHwnd() && !m_trackPaneLaysOutAfter)
            tracks->RecalcLayout();
        if (buses && buses->GetSafeHwnd()) {
            buses->ApplyViewState(buses->GetViewStateBlock());
            buses->UpdateScrollRange();
            buses->LayoutStrips(FALSE, 0, FALSE, FALSE);
        }
        // The header's buttons show the switches the panes now have.
        if (m_trackPaneLaysOutAfter)
            m_trackPaneLayoutPending = TRUE;
        else if (auto* header = dynamic_cast<CTrackPropsHeaderView*>(GetTrackPropsHeaderView()))
            header->SyncWithRuler();
    }

    WINDOWPLACEMENT wp = r.placement;
    RECT mainClient{};
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
        ::GetClientRect(main->m_hWnd, &mainClient);
    if (FitTVStoredPlacement(&wp, SIZE{GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)},
                             SIZE{mainClient.right, mainClient.bottom}, GetSystemMetrics(SM_CYCAPTION)))
        wp.showCmd = SW_SHOWMAXIMIZED;
    if (mode == kStateViewData)
        wp.showCmd = SW_HIDE;
    if (form != TVStateForm::kNone && m_hWnd)
        ApplyWindowPlacement(this, this, &wp);
    if (m_inner.m_hWnd) {
        int cur = 0, min = 0;
        m_inner.GetRowInfo(2, cur, min);
        m_inner.SetRowInfo(2, std::clamp(r.trackRowHeight, 0, kMaxStoredPaneSize), min);
        m_inner.SetRowInfo(3, std::clamp(r.busRowHeight, 0, kMaxStoredPaneSize), min);
        m_inner.RecalcLayout();
    }
    return TRUE;
}

void CTrackViewFrame::OnProjectLoaded() {
    if (!m_stateLoaded) {
        m_trackPaneLaysOutAfter = TRUE;
        LoadViewData();
        m_trackPaneLaysOutAfter = FALSE;
    }
    // A state that left the track pane's layout to the pane is finished after that layout, in
    // the order an immediate layout would have had: the strips first (the pane picks the row
    // to make current), then the header and the current track.
    if (!m_trackPaneLayoutPending)
        EnsureCurrentTrack();
}

void CTrackViewFrame::AfterTrackPaneLaidOut() {
    if (!m_trackPaneLayoutPending)
        return;
    m_trackPaneLayoutPending = FALSE;
    if (auto* header = dynamic_cast<CTrackPropsHeaderView*>(GetTrackPropsHeaderView()))
        header->SyncWithRuler();
    EnsureCurrentTrack();
}

void CTrackViewFrame::EnsureCurrentTrack() {
    CBaseDocument* doc = baseDocument();
    if (!doc)
        return;
    const std::int32_t current = doc->GetCurrentTrack();
    const std::int32_t count = doc->GetTrackCount();
    const std::int32_t index = doc->GetTrackIndex(current);
    if ((index < 0 || index >= count) && count > 0)
        doc->SetCurrentTrack(doc->GetTrackIdAt(0, FALSE), FALSE);
}

// ---------------------------------------------------------------- messages and commands

BOOL CTrackViewFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    ITimeRuler* ruler = GetTimeRuler();
    if (ruler && nCode == 0 && !pExtra && !pHandlerInfo) {
        if (nID == ID_TV_SNAP && ruler->OnRulerCommand(ID_TV_RULER_SNAP))
            return TRUE;
        if ((nID == ID_TV_SNAP || nID == ID_TV_TIME_ZOOM_IN || nID == ID_TV_TIME_ZOOM_OUT ||
             nID == ID_TV_SNAP_DIALOG) &&
            ruler->OnRulerCommand(nID))
            return TRUE;
    }
    // The zoom faders' drag notices.
    if ((nID == ID_TV_TRACK_FADER || nID == ID_TV_BUS_FADER || nID == ID_TV_TIME_FADER) && !pExtra &&
        !pHandlerInfo &&
        (nCode == static_cast<int>(CZoomFader::kPressed) || nCode == static_cast<int>(CZoomFader::kChanged) ||
         nCode == static_cast<int>(CZoomFader::kEnded))) {
        OnZoomFaderNotice(nID, static_cast<UINT>(nCode));
        return TRUE;
    }
    // Every envelope lane shown or hidden: both the clips pane and the bus lanes take it.
    if ((nID == kCmdShowAllEnvelopeLanes || nID == kCmdHideAllEnvelopeLanes) && nCode == CN_COMMAND && !pExtra) {
        BOOL handled = FALSE;
        for (CCmdTarget* pane : {dynamic_cast<CCmdTarget*>(GetClipsView()), static_cast<CCmdTarget*>(GetInnerPane(3, 1))})
            if (pane && pane->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
                handled = TRUE;
        if (handled)
            return TRUE;
    }
    if (CChildFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // Commands the strip pane, the clips pane or the bus lanes answer reach them while another
    // pane is active; an absent pane leaves them unhandled, so that they are disabled.
    CCmdTarget* owner = nullptr;
    if (TVIsStripPaneCommand(nID))
        owner = GetTrackView();
    else if (TVIsClipsPaneCommand(nID))
        owner = dynamic_cast<CCmdTarget*>(GetClipsView());
    else if (nID >= kFirstBusLaneMenuId && nID <= kLastBusLaneMenuId)
        owner = GetInnerPane(3, 1);
    if (owner && owner != static_cast<CCmdTarget*>(GetActiveView()))
        return owner->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    return FALSE;
}

LRESULT CTrackViewFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT result = CChildFrame::WindowProc(message, wParam, lParam);
        if (result != -1) {
            SetOwnerFrame(this);
            if (CBaseDocument* doc = baseDocument())
                RegisterWithFactory(doc);
        }
        return result;
    }
    case WM_SETFOCUS: {
        const LRESULT result = CChildFrame::WindowProc(message, wParam, lParam);
        // The remembered active pane takes the focus (the frame keeps it without one).
        if (CWnd* pane = GetInnerPane(m_activeRow, m_activeCol); pane && pane->m_hWnd && ::IsWindowVisible(pane->m_hWnd))
            ::SetFocus(pane->m_hWnd);
        return result;
    }
    case WM_CLOSE:
        SaveViewData();
        m_closing = TRUE;
        ::PostMessageW(m_hWnd, WM_COMMAND, ID_TV_FILE_CLOSE, 0);
        return 0;
    case WM_DESTROY: {
        if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
            ::SendMessageW(main->m_hWnd, ID_VIEW_PANEL, 0, static_cast<LPARAM>(-1));
        if (CBaseDocument* doc = baseDocument())
            UnregisterFromFactory(doc);
        const LRESULT result = CChildFrame::WindowProc(message, wParam, lParam);
        m_inspector = nullptr;
        return result;
    }
    default:
        break;
    }
    return CChildFrame::WindowProc(message, wParam, lParam);
}
