/*
 * Draws and edits the key and time offsets of a track as text boxes, and switches its input echo
 * with a picture button. Typed entry goes from EditValue through RunEditor, steps go from
 * StepValue through Increment and Decrement, and both end in a setter that writes the track's
 * strip record and then calls AfterSet. The controls look the track up through the strip at each
 * use, so a missing track is a normal case. Time offsets are held in internal ticks, while small
 * steps and short offsets work in project ticks.
 */
#include "ui/views/track/tv_edit_boxes.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "foundation/containers/memory_utils.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/meter_map.h"
#include "platform/ui/gdi.h"
#include "resources/string_table.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {

constexpr int kBoxArrowWidth = 9;
constexpr UINT kKeyLabel = 18462;
constexpr UINT kTimeLabel = 18463;
constexpr UINT kKeyTip = 17431;
constexpr UINT kTimeTip = 17432;
constexpr UINT kEchoOnTip = 18443;
constexpr UINT kEchoOffTip = 18444;
constexpr UINT kEchoCurrentTip = 18446;
constexpr std::int32_t kInternalTicks = 960;

CString BoxString(UINT id) { return CString(resources::loadString(id).c_str()); }

// The hover field of a control that shows it, and the repaint.
void SetHover(CNWControlSite* site, CNWControl* control, BOOL* field, BOOL on) {
    *field = on;
    site->InvalidateControl(control);
}

// The result is always above zero, so callers can divide by it. Without a track or sequence, or
// with a timebase of zero or less, it is 960, which makes project ticks equal internal ticks.
std::int32_t ProjectTimebase(CTrack* track) {
    CSeq* seq = track ? track->GetSeq() : nullptr;
    const std::int32_t base = seq ? seq->GetTimebase() : kInternalTicks;
    return base > 0 ? base : kInternalTicks;
}

}  // namespace

// ---------------------------------------------------------------- the base

CTVEditBox::CTVEditBox(CNWControlSite* site, CTVStripBase* strip, UINT labelString) : CTVControl(site, strip) {
    SetName(BoxString(labelString));
}

CTrack* CTVEditBox::Track() { return m_strip ? m_strip->GetTrack() : nullptr; }

void CTVEditBox::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect))
        return;
    DrawCutFrame(dc, &m_rect);
    const int mode = dc->SetBkMode(TRANSPARENT);
    // The label gets the width of five average characters less 4 pixels: with a left edge of 0 and
    // characters 6 wide, labelRight is 26 and the value starts at 28.
    const int labelRight = m_rect.left + 5 * std::max(1, CTVStripBase::GetAverageCharWidth()) - 4;
    RECT label{m_rect.left + 1, m_rect.top, labelRight - 1, m_rect.bottom};
    dc->DrawText(m_strName, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // The arrow: a small downward triangle at the right edge.
    const int cx = m_rect.right - kBoxArrowWidth / 2 - 1;
    const int cy = (m_rect.top + m_rect.bottom) / 2;
    // LineTo leaves out its end point, so the three rows are 5, 3 and 1 pixels wide.
    dc->MoveTo(cx - 2, cy - 1);
    dc->LineTo(cx + 3, cy - 1);
    dc->MoveTo(cx - 1, cy);
    dc->LineTo(cx + 2, cy);
    dc->MoveTo(cx, cy + 1);
    dc->LineTo(cx + 1, cy + 1);
    RECT value{labelRight + 2, m_rect.top + 1, m_rect.right - kBoxArrowWidth, m_rect.bottom - 1};
    m_strValueText = GetValueText();
    dc->DrawText(m_strValueText, &value, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawFrame(dc);
    dc->SetBkMode(mode);
}

void CTVEditBox::OnLButtonDown(UINT flags, POINT* point) {
    CTVControl::OnLButtonDown(flags, point);
    // The click zone is 2 pixels wider than the arrow's strip: with a right edge of 100 it covers
    // x from 89 to 99.
    if (point->x >= m_rect.right - kBoxArrowWidth - 2 && point->x < m_rect.right)
        EditValue();
}

void CTVEditBox::OnLButtonDblClk(UINT flags, POINT* point) {
    CTVControl::OnLButtonDblClk(flags, point);
    ClearPressState();
    EditValue();
}

BOOL CTVEditBox::StepValue(int command) {
    switch (command) {
        case kNWCmdStepDown:
            Decrement(FALSE);
            return TRUE;
        case kNWCmdStepUp:
            Increment(FALSE);
            return TRUE;
        case kNWCmdLargeStepDown:
            Decrement(TRUE);
            return TRUE;
        case kNWCmdLargeStepUp:
            Increment(TRUE);
            return TRUE;
        case kNWCmdActivate:
            EditValue();
            return TRUE;
        default:
            return CTVControl::StepValue(command);
    }
}

void CTVEditBox::OnMouseEnter() { SetHover(m_pSite, this, &m_hover, TRUE); }

void CTVEditBox::OnMouseLeave() { SetHover(m_pSite, this, &m_hover, FALSE); }

BOOL CTVEditBox::RunEditor(CProperty* property) {
    CString text;
    property->Format(text);
    const RECT area{m_rect.left, m_rect.top - 2, m_rect.right, m_rect.bottom + 2};
    // The text makes a round trip: Parse puts the typed text back into the caller's property, so
    // the caller may use Get() only after TRUE. Parse runs only when the editor accepted, and
    // ClearPressState follows in both cases.
    const BOOL accepted = m_strip && m_strip->EditControlText(property, area, &text) && property->Parse(text);
    ClearPressState();
    return accepted;
}

void CTVEditBox::AfterSet() {
    CTrack* track = Track();
    if (track && m_strip->GetDocument())
        m_strip->GetDocument()->RefreshCurrentTrackStrip(track->GetIndex());
    m_pSite->InvalidateControl(this);
    m_pSite->MarkModified();
    m_pSite->ShowControlStatus(this);
}

// ---------------------------------------------------------------- key offset

CTVKeyEditBox::CTVKeyEditBox(CNWControlSite* site, CTVStripBase* strip) : CTVEditBox(site, strip, kKeyLabel) {}

void CTVKeyEditBox::EditValue() {
    CTrack* track = Track();
    if (!track)
        return CTVEditBox::EditValue();
    CPropPitchOfs property(track->GetStrip().keyOffset, -127, 127);
    if (RunEditor(&property))
        SetKeyOffset(property.Get());
}

CString CTVKeyEditBox::GetValueText() {
    CTrack* track = Track();
    CString text;
    if (track)
        text.Format(u"%d", track->GetStrip().keyOffset.load());
    return text;
}

void CTVKeyEditBox::Increment(BOOL large) {
    // The limit is applied here, as SetKeyOffset passes on what it is given: a large step from 120
    // stops at 127, not 132.
    if (CTrack* track = Track())
        SetKeyOffset(std::min(track->GetStrip().keyOffset + (large ? 12 : 1), 127));
}

void CTVKeyEditBox::Decrement(BOOL large) {
    if (CTrack* track = Track())
        SetKeyOffset(std::max(track->GetStrip().keyOffset - (large ? 12 : 1), -127));
}

void CTVKeyEditBox::GetToolTipText(CString* text) {
    CTrack* track = Track();
    text->Format(BoxString(kKeyTip), track ? track->GetStrip().keyOffset.load() : 0);
}

void CTVKeyEditBox::SetKeyOffset(std::int32_t offset) {
    CTrack* track = Track();
    if (!track)
        return;
    track->GetStrip().SetKeyOffset(offset);
    AfterSet();
}

// ---------------------------------------------------------------- time offset

CTVTimeEditBox::CTVTimeEditBox(CNWControlSite* site, CTVStripBase* strip) : CTVEditBox(site, strip, kTimeLabel) {}

// Integer division: a timebase of 480 gives 2 internal ticks, 120 gives 8. A timebase above 960
// would give 0 and a step that moves nothing, so the result is at least 1.
std::int32_t CTVTimeEditBox::Step() { return std::max(1, kInternalTicks / ProjectTimebase(Track())); }

void CTVTimeEditBox::EditValue() {
    CTrack* track = Track();
    if (!track || !m_strip->GetDocument())
        return CTVEditBox::EditValue();
    // INT_MIN and INT_MAX leave the typed offset without a narrower limit, negative offsets
    // included.
    CPropTimeOfs property(m_strip->GetDocument(), track->GetStrip().timeOffset, INT_MIN, INT_MAX, FALSE);
    if (RunEditor(&property))
        SetTimeOffset(property.Get());
}

CString CTVTimeEditBox::GetValueText() {
    CTrack* track = Track();
    CString text;
    if (!track)
        return text;
    const std::int32_t offset = track->GetStrip().timeOffset;
    CMeterMap* meters = track->GetSeq() ? track->GetSeq()->GetMeterMap() : nullptr;
    // Below one quarter note, and for negative offsets, the text is a count of project ticks: 240
    // internal ticks at a timebase of 480 show as 120. From 960 on it is a position from the meter
    // map, if there is one.
    if (offset < kInternalTicks || !meters) {
        text.Format(u"%d", MulDivInt(offset, ProjectTimebase(track), kInternalTicks));
        return text;
    }
    // The position text, in a buffer grown until the whole text fits.
    std::vector<WCHAR> buffer(32);
    // A negative result means that the text did not fit. Formatting sits in the loop condition, so
    // it is repeated after each doubling, and growth stops at 4096 characters.
    while (meters->FormatMbt(offset, buffer.data(), buffer.size(), true) < 0 && buffer.size() < 4096)
        buffer.resize(buffer.size() * 2);
    text = CString(buffer.data());
    return text;
}

void CTVTimeEditBox::Increment(BOOL large) { StepTime(true, large); }

void CTVTimeEditBox::Decrement(BOOL large) { StepTime(false, large); }

void CTVTimeEditBox::StepTime(bool up, BOOL large) {
    CTrack* track = Track();
    if (!track)
        return;
    const std::int32_t offset = track->GetStrip().timeOffset;
    const std::int32_t step = up ? Step() : -Step();
    if (!large)
        return SetTimeOffset(offset + step);
    // Near the start ten project ticks at a time (below beat 2 going up, below beat 3 going
    // down); further on, from beat to beat.
    CMeterMap* meters = track->GetSeq() ? track->GetSeq()->GetMeterMap() : nullptr;
    std::int32_t limit = (up ? 1 : 2) * kInternalTicks;
    if (meters)
        meters->MbtToTicks(&limit, 1, up ? 2 : 3, 0);
    // Going up, the test is on the stepped value; going down, on the present one. At a timebase of
    // 480 with beat 2 at 960, up from 900 gives 920, but 950 would reach 970 and so goes to the
    // next beat start. Going down there is no stop at 0.
    if (!meters || (up ? offset + 10 * step : offset) < limit)
        return SetTimeOffset(offset + 10 * step);
    std::int32_t beat = offset;
    if (up)
        meters->NextBeatStart(&beat, offset);
    else
        meters->PrevBeatStart(&beat, offset);
    SetTimeOffset(beat);
}

void CTVTimeEditBox::GetToolTipText(CString* text) { text->Format(BoxString(kTimeTip), GetValueText().GetString()); }

void CTVTimeEditBox::SetTimeOffset(std::int32_t offset) {
    CTrack* track = Track();
    if (!track)
        return;
    track->GetStrip().SetTimeOffset(offset);
    AfterSet();
}

// ---------------------------------------------------------------- input echo

CTVInputEchoButton::CTVInputEchoButton(CNWControlSite* site, CTVStripBase* strip) : CTVButtonControl(site, strip) {
    SetRange(0.0, 1.0);
    const SIZE size{16, 14};
    CTVButtonControl::SetSize(&size, FALSE);
}

CTrack* CTVInputEchoButton::Track() { return m_strip ? m_strip->GetTrack() : nullptr; }

void CTVInputEchoButton::OnClick() {
    CTrack* track = Track();
    if (!track || track_inputs::IsRecording())
        return;
    // The new state is the opposite of what the track holds now, not of the value the button last
    // stored.
    SetValue(track->GetStrip().GetInputEcho() != 0 ? 0.0 : 1.0, TRUE);
}

void CTVInputEchoButton::SetValue(double value, BOOL notify) {
    if (track_inputs::IsRecording())
        return;
    CTrack* track = Track();
    const std::int32_t on = value >= 0.5 ? 1 : 0;
    // The track is written only on a real change. notify decides only whether the project is
    // marked modified; the site is refreshed either way.
    if (track && on != (track->GetStrip().GetInputEcho() != 0 ? 1 : 0)) {
        if (track->IsAudioTrack()) {
            // The pauser's scope is just this block, so it is in force during the write and gone
            // before the site refreshes. Tracks that are not audio are written without it.
            CTransportPauser pause(track->GetSeq());
            track->GetStrip().SetInputEcho(on);
        } else {
            track->GetStrip().SetInputEcho(on);
        }
        m_pSite->UpdateAll();
        m_pSite->InvalidateHost();
        if (notify)
            m_pSite->MarkModified();
    }
    CTVControl::SetValue(value, FALSE);
}

void CTVInputEchoButton::Update() {
    CTrack* track = Track();
    // The base version changes only the button's stored value; the class's own SetValue could
    // write to the track and does nothing while recording.
    CTVControl::SetValue(track && track->GetStrip().GetInputEcho() != 0 ? 1.0 : 0.0, FALSE);
}

UINT CTVInputEchoButton::CurrentPicture() {
    CTrack* track = Track();
    if (track && track->GetStrip().GetInputEcho() != 0)
        return kBitmapOn;
    // Tested after the echo setting, so an echo switched on wins over the current-track picture.
    // Draw and the tool tip both ask this method and so agree.
    if (track && !track->IsAudioTrack() && GetAlwaysEchoCurrentTrack() && m_strip->GetDocument() &&
        m_strip->GetDocument()->GetCurrentTrack() == track->GetIndex())
        return kBitmapCurrent;
    return kBitmapOff;
}

void CTVInputEchoButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect))
        return;
    const UINT picture = CurrentPicture();
    HBITMAP bitmap = ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(picture)));
    if (bitmap) {
        CDC memory;
        memory.CreateCompatibleDC(dc);
        HGDIOBJ old = memory.SelectObject(bitmap);
        BITMAP info{};
        ::GetObjectW(bitmap, sizeof info, &info);
        const int x = (m_rect.left + m_rect.right - info.bmWidth) / 2;
        const int y = (m_rect.top + m_rect.bottom - info.bmHeight) / 2;
        ::TransparentBlt(dc->GetSafeHdc(), x, y, info.bmWidth, info.bmHeight, memory.GetSafeHdc(), 0, 0,
                         info.bmWidth, info.bmHeight, RGB(255, 0, 255));
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // object goes back first.
        memory.SelectObject(old);
        ::DeleteObject(bitmap);
    } else {
        // Without the pictures: one plain colour per state.
        const COLORREF colour = picture == kBitmapOn        ? RGB(40, 190, 60)
                                : picture == kBitmapCurrent ? RGB(220, 160, 30)
                                                            : RGB(110, 110, 110);
        const RECT inner{m_rect.left + 2, m_rect.top + 2, m_rect.right - 2, m_rect.bottom - 2};
        dc->FillSolidRect(&inner, colour);
    }
    DrawCutFrame(dc, &m_rect);
    DrawFrame(dc);
    if (m_hover) {
        const RECT inner{m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
        Draw3dFrame(dc, &inner);
    }
}

void CTVInputEchoButton::GetToolTipText(CString* text) {
    const UINT picture = CurrentPicture();
    *text = BoxString(picture == kBitmapOn ? kEchoOnTip : picture == kBitmapCurrent ? kEchoCurrentTip : kEchoOffTip);
}

void CTVInputEchoButton::OnMouseEnter() { SetHover(m_pSite, this, &m_hover, TRUE); }

void CTVInputEchoButton::OnMouseLeave() { SetHover(m_pSite, this, &m_hover, FALSE); }
