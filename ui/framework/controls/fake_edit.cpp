/*
 * Draws a text field by hand and posts its clicks and keys to another window, and paints the
 * closed face of a combo box from cached bitmaps. Creation settles the edge style and takes a hold
 * on the shared background. The handlers registered in the constructor then record font, focus and
 * last key, and paint() reads that state each time the window is invalidated. A plain field is
 * drawn straight to the window, a field on a bitmap through an off-screen copy. Destructors give
 * the cache holds back, so the flags that record them must stay true to what was loaded.
 */
#include "ui/framework/controls/fake_edit.h"

#include <algorithm>
#include <string>

#include "foundation/ui/drawing.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/control_class.h"
#include "ui/framework/controls/draw_helpers.h"

namespace {

constexpr LPCWSTR kFakeEditClass = u"CC:FakeEdit";
constexpr int kMaxShownText = 128;

bool holdBitmap(UINT id) { return CBitmapCache::GetInstance()->LoadBitmap(id, nullptr, nullptr, 0, 0) != FALSE; }

// The window that hears a control's notifications: its owner when set, else its parent.
HWND notifyTarget(const CWnd* self, CWnd* owner) {
    // An owner that has no window yet does not count, and the parent gets the messages instead.
    if (owner && owner->GetSafeHwnd()) return owner->GetSafeHwnd();
    return GetParent(self->GetSafeHwnd());
}

}  // namespace

CFakeEdit::CFakeEdit()
    : m_hFont(GetDisplayFonts().normal),
      m_crDisabledText(GetSysColor(COLOR_BTNSHADOW)),
      m_crDisabledBk(GetSysColor(COLOR_BTNFACE)) {
    registerHandlers();
}

CFakeEdit::~CFakeEdit() {
    // The window must go while the members still exist, because the WM_DESTROY handler captures
    // this object and deletes m_offscreen.
    DestroyWindow();
    m_ownBitmap.Detach();  // the caller's bitmap: never ours to delete
    if (m_bHoldsBackground) CBitmapCache::GetInstance()->Release(kBackgroundBitmap);
}

BOOL CFakeEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return createCommon(0, nullptr, style, rect, parent, id);
}

BOOL CFakeEdit::CreateEx(DWORD exStyle, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return createCommon(exStyle, text, style, rect, parent, id);
}

BOOL CFakeEdit::createCommon(DWORD exStyle, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The flag keeps a second creation from taking another hold, since the destructor releases
    // just one.
    if (!m_bHoldsBackground) m_bHoldsBackground = holdBitmap(kBackgroundBitmap);
    // A client edge alone becomes the hand-drawn sunken edge. With both edges requested the window
    // keeps its real client edge and loses the static one. A static edge alone passes through
    // unchanged.
    if ((exStyle & WS_EX_CLIENTEDGE) && !(exStyle & WS_EX_STATICEDGE)) {
        // The field draws its own sunken edge instead of the window's.
        m_bSunken = TRUE;
        exStyle &= ~WS_EX_CLIENTEDGE;
    } else if ((exStyle & WS_EX_CLIENTEDGE) && (exStyle & WS_EX_STATICEDGE)) {
        exStyle &= ~WS_EX_STATICEDGE;
    }
    const LPCWSTR cls = RegisterControlClass(kFakeEditClass, CS_DBLCLKS, LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_IBEAM)));
    if (!cls) return FALSE;
    return CWnd::CreateEx(exStyle, cls, text ? text : u"", style, rect, parent, id);
}

void CFakeEdit::SetBitmap(HBITMAP bitmap, int x, int y) {
    // Detaching first lets go of the previous handle without deleting it. The new bitmap also
    // stays the caller's and must live as long as the field may paint with it.
    m_ownBitmap.Detach();
    m_hOwnBitmap = bitmap;
    m_ownBitmap.Attach(bitmap);
    m_nSrcX = x;
    m_nSrcY = y;
    m_bOwnBitmap = bitmap != nullptr;
    if (m_hWnd) Invalidate(FALSE);
}

void CFakeEdit::notify(UINT code) {
    const HWND target = notifyTarget(this, m_pOwner);
    // Posted, not sent, so the target reacts later from the message loop and not inside this
    // handler. The low word carries the control id and the high word the notification code.
    if (target) PostMessageW(target, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CFakeEdit::registerHandlers() {
    onMessage(WM_SETFONT, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Just the handle is stored, so whoever sent the font must keep it alive while the field
        // uses it.
        m_hFont = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(static_cast<std::uintptr_t>(lParam))) Invalidate();
        return 0;
    });
    onMessage(WM_GETFONT, [this](WPARAM, LPARAM) -> LRESULT { return reinterpret_cast<LRESULT>(m_hFont); });
    onMessage(WM_SETFOCUS, [this](WPARAM, LPARAM) -> LRESULT {
        m_bFocused = TRUE;
        Invalidate();
        return 0;
    });
    onMessage(WM_KILLFOCUS, [this](WPARAM, LPARAM) -> LRESULT {
        m_bFocused = FALSE;
        Invalidate();
        return 0;
    });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
        // The click is posted before the focus moves but handled afterwards, so the target
        // normally finds the field already focused.
        notify(kClicked);
        SetFocus();
        return 0;
    });
    onMessage(WM_RBUTTONDOWN, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        OnRightClick(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    });
    onMessage(WM_KEYDOWN, [this](WPARAM wParam, LPARAM) -> LRESULT {
        m_nLastKey = static_cast<UINT>(wParam);
        notify(kKeyDown);
        return 0;
    });
    onMessage(WM_CHAR, [this](WPARAM wParam, LPARAM) -> LRESULT {
        // This is a character code, while WM_KEYDOWN stores a virtual-key code in the same member:
        // the A key gives 0x41 there and 0x61 here for a lowercase a.
        m_nLastKey = static_cast<UINT>(wParam);
        const LRESULT r = Default();
        notify(kChar);
        return r;
    });
    onMessage(WM_ENABLE, [this](WPARAM, LPARAM) -> LRESULT {
        Invalidate();
        return 0;
    });
    onMessage(WM_GETDLGCODE, [](WPARAM, LPARAM) -> LRESULT { return DLGC_STATIC; });
    // Claims the erase as done, because paint() fills the client area itself and erasing first
    // would flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return 1; });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        paint();
        return 0;
    });
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        // The off-screen bitmap goes with the window; if the window is created again, paint()
        // makes a new one.
        m_offscreen.DeleteObject();
        return Default();
    });
}

void CFakeEdit::paint() {
    // Constructed ahead of every early return, because this validates the update region; otherwise
    // WM_PAINT would keep coming back.
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    // Declared after dc, so it is destroyed first and restores the settings while dc is still
    // open.
    CAutoDCRestorer restore(&dc, CAutoDCRestorer::kFont | CAutoDCRestorer::kTextColor | CAutoDCRestorer::kBkColor |
                                     CAutoDCRestorer::kBkMode);
    if (m_hFont) dc.SelectObject(m_hFont);

    COLORREF text, background;
    HBRUSH brush = nullptr;
    CBrush ownBrush;
    // Disabled wins over focused, and focused swaps the normal text and window colours. The parent
    // is asked for a brush just in the remaining, ordinary state.
    if (!IsWindowEnabled()) {
        text = m_crDisabledText;
        background = m_crDisabledBk;
    } else if (m_bFocused) {
        text = GetSysColor(COLOR_WINDOW);
        background = GetSysColor(COLOR_WINDOWTEXT);
    } else {
        text = GetSysColor(COLOR_WINDOWTEXT);
        background = GetSysColor(COLOR_WINDOW);
        const HWND parent = ::GetParent(m_hWnd);
        if (parent) {
            brush = reinterpret_cast<HBRUSH>(::SendMessageW(parent, WM_CTLCOLORSTATIC,
                                                            reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                            reinterpret_cast<LPARAM>(m_hWnd)));
        }
    }
    // Covers both a parent that returned no brush and the states where none was requested.
    // ownBrush has function scope, so it outlives the fills on both drawing paths.
    if (!brush) {
        ownBrush.CreateSolidBrush(background);
        brush = ownBrush;
    }
    // Set after WM_CTLCOLORSTATIC, so text and background colours the parent put into the DC are
    // overwritten and its brush is what counts.
    dc.SetTextColor(text);
    dc.SetBkColor(background);

    UINT format = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
    // Alignment sits in the low two style bits: 1 centres, 2 aligns right, and 0 or 3 leaves the
    // text on the left.
    if ((style & 0x3) == SS_CENTER) format = (format & ~DT_LEFT) | DT_CENTER;
    else if ((style & 0x3) == SS_RIGHT) format = (format & ~DT_LEFT) | DT_RIGHT;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;

    std::u16string shown = platform::ui::windowText(m_hWnd);
    // Limits the drawn text, not the window text. With 200 characters the copy is cut to 128, the
    // terminator makes it 129, and size() - 1 passes 128 to the drawing call.
    if (shown.size() > static_cast<std::size_t>(kMaxShownText)) shown.resize(kMaxShownText);
    shown.push_back(0);

    if (!m_bBitmapBackground && !m_bOwnBitmap) {
        dc.FillRect(&client, brush);
        RECT textRect = client;
        if (m_bSunken) {
            // Leaves room for the sunken edge: a client area of 100 by 20 gives a text rectangle
            // from (2, 2) to (97, 17).
            InflateRect(&textRect, -2, -2);
            textRect.right -= 1;
            textRect.bottom -= 1;
        }
        DrawClippedText(dc.GetSafeHdc(), &textRect, shown.data(), static_cast<int>(shown.size() - 1),
                        static_cast<WORD>(format), OPAQUE);
        if (m_bSunken) {
            RECT edge = client;
            // A focused field has the window text colour as background, usually black, and then
            // gets the etched edge.
            dc.DrawEdge(&edge, background == RGB(0, 0, 0) ? EDGE_ETCHED : EDGE_SUNKEN, BF_RECT);
            RECT inner = client;
            // The inner line starts one pixel inside the client area: for 100 by 20 the rectangle
            // becomes (1, 1) to (97, 17).
            InflateRect(&inner, -2, -2);
            OffsetRect(&inner, -1, -1);
            dc.Draw3dRect(&inner, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNHIGHLIGHT));
        }
        return;
    }

    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return;
    CDC memory;
    if (!memory.CreateCompatibleDC(&dc)) return;
    BITMAP info{};
    // The bitmap is kept between paints and rebuilt when missing or of another size. The handle
    // test must come first, and GetObject must fill info before the sizes are compared.
    if (!m_offscreen.GetSafeHandle() || !m_offscreen.GetObject(sizeof info, &info) || info.bmWidth != width ||
        info.bmHeight != height) {
        m_offscreen.DeleteObject();
        if (!m_offscreen.CreateCompatibleBitmap(&dc, width, height)) return;
    }
    const HGDIOBJ oldBitmap = memory.SelectObject(m_offscreen);
    memory.FillRect(&client, brush);
    CDC source;
    source.CreateCompatibleDC(&dc);
    // The caller's bitmap wins over the shared one and is copied unscaled from its source point.
    // If the shared bitmap is not in the cache, the brush fill stays as the background.
    if (m_bOwnBitmap) {
        const HGDIOBJ old = source.SelectObject(m_hOwnBitmap);
        memory.BitBlt(0, 0, width, height, &source, m_nSrcX, m_nSrcY, SRCCOPY);
        source.SelectObject(old);
    } else if (CBitmap* field = CBitmapCache::GetInstance()->GetBitmap(kBackgroundBitmap)) {
        BITMAP bm{};
        field->GetObject(sizeof bm, &bm);
        const HGDIOBJ old = source.SelectObject(*field);
        // Leaves one column free at each side: at width 100 the bitmap covers columns 1 to 98, and
        // 0 and 99 keep the brush fill.
        memory.StretchBlt(1, 0, width - 2, height, &source, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        source.SelectObject(old);
    }
    if (m_hFont) memory.SelectObject(m_hFont);
    // A new memory DC starts with default colours, so those chosen above are carried over from dc.
    memory.SetTextColor(dc.GetTextColor());
    memory.SetBkColor(dc.GetBkColor());
    memory.SetBkMode(TRANSPARENT);
    // For a client area of 100 by 20 the text lies between (1, 2) and (98, 17).
    RECT textRect{client.left + 1, client.top + 2, client.right - 2, client.bottom - 3};
    DrawClippedText(memory.GetSafeHdc(), &textRect, shown.data(), static_cast<int>(shown.size() - 1),
                    static_cast<WORD>(format), TRANSPARENT);
    dc.BitBlt(0, 0, width, height, &memory, 0, 0, SRCCOPY);
    // A bitmap can be selected into one DC at a time and cannot be deleted while selected, so
    // m_offscreen is released for the next paint.
    memory.SelectObject(oldBitmap);
}

CComboBoxCD::CComboBoxCD() : m_crText(GetSysColor(COLOR_WINDOWTEXT)), m_crDisabledText(GetSysColor(COLOR_GRAYTEXT)) {
    onMessage(WM_CREATE, [this](WPARAM, LPARAM) -> LRESULT {
        if (!m_bHoldsBitmaps) m_bHoldsBitmaps = holdBitmap(kFieldBitmap) && holdBitmap(kButtonBitmap);
        return Default();
    });
}

CComboBoxCD::~CComboBoxCD() {
    // The window goes before the bitmaps its closed face is painted from.
    DestroyWindow();
    if (m_bHoldsBitmaps) {
        CBitmapCache::GetInstance()->Release(kFieldBitmap);
        CBitmapCache::GetInstance()->Release(kButtonBitmap);
    }
}

BOOL CComboBoxCD::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(u"COMBOBOX", u"", style, rect, parent, id);
}

void CComboBoxCD::SetColors(COLORREF text, COLORREF disabledText) {
    m_crText = text;
    m_crDisabledText = disabledText;
    if (m_hWnd) Invalidate();
}

// Paints in layers: field, then button over its right end, then text. A bitmap missing from the
// cache leaves out its layer and the rest is still drawn.
void CComboBoxCD::PaintClosed(CDC* dc) {
    RECT client{};
    GetClientRect(&client);
    const int width = client.right - client.left;
    CBitmapCache* cache = CBitmapCache::GetInstance();
    CDC source;
    if (!source.CreateCompatibleDC(dc)) return;
    if (CBitmap* field = cache->GetBitmap(kFieldBitmap)) {
        BITMAP bm{};
        field->GetObject(sizeof bm, &bm);
        // The field is never squeezed below the bitmap's own height: a client height of 18 with a
        // bitmap of 22 draws 22 rows.
        const int height = std::max<int>(client.bottom - client.top, bm.bmHeight);
        const HGDIOBJ old = source.SelectObject(*field);
        dc->StretchBlt(0, 0, width, height, &source, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        source.SelectObject(old);
    }
    // The same width places the button and ends the text: with a client width of 120 and a button
    // width of 17, the button starts at 103 and the text runs from 6 to 103.
    const int buttonWidth = GetSystemMetrics(SM_CXHTHUMB);
    if (CBitmap* button = cache->GetBitmap(kButtonBitmap)) {
        BITMAP bm{};
        button->GetObject(sizeof bm, &bm);
        const HGDIOBJ old = source.SelectObject(*button);
        dc->StretchBlt(width - buttonWidth, 0, buttonWidth, client.bottom - client.top, &source, 0, 0, bm.bmWidth,
                       bm.bmHeight, SRCCOPY);
        source.SelectObject(old);
    }
    CAutoDCRestorer restore(dc, CAutoDCRestorer::kFont | CAutoDCRestorer::kTextColor | CAutoDCRestorer::kBkMode);
    if (HFONT font = GetDisplayFonts().normal) dc->SelectObject(font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(IsWindowEnabled() ? m_crText : m_crDisabledText);
    CString text;
    GetWindowText(text);
    RECT textRect{client.left + 6, client.top, client.right - buttonWidth, client.bottom};
    dc->DrawText(text, &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}
