/*
 * Builds a dialog bar by measuring the placeholder controls of a template and putting its own
 * buttons, fields, slider and meter in their places, then keeps them in step with the working
 * sequence. OnUpdateCmdUI reads the shell and the sequence on each update and changes a control
 * only where the new value differs from the one shown or cached. Input runs the other way: a
 * clicked field opens a modal property editor, a scrolled slider moves the now time, and both
 * write to the sequence before the next update shows the result. Button commands go on to the base
 * class. Create must measure and build the controls before the background pictures, which are
 * sized from them.
 */
#include "ui/shell/transport_bar.h"

#include "ui/shell/main_frame.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "foundation/threads/recursive_lock.h"
#include "interfaces/engine_state.h"
#include "interfaces/note_glyph.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "model/seq/seq.h"
#include "platform/system/clock.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "platform/ui/bitmap_button.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/fake_edit.h"
#include "ui/framework/dialogs/bmp_btn.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/command_catalogue.h"

namespace {

constexpr UINT kStrTitle = 16445, kStrRangeRepeats = 17646, kBarStrReplace = 17231, kBarStrAdd = 17233;
// The name of the undo step of a tempo edit.
constexpr std::uint32_t kStrTempoChange = 16985;
// The document hints of a range and of a tempo change.
constexpr std::int32_t kHintTempo = 2;
// Upper limit of the times shown and edited. The 64-bit tick values are clamped to it before they
// are narrowed to 32 bits, so a later time stops here instead of wrapping to a negative one.
constexpr std::int32_t kBarLatestTick = std::numeric_limits<std::int32_t>::max();
// Pixels the background pictures are keyed with.
constexpr COLORREF kPictureKey = RGB(255, 0, 255);
// Commands of the buttons that the update rules name.
constexpr UINT kGoToEnd = 32909, kAutomationWrite = 33549, kLoopOnOff = 34087, kAudioEngine = 33614,
    kPanic = 32822, kRecordOptions = 32901, kLoopFromSelection = 32976, kPlayRange = 32953,
    kRangeFromSelection = 33022, kTempoDialog = 32893, kMetronome = 33149;
// Screen colours: the bar's background and its texts.
constexpr int kColorBarBackground = 94, kColorBarText = 95, kColorPictureTint = 193;
// The expensive parts of the idle update run at most this often.
constexpr std::int64_t kRefreshMs = 100;
constexpr UINT kToggleStyle = 0x2;

CString barString(UINT id) { return CString(resources::loadString(id).c_str()); }

// Images of `width` x 22 side by side in bitmap `id`; null when the bitmap is missing.
HIMAGELIST loadImages(UINT id, int width) {
    // The number of images follows from the bitmap's width: 5 * width pixels give five.
    // ImageList_Add copies the pixels, so the local bitmap can go when the function returns. The
    // list belongs to the caller.
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id))
        return nullptr;
    HIMAGELIST list = ImageList_Create(width, CTransportBar::kButtonHeight, ILC_COLOR32, 5, 0);
    // A list that could not take the bitmap is destroyed at once, so the caller gets either a
    // filled list or null.
    if (list && ImageList_Add(list, static_cast<HBITMAP>(bitmap.m_hObject), nullptr) < 0) {
        ImageList_Destroy(list);
        return nullptr;
    }
    return list;
}

// The rectangle of placeholder `id` in the bar's client coordinates; the placeholder is
// destroyed. FALSE when the template has none.
BOOL takePlaceholder(CWnd& bar, UINT id, RECT* rect) {
    CWnd* item = bar.GetDlgItem(static_cast<int>(id));
    if (!item)
        return FALSE;
    // Measured before the control is destroyed. The RECT is then mapped from screen to client
    // coordinates as two points. With the placeholder gone, its id is free for the control that
    // takes its place, and GetDlgItem cannot find the old one.
    item->GetWindowRect(rect);
    MapWindowPoints(nullptr, bar.m_hWnd, reinterpret_cast<POINT*>(rect), 2);
    ::DestroyWindow(item->m_hWnd);
    return TRUE;
}

RECT unionOf(const RECT& a, const RECT& b) {
    // An empty first rectangle returns the second unchanged, so a group can start as a zeroed RECT
    // and grow by one control at a time.
    if (IsRectEmpty(&a))
        return b;
    RECT out{};
    UnionRect(&out, &a, &b);
    return out;
}

// 48.16 ticks rounded to whole ticks (halves up).
std::int64_t wholeTicks(std::int64_t uticks) { return (uticks >> 16) + ((uticks >> 15) & 1); }

// The bar's meter field: the template's owner-drawn control, painted and clicked through the
// bar.
class CTransportMeterField : public CWnd {
public:
    // Both callbacks are moved into the message handlers and live as long as the field. The bar
    // passes lambdas that capture itself, so the field must not outlive the bar, which owns it in
    // m_meter.
    CTransportMeterField(std::function<void(HDC, const RECT&)> paint, std::function<void()> click) {
        onMessage(WM_PAINT, [this, paint = std::move(paint)](WPARAM, LPARAM) -> LRESULT {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(m_hWnd, &ps);
            RECT client{};
            GetClientRect(&client);
            paint(dc, client);
            // Ends the paint cycle and validates the update region; without it Windows would go on
            // sending WM_PAINT.
            EndPaint(m_hWnd, &ps);
            return 0;
        });
        // Reports the background as erased, because the paint callback fills the whole client
        // area; erasing first would only flicker.
        onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return 1; });
        onMessage(WM_LBUTTONDOWN, [click = std::move(click)](WPARAM, LPARAM) -> LRESULT {
            click();
            return 0;
        });
    }
};

}  // namespace

// The order matters twice: a placement refers to the last button made before it, and m_buttons
// uses the same index as this table. Each row gives the command, its picture, its placement and
// whether the button gets the toggle style.
const std::array<CTransportBar::ButtonLayout, CTransportBar::kButtonCount> CTransportBar::kButtons = {{
    {ID_TRANSPORT_REWIND, 1186, ButtonLayout::kTemplate, false},
    {ID_TRANSPORT_STOP, 1187, ButtonLayout::kRightOfPrevious, false},
    {ID_TRANSPORT_PLAY, 1185, ButtonLayout::kRightOfPrevious, true},
    {kGoToEnd, 1184, ButtonLayout::kRightOfPrevious, false},
    {ID_TRANSPORT_RECORD, 1188, ButtonLayout::kRightOfPreviousPlus2, true},
    {kAutomationWrite, 1189, ButtonLayout::kRightOfPrevious, true},
    {kLoopOnOff, 9971, ButtonLayout::kRightOfPrevious, false},
    {kAudioEngine, 1190, ButtonLayout::kTemplate, true},
    {kPanic, 1191, ButtonLayout::kTemplate, false},
    {kRecordOptions, 1192, ButtonLayout::kTemplate, false},
    {kLoopFromSelection, 1193, ButtonLayout::kSameColumn, false},
    {kPlayRange, 1194, ButtonLayout::kTemplate, false},
    {kRangeFromSelection, 1195, ButtonLayout::kSameColumn, false},
    {kTempoDialog, 1196, ButtonLayout::kTemplate, false},
    {kMetronome, 1197, ButtonLayout::kSameColumn, false},
}};

// The shell is kept by reference and must outlive the bar. The commands pointer may be null; it is
// tested before use.
CTransportBar::CTransportBar(ITransportShell& shell, CTransportCommands* commands)
    : m_shell(shell), m_commands(commands) {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        paint();
        return 0;
    });
    onMessage(WM_HSCROLL, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // For a trackbar, lParam holds its window handle. Scroll messages of other origin are
        // swallowed without effect.
        if (m_slider && reinterpret_cast<HWND>(lParam) == m_slider->m_hWnd)
            onScroll(LOWORD(wParam));
        return 0;
    });
    // Fields in edit style: display text on black, unless the desktop runs in high contrast.
    onMessage(WM_CTLCOLOREDIT, [this](WPARAM wParam, LPARAM) -> LRESULT {
        if (CMainFrame::ReadHighContrast())
            return Default();
        // The text and background colours cover the characters, the returned brush the rest of the
        // control. A stock brush needs no freeing, so a new one for each message is avoided.
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetColorFromTable(kColorBarText));
        SetBkColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
    });
    // Painting covers the whole client area.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return 1; });
    // No caption or border to grab: the bar moves only through its dock context, from a press
    // anywhere on its background.
    onMessage(WM_NCHITTEST, [](WPARAM, LPARAM) -> LRESULT { return HTCLIENT; });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM lParam) -> LRESULT {
        if (m_pDockContext) {
            // The message carries client coordinates, while the drag works in screen coordinates.
            // The signed macros keep positions left of or above the origin negative.
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ClientToScreen(m_hWnd, &at);
            m_pDockContext->StartDrag(at);
        }
        return 0;
    });
}

void CTransportBarDockContext::StartDrag(POINT pt) {
    // The base class starts the drag and sets up its rectangles; the horizontal one is replaced
    // afterwards, and only if a drag is really under way.
    CDockContext::StartDrag(pt);
    if (!m_bDragging)
        return;
    RECT r{};
    m_pBar->GetWindowRect(&r);
    // A press outside the bar's window moves the drag rectangle so that its centre lies on the
    // point. With the bar at x 100 to 500 and a press at x 50, the centre 300 moves by -250 and
    // the rectangle runs from -150 to 250. A press inside keeps the rectangle in place.
    if (!PtInRect(&r, pt))
        OffsetRect(&r, pt.x - (r.left + r.right) / 2, pt.y - (r.top + r.bottom) / 2);
    m_rectDragHorz = r;
}

void CTransportBar::EnableDocking(DWORD) {
    // The requested sides are ignored and 0 is passed on, so no side is enabled for docking. The
    // base call comes first because it can create a standard dock context, which is then deleted
    // and replaced by the bar's own.
    CDialogBar::EnableDocking(0);
    delete m_pDockContext;
    m_pDockContext = new CTransportBarDockContext(this);
}

void CTransportBar::FinishSetup() {
    // Works only once the bar floats in its mini frame; with another parent the cast gives null
    // and nothing happens. The frame's style loses the caption bits, and the layout is computed
    // again because the client area changes with them.
    if (auto* mini = dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)))) {
        mini->ShowCaption(FALSE);
        const LONG style = GetWindowLongW(mini->m_hWnd, GWL_STYLE);
        SetWindowLongW(mini->m_hWnd, GWL_STYLE, (style & ~static_cast<LONG>(WS_CAPTION)) | static_cast<LONG>(WS_POPUP));
        mini->RecalcLayout();
    }
}

BOOL CTransportBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The close button is handled entirely here: its other notifications are swallowed, too, and
    // do not reach the frame.
    if (LOWORD(wParam) == kCloseButton) {
        if (HIWORD(wParam) == BN_CLICKED)
            onClose();
        return TRUE;
    }
    const UINT id = LOWORD(wParam);
    // A nonzero lParam means that a control sent the message. A menu or accelerator command with
    // the same id has lParam 0 and goes on to the base class.
    if (std::find(kFields.begin(), kFields.end(), id) != kFields.end() && lParam != 0) {
        if (HIWORD(wParam) == CFakeEdit::kClicked)
            EditField(id);
        return TRUE;
    }
    return CDialogBar::OnCommand(wParam, lParam);
}

BOOL CTransportBar::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header || header->code != TTN_GETDISPINFOW)
        return CDialogBar::OnNotify(wParam, lParam, pResult);
    // The command's prompt with its keys; outside the program's application, the prompt alone.
    if (!shell::FillToolTipText(header, pResult)) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
        // With TTF_IDISHWND, idFrom is the tool's window handle and not an id, so the command id
        // has to be read from that window.
        const UINT id = (info->uFlags & TTF_IDISHWND)
                            ? static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom)))
                            : static_cast<UINT>(header->idFrom);
        const std::u16string text = resources::loadString(id);
        // The part after the first newline is shown; a text without a newline is shown whole.
        const auto newline = text.find(u'\n');
        const std::u16string prompt = newline == std::u16string::npos ? text : text.substr(newline + 1);
        constexpr std::size_t room = sizeof info->szText / sizeof info->szText[0];
        // Cut to one character less than the buffer holds, which leaves room for the terminating
        // zero written below.
        const std::size_t n = std::min(prompt.size(), room - 1);
        std::copy_n(prompt.begin(), n, info->szText);
        info->szText[n] = 0;
        info->lpszText = info->szText;
        if (pResult)
            *pResult = 0;
    }
    return TRUE;
}

CTransportBar::~CTransportBar() {
    // Each picture that was loaded through the cache is released once. The cache may already be
    // gone at shutdown, in which case there is nothing to give back.
    if (CBitmapCache* cache = CBitmapCache::GetInstance())
        for (UINT id : m_cachedPictures)
            cache->Release(id);
    // The bar holds the Play picture list that the button is not using. The update swaps the two
    // members, so at most one of them is set here.
    if (m_alternatePlay)
        ImageList_Destroy(m_alternatePlay);
    if (m_ownPlay)
        ImageList_Destroy(m_ownPlay);
}

BOOL CTransportBar::Create(CWnd* parent, DWORD style, UINT id) {
    if (!CDialogBar::Create(parent, kTemplate, style, id))
        return FALSE;
    SetWindowText(barString(kStrTitle).GetString());
    // The two text areas are only rectangles.
    for (auto [placeholder, rect] : {std::pair{kRecordModeText, &m_recordModeRect},
                                     std::pair{kPlayRangeText, &m_playRangeRect}}) {
        // Without either rectangle the bar cannot place its texts, so creation fails, whereas a
        // missing button or field is only left out.
        if (!takePlaceholder(*this, placeholder, rect))
            return FALSE;
    }
    // Loaded once and kept for the swap in OnUpdateCmdUI. It uses the width of the Play button,
    // since both lists are shown by the same button.
    m_alternatePlay = loadImages(kAlternatePlayBitmap, kPlayButtonWidth);
    if (!m_alternatePlay)
        return FALSE;
    // Fields are made after the text rectangles are known, because createFields joins those
    // rectangles to the now group.
    createButtons();
    createFields();
    createSlider();
    if (CWnd* placeholder = GetDlgItem(static_cast<int>(kMeter))) {
        auto meter = std::make_unique<CTransportMeterField>(
            [this](HDC dc, const RECT& client) { paintMeter(dc, client); },
            [this] {
                // The meter can be changed only with a working sequence and a stopped transport.
                // The update disables the field under the same conditions; the test here covers a
                // click that comes before that update.
                if (!GetWorkingSeq() || m_shell.IsPlayingFlag() || m_shell.IsRecordingFlag())
                    return;
                if (CFrameWnd* frame = GetDockingFrame()) {
                    frame->SendMessage(WM_COMMAND, kMeterCommand, 0);
                    frame->UpdateWindow();
                }
            });
        HWND hwnd = placeholder->m_hWnd;
        // Here the template's control is taken over instead of destroyed. The rectangle is stored
        // only on success, so m_meter being set also means that m_meterRect is valid.
        if (meter->SubclassWindow(hwnd)) {
            m_meter = std::move(meter);
            m_meter->GetWindowRect(&m_meterRect);
            MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&m_meterRect), 2);
        }
    }
    // Must follow the fields and the meter: their rectangles decide how large each group picture
    // is, and the finished pictures are handed to the fields.
    createBackgrounds();
    // A tip for each display control.
    if (m_toolTip.Create(this, TTS_ALWAYSTIP)) {
        // Gathered after all these controls were made. One that could not be made is null and gets
        // no tip.
        const std::pair<CWnd*, UINT> tips[] = {
            {GetField(kNowMbt), 33046},   {GetField(kNowSmpte), 33047}, {m_meter.get(), 16479},
            {GetField(kLoopStart), 16474}, {GetField(kLoopEnd), 16475}, {GetField(kRangeStart), 16471},
            {GetField(kRangeEnd), 16472},  {GetField(kTempo), 16478},   {m_slider.get(), 33048},
        };
        for (const auto& [control, text] : tips)
            if (control)
                m_toolTip.AddToolFromString(control, text);
        // A button's tip is asked for each time it shows, so it names the keys bound now.
        for (const auto& button : m_buttons)
            if (button)
                m_toolTip.AddWindowTool(button.get(), LPSTR_TEXTCALLBACKW);
    }
    if (CWnd* placeholder = GetDlgItem(static_cast<int>(kCloseButton))) {
        auto close = std::make_unique<CBitmapButton>();
        if (close->SubclassWindow(placeholder->m_hWnd) && close->LoadBitmaps(kCloseBitmap)) {
            close->SizeToContent();
            m_close = std::move(close);
        }
    }
    return TRUE;
}

BOOL CTransportBar::createButtons() {
    RECT previous{};
    bool havePrevious = false;
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        const ButtonLayout& layout = kButtons[i];
        RECT at{};
        // A found placeholder is destroyed even if the button then cannot be made, so no stray
        // template control remains in the bar.
        if (!takePlaceholder(*this, layout.command, &at))
            continue;  // a missing placeholder leaves the button out
        const int width = layout.command == ID_TRANSPORT_PLAY ? kPlayButtonWidth : kButtonWidth;
        // The first button made keeps its template position whatever its placement says. The
        // same-column placement takes over only the left edge and keeps the row of the template.
        if (havePrevious) {
            switch (layout.placement) {
            case ButtonLayout::kRightOfPrevious:
                at.left = previous.right;
                at.top = previous.top;
                break;
            case ButtonLayout::kRightOfPreviousPlus2:
                at.left = previous.right + 2;
                at.top = previous.top;
                break;
            case ButtonLayout::kSameColumn:
                at.left = previous.left;
                break;
            case ButtonLayout::kTemplate:
                break;
            }
        }
        at.right = at.left + width;
        at.bottom = at.top + kButtonHeight;
        HIMAGELIST images = loadImages(layout.bitmap, width);
        auto button = std::make_unique<CBmpBtn>();
        const DWORD style = WS_CHILD | WS_VISIBLE | (layout.toggle ? kToggleStyle : 0);
        // The list is freed here only while the button has no window. Once the window exists, the
        // list is left to the button, and destroying it here could free it twice.
        if (!images || !button->Create(u"", style, at, this, layout.command, images)) {
            if (images && !button->m_hWnd)
                ImageList_Destroy(images);
            continue;
        }
        // The bar's own update rules set the state, not the frame's routing.
        button->SetCommandUpdate(FALSE);
        // Previous moves on only for a button that was made, so a missing one leaves no gap:
        // without Stop, Play is put directly to the right of Rewind.
        m_buttons[i] = std::move(button);
        previous = at;
        havePrevious = true;
    }
    return TRUE;
}

void CTransportBar::createFields() {
    const DisplayFonts& fonts = GetDisplayFonts();
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        RECT at{};
        if (!takePlaceholder(*this, kFields[i], &at))
            continue;
        auto field = std::make_unique<CFakeEdit>();
        if (!field->Create(WS_CHILD | WS_VISIBLE, at, this, kFields[i]))
            continue;
        // The bar-and-beat time gets the bold font and the other fields the small one, each
        // falling back to the normal font when its own is missing.
        HFONT font = kFields[i] == kNowMbt ? (fonts.bold ? fonts.bold : fonts.normal) : (fonts.small ? fonts.small : fonts.normal);
        if (font)
            field->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Only a field that was made enlarges its group. Each group's rectangle is therefore the
        // union of the controls that really stand on its picture.
        m_fields[i] = std::move(field);
        if (kFields[i] == kNowMbt || kFields[i] == kNowSmpte)
            m_nowGroup = unionOf(m_nowGroup, at);
        else if (kFields[i] == kTempo)
            m_tempoGroup = unionOf(m_tempoGroup, at);
        else
            m_rangeGroup = unionOf(m_rangeGroup, at);
    }
    // The record mode and play range texts are painted straight onto the bar, so their areas are
    // added here to lie on the now picture.
    m_nowGroup = unionOf(unionOf(m_nowGroup, m_recordModeRect), m_playRangeRect);
}

void CTransportBar::createSlider() {
    RECT at{};
    if (!takePlaceholder(*this, kSlider, &at))
        return;
    auto slider = std::make_unique<CSliderCtrlBT>();
    if (!slider->Create(WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS, at, this, kSlider))
        return;
    // A slider position is a measure number, so one step is one measure. What a line or page step
    // does to the time is decided in onScroll.
    slider->SetLineSize(1);
    slider->SetPageSize(1);
    m_slider = std::move(slider);
}

// The three group pictures, tinted for the bar and stretched to their groups.
void CTransportBar::createBackgrounds() {
    // The meter shares the tempo picture. Its rectangle has to be in the group before the picture
    // is sized, since paintMeter copies its part from there.
    if (m_meter)
        m_tempoGroup = unionOf(m_tempoGroup, m_meterRect);
    CBitmapCache* cache = CBitmapCache::GetInstance();
    CClientDC screen(this);
    CDC source, target;
    source.CreateCompatibleDC(&screen);
    target.CreateCompatibleDC(&screen);
    const std::pair<UINT, std::pair<CBitmap*, const RECT*>> pictures[] = {
        {kRangeBackground, {&m_rangeBack, &m_rangeGroup}},
        {kTempoBackground, {&m_tempoBack, &m_tempoGroup}},
        {kNowBackground, {&m_nowBack, &m_nowGroup}},
    };
    for (const auto& [id, into] : pictures) {
        const RECT& group = *into.second;
        if (IsRectEmpty(&group) || !cache ||
            !cache->LoadBitmap(id, nullptr, &screen, GetColorFromTable(kColorPictureTint), kPictureKey))
            continue;
        // Noted as soon as the load succeeds, before the checks that may skip the picture, so that
        // the destructor releases every successful load.
        m_cachedPictures.push_back(id);
        CBitmap* tinted = cache->GetBitmap(id);
        BITMAP info{};
        if (!tinted || !GetObjectW(*tinted, sizeof info, &info))
            continue;
        const int w = group.right - group.left, h = group.bottom - group.top;
        // Made compatible with the screen and not with the memory context: a fresh memory context
        // holds a monochrome bitmap, and a bitmap made for it would have no colours.
        into.first->CreateCompatibleBitmap(&screen, w, h);
        HGDIOBJ oldSource = source.SelectObject(tinted->m_hObject);
        HGDIOBJ oldTarget = target.SelectObject(into.first->m_hObject);
        target.SetStretchBltMode(COLORONCOLOR);
        target.StretchBlt(0, 0, w, h, &source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        // A bitmap can be selected into only one device context at a time. Both are deselected
        // here so that the picture can be selected again when the bar and the meter paint.
        source.SelectObject(oldSource);
        target.SelectObject(oldTarget);
    }
    // Each field shows its group's picture behind its text.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (!m_fields[i])
            continue;
        RECT group{};
        const CBitmap* picture = backgroundOf(kFields[i], &group);
        if (!picture || !picture->m_hObject)
            continue;
        RECT at{};
        m_fields[i]->GetWindowRect(&at);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&at), 2);
        m_fields[i]->m_bBitmapBackground = TRUE;
        // The offset is the field's place within its group: a field at x 130 in a group that
        // starts at x 100 shows the picture from x 30 on, so field and bar join without a seam.
        m_fields[i]->SetBitmap(static_cast<HBITMAP>(picture->m_hObject), at.left - group.left, at.top - group.top);
    }
}

const CBitmap* CTransportBar::backgroundOf(UINT id, RECT* group) const {
    switch (id) {
    case kNowMbt:
    case kNowSmpte:
        *group = m_nowGroup;
        return &m_nowBack;
    case kTempo:
    case kMeter:
        *group = m_tempoGroup;
        return &m_tempoBack;
    // The loop and range fields come here, as does an id that is not listed above.
    default:
        *group = m_rangeGroup;
        return &m_rangeBack;
    }
}

CBmpBtn* CTransportBar::GetButton(UINT command) const {
    // Null stands both for a command that is not in the table and for a button that could not be
    // made, so callers must test the result.
    for (std::size_t i = 0; i < kButtons.size(); ++i)
        if (kButtons[i].command == command)
            return m_buttons[i].get();
    return nullptr;
}

CFakeEdit* CTransportBar::GetField(UINT id) const {
    // Null for an unknown id and for a field that was left out, as with GetButton.
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i] == id)
            return m_fields[i].get();
    return nullptr;
}

CSeq* CTransportBar::GetWorkingSeq() {
    // During playback the engine's current sequence comes first, as it can differ from the active
    // one. Without an engine or a current sequence the active one is used, and that may be null as
    // well.
    if (m_shell.IsPlayingFlag()) {
        ISeqEngineState* engine = GetSeqEngineState();
        if (CSeq* current = engine ? engine->GetCurrentSeq() : nullptr)
            return current;
    }
    return m_shell.GetActiveSeq();
}

void CTransportBar::setButtonState(UINT command, BOOL enabled, BOOL pressed) {
    CBmpBtn* button = GetButton(command);
    if (!button)
        return;
    // Compared as truth values, because two BOOLs can both be true and yet differ in number. The
    // test keeps the frequent updates from repainting a button that has not changed.
    if ((button->IsWindowEnabled() != FALSE) != (enabled != FALSE))
        button->EnableWindow(enabled);
    if ((button->GetCheck() != FALSE) != (pressed != FALSE))
        button->SetCheck(pressed);
}

void CTransportBar::setText(CString& text, UINT stringId, const RECT& area) {
    // Id 0 stands for no text. The area is invalidated without erasing because paint() fills the
    // background itself.
    const CString next = stringId ? barString(stringId) : CString();
    if (next == text)
        return;
    text = next;
    InvalidateRect(&area, FALSE);
}

void CTransportBar::setField(UINT id, const CString& text) {
    if (CFakeEdit* field = GetField(id)) {
        // The shown text is read back and compared, so an unchanged value does not make the field
        // repaint.
        CString old;
        field->GetWindowText(old);
        if (old != text)
            field->SetWindowText(text.GetString());
    }
}

void CTransportBar::UpdateNowDisplay(std::int32_t nowTick, CSeq* seq) {
    // Skipped while both tick and sequence are the same as last time. The sequence counts too,
    // because the same tick can have another measure or frame time in another sequence. Setting
    // m_lastNow to -1 forces a fresh display.
    if (!seq || (nowTick == m_lastNow && seq == m_lastNowSeq))
        return;
    m_lastNow = nowTick;
    m_lastNowSeq = seq;
    WCHAR text[64] = {};
    seq->FormatMbt(nowTick, text, 64, false);
    setField(kNowMbt, CString(text));
    std::int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    seq->FramesToHmsf(seq->TicksToFrames(nowTick, 0), &hours, &minutes, &seconds, &frames);
    CString smpte;
    smpte.Format(u"%02d:%02d:%02d:%02d", hours, minutes, seconds, frames);
    setField(kNowSmpte, smpte);
    // The slider is left alone until updateSlider has given it a range, which is what a maximum
    // above 0 means.
    if (m_slider && m_lastSliderMax > 0) {
        CMeterMap* meters = seq->GetMeterMap();
        // Limited to the top of the range: with a maximum of 8 the range is 1 to 9, and a now time
        // in measure 12 shows at 9. Without a meter map the slider stays at 1.
        const int measure = std::min(meters ? meters->TicksToMeasure(nowTick) : 1, m_lastSliderMax + 1);
        if (m_slider->GetPos() != measure)
            m_slider->SetPos(measure);
    }
}

void CTransportBar::updateSlider(CSeq* p, bool due) {
    if (!m_slider)
        return;
    if (!p) {
        if (m_slider->GetPos() != 1 || m_slider->GetRangeMin() != 0 || m_slider->GetRangeMax() != 0) {
            m_slider->SetRange(0, 0);
            m_slider->SetPos(1);
        }
        // Zero keeps UpdateNowDisplay away from the slider. As a real maximum is at least 2, the
        // next sequence is also sure to set the range anew.
        m_lastSliderMax = 0;
        return;
    }
    if (!due)
        return;
    CMeterMap* meters = p->GetMeterMap();
    // The measure in which the sequence ends, but at least 2, so that an empty or very short
    // sequence still gives the range 1 to 3.
    const int maximum = std::max(2, meters ? meters->TicksToMeasure(p->GetEndTicks(0)) : 2);
    // This has to run before UpdateNowDisplay in the same update: the tick itself may not have
    // changed, and the reset below is what makes the position be set again.
    if (maximum != m_lastSliderMax) {
        m_lastSliderMax = maximum;
        m_slider->SetRange(1, maximum + 1, TRUE);
        m_slider->SetLineSize(1);
        m_slider->SetPageSize(1);
        m_lastNow = -1;  // the position follows the new range
    }
}

void CTransportBar::updateValueFields(CSeq* p) {
    const int smpte = GetPropDisplaySettings().smpteDisplay ? 1 : 0;
    // A switch of the time format changes the texts but not the ticks, so the cached times alone
    // would not show that the fields are out of date.
    const bool reformat = smpte != m_lastSmpteDisplay;
    m_lastSmpteDisplay = smpte;
    ITimePropertyHostProvider* host = m_shell.GetTimeHostProvider(p);
    const CSeqShuttleProps& range = p->GetShuttleProps();
    // The order must match the field ids from kLoopStart on, because the index is added to that id
    // below. Rounding to whole ticks turns 98304, which is 1.5 ticks, into 2.
    const std::int64_t times[4] = {wholeTicks(p->GetLoopStart()), wholeTicks(p->GetLoopEnd()), wholeTicks(range.from),
                                   wholeTicks(range.thru)};
    for (int i = 0; i < 4; ++i) {
        if (times[i] == m_lastTimes[i] && !reformat)
            continue;
        m_lastTimes[i] = times[i];
        CString text;
        CPropTime(host, static_cast<std::int32_t>(std::clamp<std::int64_t>(times[i], 0, kBarLatestTick)), 0, kBarLatestTick, FALSE)
            .Format(text);
        setField(kLoopStart + static_cast<UINT>(i), text);
    }
    setText(m_recordModeText, p->GetRecordMode() == 1 ? kBarStrReplace : kBarStrAdd, m_recordModeRect);
    setText(m_playRangeText, range.flag1 && range.flag3 ? kStrRangeRepeats : 0, m_playRangeRect);
    CTempoMap* tempos = p->GetTempoMap();
    // The tempo in force at the now time. Without a map or an entry the initial tempo is shown.
    const CTempoEntry* entry = tempos ? tempos->GetEntry(tempos->FindEntryByTick(p->GetNowWholeTicks())) : nullptr;
    const std::int32_t tempo = entry ? entry->tempo : kInitialTempo.tempo;
    // The now time moves on each update during playback, but the text is formatted only when it
    // crosses into an entry with another tempo.
    if (tempo != m_lastTempo) {
        m_lastTempo = tempo;
        CString text;
        CPropIntFix100(tempo, kMinimumTempo, kMaximumTempo, 100, 1000).Format(text);
        setField(kTempo, text);
    }
}

void CTransportBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {
    // The rules below run in order: the slider's range before its position, and the refresh time
    // last among the steps that depend on it. Both parameters are unused, so EditField can call
    // this with a null frame.
    const std::int64_t now = static_cast<std::int64_t>(GetTickCount64());
    // 1: the expensive parts at most every 100 ms.
    const bool due = !m_refreshed || now - m_lastRefresh > kRefreshMs;
    CSeq* p = GetWorkingSeq();
    const BOOL playing = m_shell.IsPlayingFlag();
    const BOOL recording = m_shell.IsRecordingFlag();
    const BOOL running = playing || recording;
    const BOOL haveP = p != nullptr;

    // 2.
    auto enable = [](CWnd* control, BOOL on) {
        if (control && (control->IsWindowEnabled() != FALSE) != (on != FALSE))
            control->EnableWindow(on);
    };
    // These stay usable during recording, whereas the loop and range fields below are locked then.
    for (UINT id : {kNowMbt, kNowSmpte, kTempo})
        enable(GetField(id), haveP);
    for (UINT id : {kLoopStart, kLoopEnd, kRangeStart, kRangeEnd})
        enable(GetField(id), haveP && !recording);
    // The slider and the meter are locked during playback as well, since moving the time or
    // changing the meter needs a stopped transport.
    enable(m_slider.get(), haveP && !running);
    enable(m_meter.get(), haveP && !running);

    // 3.
    updateSlider(p, due);
    if (p) {
        UpdateNowDisplay(p->GetNowWholeTicks(), p);
        if (due) {
            CMeterMap* meters = p->GetMeterMap();
            const CMeterEntry* entry = meters ? meters->GetEntry(meters->FindEntryByTick(p->GetNowWholeTicks())) : nullptr;
            // Without an entry the default one is shown, the same fallback that paintMeter uses,
            // so this comparison matches what is on the screen.
            const CMeterEntry shown = entry ? *entry : CMeterEntry{};
            if (shown.beats != m_lastMeter.beats || shown.denominatorCode != m_lastMeter.denominatorCode ||
                shown.key != m_lastMeter.key) {
                m_lastMeter = shown;
                if (m_meter)
                    m_meter->Invalidate(FALSE);
            }
        }
        // 4 to 6.
        updateValueFields(p);
    }
    if (due) {
        // Set only when the expensive parts ran. If each update set it, updates less than 100 ms
        // apart would keep them from ever running again.
        m_lastRefresh = now;
        m_refreshed = true;
    }
    // A copy, or the default settings without a sequence, so the rules below can read the flags
    // without testing p each time.
    const CSeqShuttleProps range = p ? p->GetShuttleProps() : CSeqShuttleProps();

    // 7: Play, with its alternate picture while a play selection runs.
    const BOOL playEnabled = m_shell.GetPlayListCount() > 0 || m_shell.GetActiveSeq() != nullptr;
    if (CBmpBtn* play = GetButton(ID_TRANSPORT_PLAY)) {
        // Each swap hands one list to the button and keeps the one it returns. The member that is
        // set tells which picture is showing, so the exchange happens only when the state changes
        // and not on each update.
        const bool alternate = running && m_shell.IsPlaySelection();
        if (alternate && !m_ownPlay)
            m_ownPlay = play->SetImageList(std::exchange(m_alternatePlay, nullptr), FALSE);
        else if (!alternate && m_ownPlay)
            m_alternatePlay = play->SetImageList(std::exchange(m_ownPlay, nullptr), FALSE);
    }
    setButtonState(ID_TRANSPORT_PLAY, playEnabled, running);
    // 8.
    setButtonState(ID_TRANSPORT_STOP, haveP && running, FALSE);
    // 9.
    const BOOL armed = p && p->GetCounter(CSeq::kArmedCounter) > 0;
    setButtonState(ID_TRANSPORT_RECORD, armed || (p && m_shell.CanRecordIntoCurrentTrack(p)), recording);
    // 10.
    const BOOL autoWrite = haveP && !armed && m_shell.HasAutomationRecordEnabled(p);
    setButtonState(kAutomationWrite, autoWrite, autoWrite && m_shell.IsAutomationWriteRequested());
    // 11.
    const BOOL engineEnabled = haveP && !running;
    setButtonState(kAudioEngine, engineEnabled, engineEnabled && m_shell.IsAudioEngineRunning());
    // 12.
    setButtonState(kPlayRange, haveP && !recording && !m_shell.IsAutomationWriteRequested(),
                   haveP && range.flag1 && range.flag3);
    // 13.
    for (UINT command : {kPanic, ID_TRANSPORT_REWIND, kGoToEnd})
        setButtonState(command, haveP, FALSE);
    // 14.
    setButtonState(kRecordOptions, haveP && !recording, FALSE);
    setButtonState(kLoopFromSelection, haveP && !recording, FALSE);
    setButtonState(kLoopOnOff, haveP && !recording, haveP && p->IsLoopEnabled());
    // 15.
    for (UINT command : {kRangeFromSelection, kTempoDialog, kMetronome})
        setButtonState(command, haveP && !recording, FALSE);
}

void CTransportBar::onClose() {
    // A handler, when set, replaces the default completely; the bar is then not hidden here.
    if (m_closeHandler) {
        m_closeHandler();
        return;
    }
    if (CFrameWnd* frame = GetDockingFrame())
        frame->ShowControlBar(this, FALSE, FALSE);
}

void CTransportBar::onScroll(WPARAM code) {
    CSeq* p = GetWorkingSeq();
    // The slider is normally disabled in these states. The test also stops a scroll that arrives
    // before the next update has disabled it.
    if (!p || m_shell.IsPlayingFlag() || m_shell.IsRecordingFlag() || !m_slider)
        return;
    CMeterMap* meters = p->GetMeterMap();
    if (!meters)
        return;
    const std::int32_t now = p->GetNowWholeTicks();
    // Starts at the current time, so a step that finds no earlier or later beat or measure can
    // leave the position where it is.
    std::int32_t to = now;
    switch (code) {
    case SB_LINEUP:
        meters->PrevBeatStart(&to, now);
        break;
    case SB_LINEDOWN:
        meters->NextBeatStart(&to, now);
        break;
    case SB_PAGEUP:
        meters->PrevMeasureStart(&to, now);
        break;
    case SB_PAGEDOWN:
        meters->NextMeasureStart(&to, now);
        break;
    case SB_THUMBTRACK:
        // The slider position is taken as the measure, at its first beat and tick 0: position 5
        // goes to the start of measure 5.
        meters->MbtToTicks(&to, m_slider->GetPos(), 1, 0);
        break;
    case SB_TOP:
        // Rewind moves the now time itself; the result is only read back, and the setting of the
        // time below is left out for this code.
        p->Rewind();
        to = p->GetNowWholeTicks();
        break;
    case SB_BOTTOM:
        to = p->GetTrackEndTicks();
        break;
    default:
        return;  // the thumb position and the end of a scroll change nothing
    }
    if (code != SB_TOP)
        p->SetNowWholeTicks(to);
    // Repaints what is pending at once, so the display can follow while the thumb is being
    // dragged.
    if (CFrameWnd* frame = GetDockingFrame())
        frame->UpdateWindow();
    // Also puts the thumb right: a line step moves the control by a whole measure but the time
    // only by a beat, and the position is set back to the measure of the new time.
    UpdateNowDisplay(p->GetNowWholeTicks(), p);
}

void CTransportBar::EditField(UINT id) {
    int exitKey = 0;
    while (id) {
        // Fetched and tested again on each round, because the modal editor before it may have
        // changed the working sequence or the state of the fields.
        CSeq* p = GetWorkingSeq();
        if (!p || !GetField(id) || !GetField(id)->IsWindowEnabled())
            return;
        const BOOL accepted = runEditor(id, p, &exitKey);
        UINT next = 0;
        // Tab after a loop or range start goes on to its end.
        if (accepted && exitKey == VK_TAB && (id == kLoopStart || id == kRangeStart)) {
            // Relies on the id of each end field directly following that of its start field.
            next = id + 1;
            // Brings the fields up to date before the end is edited: a start placed behind the end
            // has moved the end too. It also refreshes the enabled state that the loop tests next.
            OnUpdateCmdUI(nullptr, FALSE);
        }
        id = next;
    }
}

BOOL CTransportBar::runEditor(UINT id, CSeq* p, int* exitKey) {
    const BOOL recording = m_shell.IsRecordingFlag();
    // The tempo field stays enabled during recording to show the tempo, so the edit has to be
    // refused here.
    if ((id == kLoopStart || id == kTempo) && recording)
        return FALSE;
    ITimePropertyHostProvider* host = m_shell.GetTimeHostProvider(p);
    // Taken before the modal edit. During playback the time moves on, but a tempo edit still
    // applies to the entry found at this tick.
    const std::int32_t now = p->GetNowWholeTicks();
    CSeqShuttleProps range = p->GetShuttleProps();
    CTempoMap* tempos = p->GetTempoMap();
    // Stays -1 without a tempo map. The editor can then still show the initial tempo, but the
    // result is refused further down.
    const int tempoIndex = tempos ? tempos->FindEntryByTick(now) : -1;
    CTempoEntry tempoEntry = tempos && tempos->GetEntry(tempoIndex) ? *tempos->GetEntry(tempoIndex) : kInitialTempo;
    auto clampTick = [](std::int64_t ticks) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(ticks, 0, kBarLatestTick));
    };
    std::unique_ptr<CProperty> property;
    switch (id) {
    case kNowMbt:
        property = std::make_unique<CPropMBT>(host, now, 0, kBarLatestTick);
        break;
    case kNowSmpte:
        property = std::make_unique<CPropHMSF>(host, now, 0, kBarLatestTick, FALSE);
        break;
    case kLoopStart:
    case kLoopEnd:
        property = std::make_unique<CPropTime>(host, clampTick(wholeTicks(id == kLoopStart ? p->GetLoopStart() : p->GetLoopEnd())),
                                               0, kBarLatestTick, FALSE);
        break;
    case kRangeStart:
    case kRangeEnd:
        property = std::make_unique<CPropTime>(host, clampTick(wholeTicks(id == kRangeStart ? range.from : range.thru)), 0,
                                               kBarLatestTick, FALSE);
        break;
    case kTempo:
        property = std::make_unique<CPropIntFix100>(tempoEntry.tempo, kMinimumTempo, kMaximumTempo, 100, 1000);
        break;
    default:
        return FALSE;
    }
    CFakeEdit* field = GetField(id);
    RECT cell{};
    field->GetWindowRect(&cell);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&cell), 2);
    const DisplayFonts& fonts = GetDisplayFonts();
    HFONT font = fonts.normal;
    // The editor needs the line height plus 4. A lower cell grows around its middle: with 24
    // needed and 17 present, the 7 missing pixels become 3 above and 4 below, so an odd pixel goes
    // to the bottom.
    const int needed = fonts.lineHeight + 4;
    const int height = cell.bottom - cell.top;
    if (needed > height) {
        const int grow = needed - height;
        cell.top -= grow / 2;
        cell.bottom += grow - grow / 2;
    }
    field->ShowWindow(SW_HIDE);
    CCellPropEditCtrl editor(host, property.get(), -1);
    // Set only while the editor runs. The editor is a local object, so the pointer has to be
    // cleared as soon as EditCell returns.
    m_editor = &editor;
    const BOOL committed = editor.EditCell(this, cell, WS_BORDER | ES_AUTOHSCROLL, 0, id == kTempo ? 1 : 0, font, 1, nullptr);
    m_editor = nullptr;
    *exitKey = editor.GetExitKey();
    // EditCell is modal and handles messages, so the windows may have been destroyed by the time
    // it returns.
    if (m_hWnd && field->m_hWnd)
        field->ShowWindow(SW_SHOW);
    if (!committed)
        return FALSE;

    // The accepted time in 48.16 ticks.
    auto timeOf = [&]() -> std::int64_t {
        // Each time property has its own class and getter, so the cast finds the one made above.
        // The tempo property matches none of them and is read separately.
        std::int32_t ticks = 0;
        if (auto* mbt = dynamic_cast<const CPropMBT*>(property.get()))
            ticks = mbt->GetTicks();
        else if (auto* hmsf = dynamic_cast<const CPropHMSF*>(property.get()))
            ticks = hmsf->Get();
        else if (auto* time = dynamic_cast<const CPropTime*>(property.get()))
            ticks = time->Get();
        // The fraction bits are 0, so an edited time lies on a whole tick: 1920 ticks become
        // 125829120.
        return static_cast<std::int64_t>(ticks) << 16;
    };
    // Nothing here sets the field's own text. The next update sees that the sequence differs from
    // the cached value and formats it again.
    switch (id) {
    case kNowMbt:
    case kNowSmpte:
        m_shell.SetDocNowTime(p, CXTime(p->GetTimeServer(), static_cast<std::int32_t>(timeOf() >> 16)));
        break;
    case kLoopStart: {
        const std::int64_t start = timeOf();
        // A start behind the end takes the end along, so the loop never ends before it starts; the
        // two may be equal.
        p->SetLoopStart(start);
        if (p->GetLoopEnd() < start)
            p->SetLoopEnd(start);
        m_shell.NotifyAllDocs(kHintPlayRange, -1);
        break;
    }
    case kLoopEnd: {
        const std::int64_t end = timeOf();
        // The mirror case: an end before the start pulls the start back to it.
        p->SetLoopEnd(end);
        if (p->GetLoopStart() > end)
            p->SetLoopStart(end);
        m_shell.NotifyAllDocs(kHintPlayRange, -1);
        break;
    }
    case kRangeStart:
    case kRangeEnd: {
        const std::int64_t at = timeOf();
        if (id == kRangeStart) {
            // A new start at or behind the end pushes the end one tick past it, so this edit
            // leaves a range of at least one tick.
            range.from = at;
            if (range.thru <= at)
                range.thru = at + CSeqShuttleProps::kOneTick;
        } else {
            // An end before the start pulls the start to the same tick. An end equal to the start
            // is kept as entered.
            range.thru = at;
            if (range.from > at)
                range.from = at;
        }
        // The settings edited here are a copy; they reach the sequence only through this call.
        if (m_commands)
            m_commands->ApplyShuttleProps(p, range);
        m_shell.NotifyDocument(p, kHintPlayRange, -1);
        break;
    }
    case kTempo: {
        const std::int32_t tempo = static_cast<const CPropIntFix100&>(*property).Get();
        // An unchanged tempo adds no undo step and sends no hint. Without a tempo map there is no
        // entry to change.
        if (tempo == tempoEntry.tempo || tempoIndex < 0)
            return FALSE;
        tempoEntry.tempo = tempo;
        // The whole entry is passed back with only its tempo replaced, so its other values stay as
        // they were. The change becomes one named undo step.
        if (!CModifyTempo::Execute(p, tempoIndex, tempoEntry, this, kStrTempoChange))
            return FALSE;
        m_shell.NotifyDocument(p, kHintTempo, now);
        break;
    }
    default:
        break;
    }
    return TRUE;
}

void CTransportBar::paintMeter(HDC hdc, const RECT& client) {
    CDC dc;
    dc.Attach(hdc);
    dc.FillSolidRect(&client, GetColorFromTable(kColorBarBackground));
    if (m_tempoBack.m_hObject) {
        CDC source;
        source.CreateCompatibleDC(&dc);
        HGDIOBJ old = source.SelectObject(m_tempoBack.m_hObject);
        // Copies the part of the tempo group's picture that lies under the meter, so the field
        // blends into the bar around it.
        dc.BitBlt(0, 0, client.right, client.bottom, &source, m_meterRect.left - m_tempoGroup.left,
                  m_meterRect.top - m_tempoGroup.top, SRCCOPY);
        source.SelectObject(old);
    }
    if (CSeq* p = GetWorkingSeq()) {
        CMeterMap* meters = p->GetMeterMap();
        const CMeterEntry* entry = meters ? meters->GetEntry(meters->FindEntryByTick(p->GetNowWholeTicks())) : nullptr;
        const CMeterEntry shown = entry ? *entry : CMeterEntry{};
        const COLORREF colour = GetColorFromTable(kColorBarText);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(colour);
        const DisplayFonts& fonts = GetDisplayFonts();
        HGDIOBJ oldFont = fonts.small ? dc.SelectObject(fonts.small) : nullptr;
        RECT top = client, bottom = client;
        // The beats are drawn in the upper half and the beat unit in the lower one: a height of 30
        // is split at 15.
        top.bottom = bottom.top = (client.top + client.bottom) / 2;
        CString beats;
        beats.Format(u"%d", shown.beats);
        dc.DrawText(beats, &top, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
        if (INoteGlyphDrawer* glyphs = GetNoteGlyphDrawer()) {
            // The code is the power of two of the beat unit: 2 gives 4 and 3 gives 8. The clamp to
            // 0 to 30 keeps the shift within a positive int.
            glyphs->DrawNoteGlyph(hdc, bottom, 1 << std::clamp(shown.denominatorCode, 0, 30), colour);
        } else {
            CString unit;
            unit.Format(u"%d", 1 << std::clamp(shown.denominatorCode, 0, 30));
            dc.DrawText(unit, &bottom, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
        }
        if (oldFont)
            dc.SelectObject(oldFont);
    }
    // The context belongs to the caller, which still needs it for EndPaint. Without the detach,
    // the wrapper's destructor would delete it.
    dc.Detach();
}

void CTransportBar::paint() {
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(m_hWnd, &ps);
    CDC dc;
    dc.Attach(hdc);
    RECT client{};
    GetClientRect(&client);
    // The whole client area is filled first, then the pictures and last the texts. This is why the
    // bar can skip erasing its background.
    dc.FillSolidRect(&client, GetColorFromTable(kColorBarBackground));
    CDC source;
    source.CreateCompatibleDC(&dc);
    for (const auto& [picture, group] : {std::pair{&m_rangeBack, &m_rangeGroup}, std::pair{&m_tempoBack, &m_tempoGroup},
                                         std::pair{&m_nowBack, &m_nowGroup}}) {
        if (!picture->m_hObject)
            continue;
        HGDIOBJ old = source.SelectObject(picture->m_hObject);
        // Copied without stretching, because createBackgrounds made each picture exactly as large
        // as its group.
        dc.BitBlt(group->left, group->top, group->right - group->left, group->bottom - group->top, &source, 0, 0, SRCCOPY);
        source.SelectObject(old);
    }
    // Keeps the picture visible behind the letters; an opaque background would draw a box around
    // each text.
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetColorFromTable(kColorBarText));
    const DisplayFonts& fonts = GetDisplayFonts();
    if (fonts.small)
        dc.SelectObject(fonts.small);
    else
        dc.SelectStockObject(DEFAULT_GUI_FONT);
    RECT area = m_recordModeRect;
    dc.DrawText(m_recordModeText, &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    area = m_playRangeRect;
    dc.DrawText(m_playRangeText, &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    // Must come before EndPaint, which releases the context; the wrapper may not delete it.
    dc.Detach();
    EndPaint(m_hWnd, &ps);
}
