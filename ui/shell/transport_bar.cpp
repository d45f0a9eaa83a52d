#include "ui/shell/transport_bar.h"

#include <cstdio>

#include "foundation/threads/recursive_lock.h"
#include "interfaces/engine_state.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "platform/ui/bitmap_button.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/fake_edit.h"
#include "ui/framework/dialogs/bmp_btn.h"

namespace {

constexpr UINT kStrTitle = 16445, kStrRangeRepeats = 17646;
// Commands of the buttons that the update rules name.
constexpr UINT kGoToEnd = 32909, kAutomationWrite = 33549, kLoopOnOff = 34087, kAudioEngine = 33614,
    kPanic = 32822, kRecordOptions = 32901, kLoopFromSelection = 32976, kPlayRange = 32953,
    kRangeFromSelection = 33022, kTempoDialog = 32893, kMetronome = 33149;
// Screen colours: the bar's background and its texts.
constexpr int kColorBarBackground = 94, kColorBarText = 95;
// The expensive parts of the idle update run at most this often.
constexpr std::int64_t kRefreshMs = 100;
constexpr UINT kToggleStyle = 0x2;

CString barString(UINT id) { return CString(resources::loadString(id).c_str()); }

// Images of `width` x 22 side by side in bitmap `id`; null when the bitmap is missing.
HIMAGELIST loadImages(UINT id, int width) {
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id))
        return nullptr;
    HIMAGELIST list = ImageList_Create(width, CTransportBar::kButtonHeight, ILC_COLOR32, 5, 0);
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
    item->GetWindowRect(rect);
    MapWindowPoints(nullptr, bar.m_hWnd, reinterpret_cast<POINT*>(rect), 2);
    ::DestroyWindow(item->m_hWnd);
    return TRUE;
}

}  // namespace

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

CTransportBar::CTransportBar(ITransportShell& shell) : m_shell(shell) {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        paint();
        return 0;
    });
    // Painting covers the whole client area.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return 1; });
}

BOOL CTransportBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kCloseButton) {
        if (HIWORD(wParam) == BN_CLICKED)
            onClose();
        return TRUE;
    }
    return CDialogBar::OnCommand(wParam, lParam);
}

CTransportBar::~CTransportBar() {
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
        if (!takePlaceholder(*this, placeholder, rect))
            return FALSE;
    }
    m_alternatePlay = loadImages(kAlternatePlayBitmap, kPlayButtonWidth);
    if (!m_alternatePlay)
        return FALSE;
    createButtons();
    createNowFields();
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
        if (!takePlaceholder(*this, layout.command, &at))
            continue;  // a missing placeholder leaves the button out
        const int width = layout.command == ID_TRANSPORT_PLAY ? kPlayButtonWidth : kButtonWidth;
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
        if (!images || !button->Create(u"", style, at, this, layout.command, images)) {
            if (images && !button->m_hWnd)
                ImageList_Destroy(images);
            continue;
        }
        // The bar's own update rules set the state, not the frame's routing.
        button->SetCommandUpdate(FALSE);
        m_buttons[i] = std::move(button);
        previous = at;
        havePrevious = true;
    }
    return TRUE;
}

void CTransportBar::createNowFields() {
    for (UINT id : {kNowMbt, kNowSmpte}) {
        RECT at{};
        if (!takePlaceholder(*this, id, &at))
            continue;
        auto field = std::make_unique<CFakeEdit>();
        if (!field->Create(WS_CHILD | WS_VISIBLE, at, this, id))
            continue;
        (id == kNowMbt ? m_nowMbt : m_nowSmpte) = std::move(field);
    }
}

CBmpBtn* CTransportBar::GetButton(UINT command) const {
    for (std::size_t i = 0; i < kButtons.size(); ++i)
        if (kButtons[i].command == command)
            return m_buttons[i].get();
    return nullptr;
}

CFakeEdit* CTransportBar::GetNowField(UINT id) const {
    return id == kNowMbt ? m_nowMbt.get() : id == kNowSmpte ? m_nowSmpte.get() : nullptr;
}

CSeq* CTransportBar::GetWorkingSeq() {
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
    if ((button->IsWindowEnabled() != FALSE) != (enabled != FALSE))
        button->EnableWindow(enabled);
    if ((button->GetCheck() != FALSE) != (pressed != FALSE))
        button->SetCheck(pressed);
}

void CTransportBar::setText(CString& text, UINT stringId, const RECT& area) {
    const CString next = stringId ? barString(stringId) : CString();
    if (next == text)
        return;
    text = next;
    InvalidateRect(&area, FALSE);
}

void CTransportBar::UpdateNowDisplay(std::int32_t nowTick, CSeq* seq) {
    if (!seq || (nowTick == m_lastNow && seq == m_lastNowSeq))
        return;
    m_lastNow = nowTick;
    m_lastNowSeq = seq;
    if (m_nowMbt) {
        WCHAR text[64] = {};
        seq->FormatMbt(nowTick, text, 64, false);
        m_nowMbt->SetWindowText(text);
    }
    if (m_nowSmpte) {
        std::int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
        seq->FramesToHmsf(seq->TicksToFrames(nowTick, 0), &hours, &minutes, &seconds, &frames);
        CString text;
        text.Format(u"%02d:%02d:%02d:%02d", hours, minutes, seconds, frames);
        m_nowSmpte->SetWindowText(text.GetString());
    }
}

void CTransportBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {
    const std::int64_t now = GetTimeMsec();
    const bool due = now - m_lastRefresh > kRefreshMs;
    CSeq* p = GetWorkingSeq();
    const BOOL playing = m_shell.IsPlayingFlag();
    const BOOL recording = m_shell.IsRecordingFlag();
    const BOOL running = playing || recording;
    const BOOL haveP = p != nullptr;

    for (CFakeEdit* field : {m_nowMbt.get(), m_nowSmpte.get()})
        if (field && (field->IsWindowEnabled() != FALSE) != (haveP != FALSE))
            field->EnableWindow(haveP);
    if (p)
        UpdateNowDisplay(p->GetNowWholeTicks(), p);
    if (due)
        m_lastRefresh = now;

    const CSeqShuttleProps range = p ? p->GetShuttleProps() : CSeqShuttleProps();
    if (p) {
        setText(m_playRangeText, range.flag1 && range.flag3 ? kStrRangeRepeats : 0, m_playRangeRect);
    }

    // 7: Play, with its alternate picture while a play selection runs.
    const BOOL playEnabled = m_shell.GetPlayListCount() > 0 || m_shell.GetActiveSeq() != nullptr;
    if (CBmpBtn* play = GetButton(ID_TRANSPORT_PLAY)) {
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
    if (m_closeHandler) {
        m_closeHandler();
        return;
    }
    if (CFrameWnd* frame = GetDockingFrame())
        frame->ShowControlBar(this, FALSE, FALSE);
}

void CTransportBar::paint() {
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(m_hWnd, &ps);
    CDC dc;
    dc.Attach(hdc);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetColorFromTable(kColorBarBackground));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetColorFromTable(kColorBarText));
    dc.SelectStockObject(DEFAULT_GUI_FONT);
    RECT area = m_recordModeRect;
    dc.DrawText(m_recordModeText, &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    area = m_playRangeRect;
    dc.DrawText(m_playRangeText, &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    dc.Detach();
    EndPaint(m_hWnd, &ps);
}
