/*
 * Shows the toolbar project's now time in two text fields and a measure slider, and moves it from
 * each of them. Idle updates refresh each control on its own clock stamp, while SetNowTime writes
 * pushed ticks to the same controls without that throttle. Both place the slider through
 * setSliderPosition, which depends on the end measure that UpdateControls stored. In the other
 * direction a field edit goes to the shell, and a slider code becomes a new position set on the
 * project.
 */
#include "ui/shell/toolbar_now.h"

#include <algorithm>

#include "model/seq/seq.h"
#include "platform/system/clock.h"
#include "model/time/meter_map.h"
#include "model/time/time_server.h"
#include "model/time/xtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/transport_commands.h"

namespace {

constexpr std::int32_t kNowLatestTick = 0x7FFFFFFF;
constexpr UINT kTipNowMbt = 33046, kTipNowSmpte = 33047, kTipNowSlider = 33048;
constexpr std::int64_t kFieldRefreshMs = 100, kSmpteRefreshMs = 80, kSliderRefreshMs = 100;

}  // namespace

CToolBarNow::CToolBarNow(const ToolbarServices& services) : CToolBarFamily(services, kResource) {
    onCommand(kMbtField, [this] { EditNowField(kMbtField); });
    onCommand(kSmpteField, [this] { EditNowField(kSmpteField); });
    onMessage(WM_HSCROLL, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // lParam names the control that sent the scroll, which keeps out messages from other
        // sources. Only the code in the low word is used; the position is read from the slider
        // itself.
        if (reinterpret_cast<HWND>(lParam) == m_slider.m_hWnd)
            onScroll(LOWORD(wParam));
        return Default();
    });
}

BOOL CToolBarNow::CreateControls() {
    const bool japanese = IsJapaneseUI();
    const int mbtWidth = CharsToPixels(japanese ? 16 : 14), smpteWidth = CharsToPixels(japanese ? 13 : 11);
    RECT fields{}, slider{};
    // One separator carries both fields, split with a two-pixel gap. At 6 pixels a character it is
    // 84 + 66 = 150 wide: the first field covers 0 to 83 and the second 85 to 150.
    if (!InsertSeparator(0, kMbtField, mbtWidth + smpteWidth, &fields))
        return FALSE;
    const RECT mbt{fields.left, fields.top + 1, fields.left + mbtWidth - 1, fields.bottom - 1};
    const RECT smpte{fields.left + mbtWidth + 1, fields.top + 1, fields.right, fields.bottom - 1};
    const DisplayFonts& fonts = GetDisplayFonts();
    if (!CreateField(m_mbt, kMbtField, mbt, u"", kTipNowMbt, fonts.bold ? fonts.bold : fonts.normal) ||
        !CreateField(m_smpte, kSmpteField, smpte, u"", kTipNowSmpte))
        return FALSE;
    // Index 3 counts the separator just inserted at 0, so the slider comes after two of the
    // resource's buttons.
    if (!InsertSeparator(3, kSliderId, CharsToPixels(16), &slider))
        return FALSE;
    if (!m_slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS, slider, this, kSliderId))
        return FALSE;
    m_slider.SetLineSize(1);
    m_slider.SetPageSize(1);
    m_toolTip.AddToolFromString(&m_slider, kTipNowSlider);
    return TRUE;
}

CString CToolBarNow::formatField(UINT id, std::int32_t ticks) {
    CString text;
    if (id == kMbtField)
        CPropMBT(GetTimeHost(), ticks, 0, kNowLatestTick).Format(text);
    else
        CPropHMSF(GetTimeHost(), ticks, 0, kNowLatestTick, FALSE).Format(text);
    return text;
}

void CToolBarNow::setSliderPosition(CSeq* seq, std::int32_t ticks) {
    CMeterMap* meters = seq->GetMeterMap();
    // m_lastEndMeasure is 0 until UpdateControls has given the slider a range, and before that no
    // position has a meaning.
    if (!meters || m_lastEndMeasure <= 0)
        return;
    // Capped at the top of the range: with end measure 8 the slider runs from 1 to 9, and a time
    // in measure 20 shows as 9.
    const int measure = std::min(meters->TicksToMeasure(ticks), m_lastEndMeasure + 1);
    if (m_slider.GetPos() != measure)
        m_slider.SetPos(measure);
}

void CToolBarNow::UpdateControls() {
    CSeq* seq = GetToolbarSeq();
    const std::int64_t now = static_cast<std::int64_t>(GetTickCount64());
    EnableControl(m_mbt, seq != nullptr);
    EnableControl(m_smpte, seq != nullptr);
    EnableControl(m_slider, seq && !IsPlaying());
    if (!seq) {
        if (m_slider.GetPos() != 0 || m_slider.GetRangeMin() != 0 || m_slider.GetRangeMax() != 0) {
            m_slider.SetPos(0);
            m_slider.SetRange(0, 0, TRUE);
        }
        // Stops setSliderPosition while there is no project, and makes the range be set again when
        // one returns, as end is at least 2.
        m_lastEndMeasure = 0;
        return;
    }
    const std::int32_t ticks = seq->GetNowWholeTicks();
    // A stamp moves only when its control is refreshed: after a refresh at 1000 ms the next comes
    // at 1100 or later, or at 1080 for the SMPTE field.
    if (now - m_stamps[0] >= kFieldRefreshMs) {
        m_stamps[0] = now;
        SetControlText(m_mbt, formatField(kMbtField, ticks));
    }
    if (now - m_stamps[1] >= kSmpteRefreshMs) {
        m_stamps[1] = now;
        SetControlText(m_smpte, formatField(kSmpteField, ticks));
    }
    if (now - m_stamps[2] >= kSliderRefreshMs) {
        m_stamps[2] = now;
        CMeterMap* meters = seq->GetMeterMap();
        // The minimum of 2 keeps the slider movable in a short project: one ending in measure 1
        // gets the range 1 to 3.
        const int end = std::max(2, meters ? meters->TicksToMeasure(seq->GetEndTicks(0)) : 2);
        if (end != m_lastEndMeasure || m_slider.GetRangeMin() != 1 || m_slider.GetRangeMax() != end + 1) {
            m_lastEndMeasure = end;
            m_slider.SetRange(1, end + 1, TRUE);
        }
        setSliderPosition(seq, ticks);
    }
}

void CToolBarNow::SetNowTime(std::int32_t ticks, CSeq* seq) {
    // m_lastPushed starts at -1, so a first push of tick 0 is still shown.
    if (!seq || ticks == m_lastPushed)
        return;
    m_lastPushed = ticks;
    SetControlText(m_mbt, formatField(kMbtField, ticks));
    SetControlText(m_smpte, formatField(kSmpteField, ticks));
    setSliderPosition(seq, ticks);
}

void CToolBarNow::EditNowField(UINT id) {
    CSeq* seq = GetToolbarSeq();
    if (!seq)
        return;
    const std::int32_t ticks = seq->GetNowWholeTicks();
    int exitKey = 0;
    std::int32_t entered = 0;
    if (id == kMbtField) {
        CPropMBT value(GetTimeHost(), ticks, 0, kNowLatestTick);
        // The toolbar project can change while the editor is open; the typed time is then dropped
        // instead of moving another project.
        if (!EditToolbarField(m_mbt, value, &exitKey) || GetToolbarSeq() != seq)
            return;
        entered = value.GetTicks();
    } else {
        CPropHMSF value(GetTimeHost(), ticks, 0, kNowLatestTick, FALSE);
        if (!EditToolbarField(m_smpte, value, &exitKey, 2) || GetToolbarSeq() != seq)
            return;
        entered = value.Get();
    }
    // The shell needs no test here: GetToolbarSeq answers null without one.
    m_services.shell->SetDocNowTime(seq, CXTime(seq->GetTimeServer(), entered));
}

void CToolBarNow::onScroll(WPARAM code) {
    CSeq* seq = GetToolbarSeq();
    if (!seq || IsPlaying())
        return;
    CMeterMap* meters = seq->GetMeterMap();
    if (!meters)
        return;
    const std::int32_t now = seq->GetNowWholeTicks();
    // Starts as now, so a meter call that leaves it unwritten keeps the position.
    std::int32_t to = now;
    switch (code) {
    case SB_LINELEFT:
        meters->PrevBeatStart(&to, now);
        break;
    case SB_LINERIGHT:
        meters->NextBeatStart(&to, now);
        break;
    case SB_PAGELEFT:
        meters->PrevMeasureStart(&to, now);
        break;
    case SB_PAGERIGHT:
        meters->NextMeasureStart(&to, now);
        break;
    case SB_THUMBTRACK:
        // The slider position is a measure number, so dragging to 5 goes to the first beat of
        // measure 5, tick 0.
        meters->MbtToTicks(&to, m_slider.GetPos(), 1, 0);
        break;
    case SB_TOP:
        // Rewind takes the place of the SetNowWholeTicks call below, so this case hands back the
        // keyboard itself.
        seq->Rewind();
        FocusMainWindow();
        return;
    case SB_BOTTOM:
        to = seq->GetTrackEndTicks();
        break;
    default:
        // Codes such as SB_ENDSCROLL and SB_THUMBPOSITION end here without a move; SB_THUMBTRACK
        // has already followed the drag.
        return;
    }
    seq->SetNowWholeTicks(to);
    FocusMainWindow();
}
