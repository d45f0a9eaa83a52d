/*
 * Shows the song position as large text filling a view, either as measure, beat and tick or as
 * SMPTE time, and lets the user pick its font and colour. Font name, size and colour are read from
 * the registry when the view first updates and written back when the font dialog is accepted; each
 * view works from its own copy in between. Document hints reach OnUpdate, which invalidates as
 * little as it can, and OnDraw then builds the picture in a kept bitmap and copies it out.
 * DrawPicture leaves behind the text band and the shown measure and beat, and OnUpdate relies on
 * these to decide what the next position change must repaint.
 */
#include "ui/views/time/big_time_view.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/ui/message_loop.h"
#include "interfaces/time_server.h"
#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "platform/system/muldiv.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/printing.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/win_app.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/quorvane_doc.h"

namespace {

const CRuntimeClass kBigTimeViewClass("CBigTimeView", []() -> CWnd* { return new CBigTimeView; });
const CRuntimeClass kBigTimeMDIFrameClass("CBigTimeViewMDIFrame", []() -> CWnd* { return new CBigTimeViewMDIFrame; });
const CRuntimeClass kBigTimeFloatingFrameClass("CBigTimeViewFloatingFrame",
                                               []() -> CWnd* { return new CBigTimeViewFloatingFrame; });

constexpr const char16_t* kBtKey = u"Big Time";
// The widest time text the frame must fit.
constexpr const char16_t* kBtWidest = u"10000:99:000";

CString btStr(UINT id) {
    LPCWSTR text = LoadResString(id);
    return text ? CString(text) : CString();
}

}  // namespace

// ---------------------------------------------------------------- settings

namespace time_views {

// Accepts plain decimal digits with an optional plus sign; anything else gives the default colour.
// "255" becomes 0x0000FF, which is pure red because a COLORREF keeps red in its low byte.
// "16777216" is one past 0xFFFFFF and gives the default.
COLORREF ParseBigTimeColour(const CString& text) {
    CString t = text;
    t.Trim();
    // The limit of 12 characters also bounds the sum below, so the 64-bit value cannot overflow.
    if (t.IsEmpty() || t.GetLength() > 12)
        return BigTimeSettings::kDefaultColour;
    std::int64_t value = 0;
    int i = 0;
    const bool negative = t[0] == u'-';
    if (negative || t[0] == u'+')
        ++i;
    if (i >= t.GetLength())
        return BigTimeSettings::kDefaultColour;
    for (; i < t.GetLength(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return BigTimeSettings::kDefaultColour;
        value = value * 10 + (t[i] - u'0');
    }
    // A minus sign is refused whatever follows it, so "-0" gives the default too.
    if (negative || value > 0xFFFFFF)
        return BigTimeSettings::kDefaultColour;
    return static_cast<COLORREF>(value);
}

// A size out of range becomes the default size, not the nearest limit.
int CheckBigTimeSize(std::int64_t size) {
    return size < BigTimeSettings::kMinSize || size > BigTimeSettings::kMaxSize ? BigTimeSettings::kDefaultSize
                                                                                 : static_cast<int>(size);
}

BigTimeSettings ReadBigTimeSettings() {
    BigTimeSettings s;
    CAppRegKey key(kBtKey, 0, kRegRootCurrentUser, FALSE);
    const CString defaultFace = btStr(CBigTimeView::kFaceName);
    key.GetString(u"FontName", defaultFace.GetString(), &s.name);
    if (s.name.IsEmpty())
        s.name = defaultFace;
    // The cast makes a stored 0xFFFFFFFF arrive at the range check as -1 instead of as a huge
    // positive number.
    s.size = CheckBigTimeSize(static_cast<std::int32_t>(key.GetDWord(u"FontSize", BigTimeSettings::kDefaultSize)));
    CString colour;
    key.GetString(u"FontColor", u"255", &colour);
    s.colour = ParseBigTimeColour(colour);
    return s;
}

// The colour is stored as decimal text, the form ParseBigTimeColour reads back. The size is
// written as it is; its range is checked on reading.
void WriteBigTimeSettings(const BigTimeSettings& settings) {
    CAppRegKey key(kBtKey, 1, kRegRootCurrentUser, FALSE);
    key.SetString(u"FontName", settings.name.GetString());
    key.SetDWord(u"FontSize", static_cast<std::uint32_t>(settings.size));
    CString colour;
    colour.Format(u"%ld", static_cast<long>(settings.colour));
    key.SetString(u"FontColor", colour.GetString());
}

}  // namespace time_views

// ---------------------------------------------------------------- factory

const CRuntimeClass* CBigTimeViewFactory::GetFrameClass(const GUID* host) {
    // A null host means the default one. Any host other than the floating one gets the MDI frame.
    const GUID kind = host ? *host : GetDefaultHost();
    return kind == kFloatingHostGuid ? &kBigTimeFloatingFrameClass : &kBigTimeMDIFrameClass;
}

const CRuntimeClass* CBigTimeViewFactory::GetViewClass() {
    return &kBigTimeViewClass;
}

CBigTimeViewFactory* GetBigTimeViewFactory() {
    // Built on the first call and kept until the program ends, so callers must not delete it.
    static CBigTimeViewFactory factory;
    return &factory;
}

BOOL RegisterBigTimeViewType() {
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_BIG_TIME), GetBigTimeViewFactory());
}

// ---------------------------------------------------------------- view

CBigTimeView::CBigTimeView() : CAppView(this), m_smpte(GetPropDisplaySettings().smpteDisplay) {}

// WM_DESTROY has normally deleted both objects and cleared the members; this catches a view whose
// window never went through it.
CBigTimeView::~CBigTimeView() {
    if (m_font)
        ::DeleteObject(m_font);
    if (m_picture)
        ::DeleteObject(m_picture);
}

const CRuntimeClass* CBigTimeView::Class() {
    return &kBigTimeViewClass;
}

CQuorvaneDoc* CBigTimeView::Doc() const {
    return dynamic_cast<CQuorvaneDoc*>(GetDocument());
}

CSeq* CBigTimeView::Seq() const {
    CQuorvaneDoc* doc = Doc();
    return doc ? doc->GetSeq() : nullptr;
}

// Called from WM_CREATE and again from OnInitialUpdate, since the document may not be there the
// first time. Once registered, further calls do nothing; a failed attempt leaves m_registeredDoc
// null, so the next call tries again.
void CBigTimeView::registerOnce() {
    auto* base = dynamic_cast<CBaseDocument*>(GetDocument());
    if (!base || m_registeredDoc)
        return;
    if (RegisterWithFactory(base))
        m_registeredDoc = base;
}

void CBigTimeView::repaint(BOOL erase) {
    ++m_repaintRequests;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, erase);
}

// Makes the font from m_fontName and m_fontSize, then measures the widest time text to get the
// preferred frame size. The preferred size is updated on every call, but the frame is resized and
// repainted only when resize is set and neither window is maximised.
void CBigTimeView::CreateDisplayFont(BOOL resize) {
    if (m_font) {
        ::DeleteObject(m_font);
        m_font = nullptr;
    }
    HDC screen = ::GetDC(m_hWnd);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ::ReleaseDC(m_hWnd, screen);
    auto make = [&] {
        // Points become pixels at 72 points to the inch: 36 points at 96 dpi is 48. The minus sign
        // asks for that character height rather than cell height.
        return ::CreateFontW(-MulDiv(m_fontSize, dpi, 72), 0, 0, 0, 900, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             m_fontName.GetString());
    };
    m_font = make();
    // The fallback replaces the members themselves, so a later font dialog opens with the face and
    // size really in use.
    if (!m_font) {
        m_fontSize = 8;
        m_fontName = btStr(kFallbackFace);
        m_font = make();
    }
    CWnd* main = AfxGetMainWnd();
    HWND measureWnd = main && main->GetSafeHwnd() ? main->m_hWnd : m_hWnd;
    HDC dc = ::GetDC(measureWnd);
    SIZE extent{};
    if (dc) {
        HGDIOBJ old = m_font ? ::SelectObject(dc, m_font) : nullptr;
        ::GetTextExtentPoint32W(dc, kBtWidest, static_cast<int>(std::char_traits<char16_t>::length(kBtWidest)),
                                &extent);
        if (old)
            ::SelectObject(dc, old);
        ::ReleaseDC(measureWnd, dc);
    }
    m_preferredWidth = extent.cx + 3 * ::GetSystemMetrics(SM_CXFRAME);
    m_preferredHeight = extent.cy + ::GetSystemMetrics(SM_CYCAPTION) + 3 * ::GetSystemMetrics(SM_CYFRAME);
    if (resize && m_hWnd && !::IsZoomed(m_hWnd)) {
        if (CFrameWnd* frame = GetParentFrame(); frame && !::IsZoomed(frame->m_hWnd))
            ::SetWindowPos(frame->m_hWnd, nullptr, 0, 0, m_preferredWidth, m_preferredHeight,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        repaint(TRUE);
    }
}

void CBigTimeView::OnInitialUpdate() {
    registerOnce();
    const time_views::BigTimeSettings s = time_views::ReadBigTimeSettings();
    // These three must be set before CreateDisplayFont, which builds the font from them.
    m_fontName = s.name;
    m_fontSize = s.size;
    m_fontColour = s.colour;
    CreateDisplayFont(TRUE);
    CView::OnInitialUpdate();
}

CString CBigTimeView::TimeText() {
    CSeq* seq = Seq();
    auto* host = static_cast<CBaseDocument*>(Doc());
    // Without a sequence the text shows tick 0 instead of being left blank.
    const std::int32_t tick = seq ? time_views::WholeTick(seq->GetNowTicks()) : 0;
    if (m_smpte)
        return CPropHMSF(host, tick, 0, INT_MAX, FALSE).Format();
    return CPropMBT(host, tick, 0, INT_MAX).Format();
}

void CBigTimeView::DrawPicture(HDC dc, const RECT& client) {
    // Cleared first because the minimised branch returns without setting it; an empty band makes
    // OnUpdate repaint the whole client.
    m_textBand = RECT{};
    if (m_minimised) {
        CSeq* seq = Seq();
        CMeterMap* meter = seq ? seq->GetMeterMap() : nullptr;
        std::int32_t measure = 0, beat = 0, tick = 0;
        if (meter)
            meter->TicksToMbt(time_views::WholeTick(seq->GetNowTicks()), &measure, &beat, &tick);
        // Kept so that OnUpdate can skip position changes that would give the same minimised text.
        m_shownMeasure = measure;
        m_shownBeat = beat;
        HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(HOLLOW_BRUSH));
        ::Rectangle(dc, client.left, client.top, client.right, client.bottom);
        ::SelectObject(dc, oldBrush);
        // FillRect leaves out the right and bottom edges, so in a client 32 wide this fills
        // columns 1 to 29. The border is column 31, and column 30 keeps the black OnDraw put
        // there.
        RECT inner{client.left + 1, client.top + 1, client.right - 2, client.bottom - 2};
        HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
        ::FillRect(dc, &inner, white);
        ::DeleteObject(white);
        HGDIOBJ oldFont = GetDisplayFonts().normal ? ::SelectObject(dc, GetDisplayFonts().normal) : nullptr;
        ::SetBkColor(dc, RGB(255, 255, 255));
        ::SetTextColor(dc, RGB(0, 0, 0));
        CString text;
        text.Format(btStr(kMinimisedFormat).GetString(), measure, beat);
        ::DrawTextW(dc, text.GetString(), text.GetLength(), &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (oldFont)
            ::SelectObject(dc, oldFont);
        return;
    }
    // Black text goes on white, as it would vanish on the black used behind every other colour.
    const COLORREF back = m_fontColour == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0);
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(dc, &client, brush);
    ::DeleteObject(brush);
    HGDIOBJ oldFont = m_font ? ::SelectObject(dc, m_font) : nullptr;
    ::SetBkColor(dc, back);
    ::SetBkMode(dc, OPAQUE);
    ::SetTextColor(dc, m_fontColour);
    const CString text = TimeText();
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
    // Negative when the text is taller than the client, which is why the band below is clamped.
    // With a client 100 high and text 40 high, top is 30 and the band runs from 10 to 90.
    const int top = (client.bottom - client.top - extent.cy) / 2;
    ::TextOutW(dc, (client.right - client.left - extent.cx) / 2, top, text.GetString(), text.GetLength());
    // Any text of this font lies in these rows, with half a line to spare above and below.
    m_textBand = RECT{client.left, std::max(client.top, top - extent.cy / 2), client.right,
                      std::min(client.bottom, top + extent.cy + extent.cy / 2)};
    // The band holds only for this client size; OnUpdate compares the two before using it.
    m_textBandClient = SIZE{client.right - client.left, client.bottom - client.top};
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

void CBigTimeView::OnDraw(CDC* dc) {
    if (!dc || !m_hWnd)
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    // Built off screen, then copied in one go: the part of the picture inside the area being
    // painted. The bitmap is made again only when the size changes; the minimised picture is
    // drawn on black, as on a new bitmap.
    if (!m_picture || m_pictureSize.cx != client.right || m_pictureSize.cy != client.bottom) {
        if (m_picture)
            ::DeleteObject(m_picture);
        m_picture = ::CreateCompatibleBitmap(dc->m_hDC, client.right, client.bottom);
        m_pictureSize = SIZE{client.right, client.bottom};
    }
    RECT box{};
    // If the clip box cannot be had or misses the client, the whole client is drawn.
    if (::GetClipBox(dc->m_hDC, &box) == ERROR || !::IntersectRect(&box, &box, &client))
        box = client;
    HDC memory = ::CreateCompatibleDC(dc->m_hDC);
    // The bitmap must be selected out again before the DC is deleted, as a bitmap still selected
    // into a DC cannot be deleted when the size changes.
    HGDIOBJ old = ::SelectObject(memory, m_picture);
    ::IntersectClipRect(memory, box.left, box.top, box.right, box.bottom);
    if (m_minimised)
        ::PatBlt(memory, 0, 0, client.right, client.bottom, BLACKNESS);
    DrawPicture(memory, client);
    ::BitBlt(dc->m_hDC, box.left, box.top, box.right - box.left, box.bottom - box.top, memory, box.left, box.top,
             SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
}

void CBigTimeView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    switch (hint) {
        case 1:
        case 2:
        case 3:
        case 16:
            repaint(FALSE);
            return;
        // For this hint the object pointer carries the new position in ticks, not an object, so it
        // must never be dereferenced.
        case 14: {
            if (m_minimised) {
                CSeq* seq = Seq();
                CMeterMap* meter = seq ? seq->GetMeterMap() : nullptr;
                std::int32_t measure = 0, beat = 0, tick = 0;
                if (meter)
                    meter->TicksToMbt(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object)), &measure,
                                      &beat, &tick);
                // While minimised only measure and beat are shown, so ticks passing within one
                // beat cause no repaint.
                if (measure == m_shownMeasure && beat == m_shownBeat)
                    return;
                repaint(FALSE);
                return;
            }
            // Only the time's text changes: its rows are painted again, unless the client has
            // another size than at the last picture.
            RECT client{};
            if (m_hWnd)
                ::GetClientRect(m_hWnd, &client);
            if (m_textBand.bottom > m_textBand.top && client.right == m_textBandClient.cx &&
                client.bottom == m_textBandClient.cy) {
                // Counted here because this path goes round repaint().
                ++m_repaintRequests;
                ::InvalidateRect(m_hWnd, &m_textBand, FALSE);
                return;
            }
            repaint(FALSE);
            return;
        }
        default:
            return;
    }
}

void CBigTimeView::ChooseFont() {
    HDC screen = ::GetDC(m_hWnd);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ::ReleaseDC(m_hWnd, screen);
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(m_fontSize, dpi, 72);
    lf.lfWeight = 900;
    // The face name field holds 32 characters. Copying at most 31 into the zeroed structure keeps
    // the terminator.
    std::copy_n(m_fontName.GetString(), std::min(m_fontName.GetLength(), 31), lf.lfFaceName);
    // The scripts-only option has no meaning here and is left out.
    CFontDialog dialog(&lf, kFontDialogFlags, nullptr, this);
    // The dialog works in tenths of a point: 36 goes in as 360. On the way back the division drops
    // fractions, so 105 becomes 10.
    dialog.m_pointTenths = m_fontSize * 10;
    dialog.m_colour = m_fontColour;
    dialog.m_sizeMin = kDialogMinSize;
    dialog.m_sizeMax = kDialogMaxSize;
    if (dialog.DoModal() != IDOK)
        return;
    m_fontName = CString(dialog.GetLogFont().lfFaceName);
    m_fontSize = dialog.GetSize() / 10;
    m_fontColour = dialog.m_colour;
    time_views::BigTimeSettings s;
    s.name = m_fontName;
    s.size = m_fontSize;
    s.colour = m_fontColour;
    time_views::WriteBigTimeSettings(s);
    // The frame keeps its size here, and CreateDisplayFont repaints only when resizing, so the
    // repaint has to be asked for separately.
    CreateDisplayFont(FALSE);
    repaint(FALSE);
}

LRESULT CBigTimeView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // The base class must handle creation first; its -1 is passed on so that the window is
            // not created.
            if (CView::WindowProc(message, wParam, lParam) == -1)
                return -1;
            if (auto* appFrame = dynamic_cast<CBaseAppFrame*>(GetParentFrame()))
                SetOwnerFrame(appFrame);
            registerOnce();
            return 0;
        }
        case WM_DESTROY:
            if (m_registeredDoc) {
                // Done while the document pointer is still held, then cleared so that it cannot be
                // unregistered twice.
                UnregisterFromFactory(m_registeredDoc);
                m_registeredDoc = nullptr;
            }
            if (m_font) {
                ::DeleteObject(m_font);
                m_font = nullptr;
            }
            if (m_picture) {
                ::DeleteObject(m_picture);
                m_picture = nullptr;
            }
            break;
        case WM_SIZE:
            m_minimised = wParam == SIZE_MINIMIZED ? TRUE : FALSE;
            break;
        case WM_ERASEBKGND:
            // Claims the background is already erased. OnDraw covers the painted area in a single
            // copy, so a separate erase would only flicker.
            return TRUE;
        case WM_LBUTTONDOWN:
            // Switches between the two time formats for this view; the display setting read in the
            // constructor is not written here.
            m_smpte = !m_smpte;
            repaint(TRUE);
            return 0;
        case WM_RBUTTONDOWN:
            ChooseFont();
            return 0;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

void CBigTimeView::FormatTitle(CString& title) {
    time_views::FormatViewTitle(title, kViewTitle);
}

BOOL CBigTimeView::SaveState(CFile* file, int) {
    return time_views::SavePlacement(this, this, file);
}

BOOL CBigTimeView::LoadState(CFile* file, const GUID*, std::uint32_t length, int) {
    return time_views::LoadPlacement(this, this, file, length);
}
