// The console inspector's frame: the pane, the module buttons and the band in the track view.
#include "ui/views/console/mixer_inspector_frame.h"

#include <algorithm>
#include <cmath>

#include "foundation/persist/legacy_file.h"
#include "foundation/text/colour.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_inspector_view.h"

namespace {

// Hosts one inspector pane with a block of flat buttons under it, and acts as the layout manager's
// frame for that pane. A button press changes a module state in m_manager, after which the pane is
// laid out again and the button bitmaps are refreshed from the same state. Show and WM_SHOWWINDOW
// both go through ApplyShown to set m_bShown, on which the band width, the meters and the strip
// rebuild depend. On WM_SIZE the pane gets its height first, and LayoutButtons then reads the
// pane's bottom edge to place the buttons below it.
const CRuntimeClass kInspectorFrameClass("CMixerViewInspectorFrame",
                                         []() -> CWnd* { return new CMixerViewInspectorFrame; });

// Bitmaps by module state 0, 1, 2; the fourth button has one for state 1 and one for the rest.
constexpr UINT kBitmaps[CMixerViewInspectorFrame::kButtons][3] = {
    {1157, 1151, 1164}, {1154, 1148, 1162}, {1146, 1152, 1163}, {1153, 1147, 1153}};
// Creation order: first, second, fourth, third; placement order: second, fourth, third, first.
constexpr int kCreateOrder[4] = {0, 1, 3, 2};
// With two buttons in a row, entries 1 and 3 form the upper row and 2 and 0 the lower; with four,
// they stand in this order from left to right.
constexpr int kPlaceOrder[4] = {1, 3, 2, 0};

}  // namespace

const CRuntimeClass& CMixerViewInspectorFrame::RuntimeClass() { return kInspectorFrameClass; }

// The factory is built on the first call and shared by later ones; callers get a pointer to a
// static object and must not delete it.
CMixerInspectorFactory* GetMixerInspectorFactory() {
    static CMixerInspectorFactory factory;
    return &factory;
}

CMixerViewInspectorFrame::CMixerViewInspectorFrame() : CFloatingFrame(), CMixerViewFrame(this) {}

CMixerViewInspectorFrame::~CMixerViewInspectorFrame() = default;

UINT CMixerViewInspectorFrame::BitmapFor(int button, std::int32_t state) {
    // A bad index gives 0, but a bad state is pulled to the nearest end: state 5 on button 0 gives
    // 1164.
    if (button < 0 || button >= kButtons)
        return 0;
    return kBitmaps[button][std::clamp<std::int32_t>(state, 0, 2)];
}

BOOL CMixerViewInspectorFrame::PreCreateWindow(CREATESTRUCTW& cs) {
    // A child window with a parent counts as embedded; any other creation is left to the base
    // class. The parent handle is kept because Ctrl+F4 later sends WM_CLOSE to it.
    if (cs.hwndParent && (cs.style & WS_CHILD)) {
        m_hParentWnd = cs.hwndParent;
        // Hidden until the embedding frame shows it (Show, or ShowWindow from that frame).
        cs.style = WS_CHILD | WS_CLIPCHILDREN;
        cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
        // For a child window this field is the control id, so null means id 0.
        cs.hMenu = nullptr;
        return TRUE;
    }
    return CFloatingFrame::PreCreateWindow(cs);
}

BOOL CMixerViewInspectorFrame::OnCreateClient(CREATESTRUCTW*, CCreateContext* pContext) {
    CWnd* made = CMixerInspectorView::RuntimeClass().CreateObject();
    // The uncast pointer is kept so that an object of another class can still be deleted when the
    // cast gives null.
    m_pInspector = dynamic_cast<CMixerInspectorView*>(made);
    if (!m_pInspector) {
        delete made;
        return FALSE;
    }
    if (pContext)
        m_pDoc = dynamic_cast<CQuorvaneDoc*>(pContext->m_pCurrentDoc);
    // The pane learns its frame and manager before its window exists, so both are in place for
    // anything that runs during creation.
    m_pInspector->AttachFrame(this, &m_manager);
    if (!m_pInspector->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{0, 0, 0, 0}, this, 1,
                                pContext)) {
        m_pInspector = nullptr;  // a view that cannot be made has deleted itself
        return FALSE;
    }
    m_tips.Create(this);
    COurToolTipCtrl::ActivateAll(COurToolTipCtrl::AreToolTipsActive());
    for (int i : kCreateOrder) {
        auto button = std::make_unique<CCJFlatButton>();
        if (!button->CreateButton(this, kCommands[i], RECT{0, 0, 22, 16}))
            return FALSE;
        m_tips.AddToolFromString(button.get(), kTipStrings[i]);
        button->SetBitmap(kBitmaps[i][0], 0);
        button->SizeToBitmap();
        button->SetFlat(TRUE);
        // Stored by table index and not by creation order, so that m_buttons[i] goes with
        // kCommands[i] and kModules[i].
        m_buttons[static_cast<std::size_t>(i)] = std::move(button);
    }
    UpdateButtons();
    return TRUE;
}

IMixerStripPane* CMixerViewInspectorFrame::GetPane(int index) {
    // The same pane answers for indices 0, 1 and 2; any other index gives null.
    return index >= 0 && index <= 2 ? static_cast<IMixerStripPane*>(m_pInspector) : nullptr;
}

CView* CMixerViewInspectorFrame::GetMainView() { return m_pInspector; }

int CMixerViewInspectorFrame::ButtonWidth() const {
    // Button 0 is measured for all four. Until it has a window the rectangle stays empty and the
    // width is 0.
    RECT r{};
    if (m_buttons[0] && m_buttons[0]->GetSafeHwnd())
        ::GetWindowRect(m_buttons[0]->m_hWnd, &r);
    return r.right - r.left;
}

int CMixerViewInspectorFrame::ButtonHeight() const {
    RECT r{};
    if (m_buttons[0] && m_buttons[0]->GetSafeHwnd())
        ::GetWindowRect(m_buttons[0]->m_hWnd, &r);
    return r.bottom - r.top;
}

void CMixerViewInspectorFrame::ApplyShown(BOOL show) {
    // Both steps compare with the earlier flag, so repeating a state does nothing. The new flag
    // must be stored first: RebuildStrips asks AreMetersEnabled, which returns m_bShown, and would
    // turn back while it was still FALSE.
    const BOOL was = m_bShown;
    m_bShown = show ? TRUE : FALSE;
    if (m_pInspector && m_bShown && !was)
        m_pInspector->RebuildStrips();
    if (m_pInspector && m_bShown != was)
        m_pInspector->EnableStripMeters(m_bShown);
}

void CMixerViewInspectorFrame::Show(BOOL show) {
    // ShowWindow below may bring WM_SHOWWINDOW and a second ApplyShown, which finds the flag
    // already set and changes nothing.
    ApplyShown(show);
    if (m_hWnd)
        ::ShowWindow(m_hWnd, m_bShown ? SW_SHOWNA : SW_HIDE);
}

int CMixerViewInspectorFrame::GetBandWidth() const {
    if (!m_bShown)
        return 0;
    const int pane = m_pInspector ? m_pInspector->GetStripPixelWidth() : 92;
    const int perRow = m_pInspector && m_pInspector->IsWide() ? 4 : 2;
    // The wider of strip and button row wins: a 55 pixel strip over two 30 pixel buttons gives 60.
    return std::max(pane, ButtonWidth() * perRow);
}

void CMixerViewInspectorFrame::LayoutButtons() {
    if (!m_hWnd || !m_pInspector || !m_buttons[0])
        return;
    const int n = m_pInspector->IsWide() ? 4 : 2;
    const int w = ButtonWidth(), h = ButtonHeight();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int W = client.right - client.left;
    // A row of n buttons has n + 1 equal gaps: a client 92 wide with two 22 pixel buttons gives
    // (92 - 44) / 3 = 16.
    const int g = static_cast<int>(std::lround(static_cast<double>(W - w * n) / (n + 1)));
    RECT pane{};
    ::GetWindowRect(m_pInspector->m_hWnd, &pane);
    POINT bottom{0, pane.bottom};
    ::ScreenToClient(m_hWnd, &bottom);
    int x = g, y = bottom.y + 2;
    for (int k = 0; k < kButtons; ++k) {
        // In the narrow layout the third button starts the second row, back at the first gap.
        if (n == 2 && k == 2) {
            x = g;
            y += h + 2;
        }
        CCJFlatButton* b = m_buttons[static_cast<std::size_t>(kPlaceOrder[k])].get();
        ::SetWindowPos(b->m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        x += w + g;
    }
}

RECT CMixerViewInspectorFrame::GetStripAreaRect() {
    RECT r{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &r);
    const int h = ButtonHeight();
    const bool wide = m_pInspector && m_pInspector->IsWide();
    // The button rows come off the bottom: with 16 pixel buttons, 2 + 18 = 20 for one row or 2 +
    // 36 = 38 for two. WM_SIZE takes the same amounts from the pane's height, so the two must
    // change together.
    r.bottom -= wide ? 2 + (h + 2) : 2 + 2 * (h + 2);
    const int paneWidth = m_pInspector ? m_pInspector->GetStripPixelWidth() : 92;
    const int left = r.left + ((r.right - r.left) - paneWidth) / 2;
    r.left = left;
    r.right = left + paneWidth;
    return r;
}

void CMixerViewInspectorFrame::UpdateButtons() {
    for (int i = 0; i < kButtons; ++i)
        if (CCJFlatButton* b = m_buttons[static_cast<std::size_t>(i)].get()) {
            const UINT bitmap = BitmapFor(i, m_manager.GetModuleState(kModules[i]));
            // Update passes call this repeatedly, so a bitmap is set only when the state calls for
            // another one.
            if (b->GetBitmapId() != bitmap)
                b->SetBitmap(bitmap, 0);
            if (i < 3 && b->m_hWnd)
                ::InvalidateRect(b->m_hWnd, nullptr, TRUE);
        }
}

void CMixerViewInspectorFrame::OnButton(int index) {
    // The index is not checked here; OnCmdMsg passes its own loop counter, which stays inside the
    // tables.
    const int module = kModules[index];
    m_manager.CycleModuleState(module);
    // Module 7 has no button and follows module 6: states 1 and 2 turn it to 1, other states to 0.
    // This comes before the layout so that the strip is laid out with both settled.
    if (module == 6) {
        const std::int32_t state = m_manager.GetModuleState(6);
        m_manager.SetModuleState(7, state == 1 || state == 2 ? 1 : 0);
    }
    if (m_pInspector) {
        m_pInspector->LayoutStrips(TRUE);
        ::InvalidateRect(m_pInspector->m_hWnd, nullptr, TRUE);
    }
    UpdateButtons();
}

BOOL CMixerViewInspectorFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    for (int i = 0; i < kButtons; ++i) {
        if (nID != kCommands[i])
            continue;
        // A null pExtra marks an executed command, while an update pass brings a CCmdUI there.
        // Other codes for these ids go on to the base class.
        if (nCode == CN_COMMAND && !pExtra) {
            OnButton(i);
            return TRUE;
        }
        if (nCode == CN_UPDATE_COMMAND_UI && pExtra) {
            static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
            UpdateButtons();
            return TRUE;
        }
    }
    return CFloatingFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CMixerViewInspectorFrame::SaveState(CFile* file, int mode) {
    return m_pInspector ? m_pInspector->SaveState(file, mode) : FALSE;
}

int CMixerViewInspectorFrame::LoadPaneState(CFile* file, int flags) {
    if (!m_pInspector)
        return 0;
    const int result = m_pInspector->LoadInspectorState(file, flags);
    // The buttons are refreshed whatever the result, since they show the manager's present state
    // and not the file's.
    UpdateButtons();
    m_pInspector->RebuildStrips();
    m_pInspector->LayoutStrips(FALSE);
    return result;
}

// The frame's saved state is the inspector's own block (the console window's record is another
// format, which this frame never writes).
BOOL CMixerViewInspectorFrame::LoadState(CFile* file, const GUID*, std::uint32_t, int mode) {
    // A damaged block gives FALSE. A mode other than 0 or 2 reads past the block without taking it
    // and still gives TRUE.
    return LoadPaneState(file, mode) ? TRUE : FALSE;
}

void CMixerViewInspectorFrame::Paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    RECT pane{};
    if (m_pInspector && m_pInspector->m_hWnd) {
        ::GetWindowRect(m_pInspector->m_hWnd, &pane);
        POINT tl{pane.left, pane.top}, br{pane.right, pane.bottom};
        ::ScreenToClient(m_hWnd, &tl);
        ::ScreenToClient(m_hWnd, &br);
        // The pane's area is cut out of the clip region so that the stretched background does not
        // draw over it.
        pane = RECT{tl.x, tl.y, br.x, br.y};
        ::ExcludeClipRect(dc, pane.left, pane.top, pane.right, pane.bottom);
    }
    if (HBITMAP bitmap = ::LoadBitmapW(nullptr, MAKEINTRESOURCEW(kBackgroundBitmap))) {
        BITMAP bm{};
        ::GetObjectW(bitmap, sizeof bm, &bm);
        HDC memory = ::CreateCompatibleDC(dc);
        // The old bitmap is selected back before the clean-up, because GDI does not delete a
        // bitmap that is still selected into a device context.
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
        ::DeleteObject(bitmap);
    }
    HPEN pen = ::CreatePen(PS_SOLID, 1, ShadeColor(GetColorFromTable(kLineColour), 0.25));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    ::MoveToEx(dc, 0, 0, nullptr);
    ::LineTo(dc, 0, client.bottom);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
    ::EndPaint(m_hWnd, &ps);
}

BOOL CMixerViewInspectorFrame::PreTranslateMessage(MSG* pMsg) {
    // VK_F1 + 3 is VK_F4. Ctrl+F4 closes the embedding window and not this frame, and the key is
    // used up even without such a window.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1 + 3 && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        if (HWND outer = m_hParentWnd)
            ::SendMessageW(outer, WM_CLOSE, 0, 0);
        return TRUE;
    }
    return CFloatingFrame::PreTranslateMessage(pMsg);
}

LRESULT CMixerViewInspectorFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE: {
            const LRESULT result = CFloatingFrame::WindowProc(message, wParam, lParam);
            if (m_pInspector && m_pInspector->m_hWnd) {
                const int cy = HIWORD(lParam), h = ButtonHeight();
                const int height = m_pInspector->IsWide() ? cy - 4 - h : cy - 6 - 2 * h;
                ::SetWindowPos(m_pInspector->m_hWnd, nullptr, 0, 0, m_pInspector->GetStripPixelWidth(),
                               std::max(0, height), SWP_NOZORDER | SWP_NOACTIVATE);
                // This must follow the pane's resize, as the buttons are placed from its new
                // bottom edge.
                LayoutButtons();
                m_pInspector->LayoutStrips(TRUE);
            }
            return result;
        }
        // Catches an embedding frame that shows or hides the window directly, without calling
        // Show.
        case WM_SHOWWINDOW: ApplyShown(wParam ? TRUE : FALSE); break;
        case WM_PAINT: Paint(); return 0;
        // Reports the background as erased, which leaves the drawing to Paint and avoids a flash
        // before it.
        case WM_ERASEBKGND: return TRUE;
        case WM_SIZEPARENT: {
            auto* params = reinterpret_cast<SIZEPARENTPARAMS*>(lParam);
            if (!params || !m_bShown)
                return 0;
            const int band = GetBandWidth();
            RECT& r = params->rect;
            // Without move the pass only measures: the window stays where it is, yet the band is
            // still taken off the rectangle so that the remaining space comes out the same.
            if (params->move)
                ::MoveWindow(m_hWnd, r.left, r.top, band, std::max<int>(0, r.bottom - r.top), TRUE);
            r.left += band;
            return 0;
        }
        default: break;
    }
    return CFloatingFrame::WindowProc(message, wParam, lParam);
}
