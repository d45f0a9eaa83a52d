/*
 * Shows audio levels read from an IVUMeter source as segment bars cut from a bitmap, with an
 * optional dB scale and a peak readout. UpdateLevels drives the meter: it reads the records, stops
 * if nothing shown has changed, turns levels into fractions of the range and invalidates only the
 * strip that moved; Draw later paints from those fractions. The previous records must stay
 * untouched until that strip is computed, since it spans the old and new levels. The readout only
 * rises until ResetPeaks. The text display can be fed by a meter or poll a source of its own.
 */
#include "ui/framework/controls/nw_meter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/system_info.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_bitmap_draw.h"

namespace {

// Floors in dB by range index. The functions below treat an index outside 0 to 5 as the 60 dB
// range.
constexpr int kRangeFloors[6] = {-90, -78, -60, -42, -24, -12};

// Tenths of a dB, rounded half away from zero.
int tenths(float v) { return static_cast<int>(v * 10.0f + (v >= 0.0f ? 0.5f : -0.5f)); }

// The normal (entry 79) or clip (entry 98) text colours of a peak label.
void colourPeakLabel(CNWControl* label, int entry, bool withFrame) {
    NWCTRLLOOK look = DefaultNWLook();
    look.crText = look.crTextChecked = GetColorFromTable(entry);
    look.style = (look.style | 0x1u) & ~0x2u;
    // The frame is part of the mask only when the label is attached; later colour changes leave it
    // out.
    look.dwMask = NWLM_TEXT | NWLM_TEXTCHECKED | (withFrame ? NWLM_FRAME : 0);
    label->SetLook(&look);
}

}  // namespace

// Picks the widest range that fits into the span, so the tests must run from large to small: 70
// gives index 2 (60 dB). A span below 12 also gives index 2.
int MeterRangeIndexFromDb(int spanDb) {
    if (spanDb >= 90) return 0;
    if (spanDb >= 78) return 1;
    if (spanDb >= 60) return 2;
    if (spanDb >= 42) return 3;
    if (spanDb >= 24) return 4;
    if (spanDb >= 12) return 5;
    return 2;
}

int GetMeterRangeDb(int index) { return index >= 0 && index < 6 ? -kRangeFloors[index] : 60; }

int MeterRangeFloorDb(int index) { return index >= 0 && index < 6 ? kRangeFloors[index] : -60; }

// ---- CNWMeterCtrl

CNWMeterCtrl::CNWMeterCtrl(CNWControlSite* site) : CNWControl(site) {
    m_look.crText = RGB(179, 183, 197);
    // Current and previous levels start equal and silent, so HasLevelChanged reports nothing
    // before the source delivers a level.
    for (int i = 0; i < kMeterMaxChannels; ++i) {
        m_cur[i] = m_prev[i] = m_max[i] = m_prevMax[i] = VUMeterLevel{FLT_MIN, 0.0f, FLT_MIN};
        m_cur[i] = m_prev[i] = VUMeterLevel{kMeterSilentDb, kMeterSilentDb, kMeterSilentDb};
        m_max[i].peak = m_prevMax[i].peak = kMeterSilentDb;
    }
    // A meter starts inactive; its strip activates it when it is shown.
    SetField(kNWStateVisible, 0);
}

CNWMeterCtrl::~CNWMeterCtrl() {
    if (m_pVUMeter) m_pVUMeter->Release();
}

// The meter holds one reference to its source, released here on a switch or in the destructor. If
// the format cannot be read the source is still kept, because UpdateLevels asks for the format
// again on each call.
void CNWMeterCtrl::SetVUMeter(IVUMeter* meter) {
    if (meter == m_pVUMeter) return;
    if (m_pVUMeter) m_pVUMeter->Release();
    m_pVUMeter = meter;
    if (!meter) return;
    meter->AddRef();
    meter->SetFlags(static_cast<std::uint32_t>(m_nMode));
    if (FAILED(meter->GetFormat(&m_wfx))) {
        m_bDirty = TRUE;
        return;
    }
    const int channels = std::min<int>(m_wfx.nChannels, kMeterMaxChannels);
    if (channels == 0) return;
    SetChannelCount(channels);
    // Makes the next GetUpdateRect of a bitmap meter cover the whole meter instead of the strip
    // that moved.
    m_bDirty = TRUE;
}

void CNWMeterCtrl::SetRange(int index) {
    if (index == m_nRange) return;
    m_nRange = index;
    // Must follow the new index, which decides the spacing of the ticks.
    BuildTicks();
    m_pSite->InvalidateControl(this);
    m_bDirty = TRUE;
}

void CNWMeterCtrl::SetMeterMode(int mode) {
    m_nMode = mode;
    if (m_pVUMeter) {
        m_bDirty = TRUE;
        m_pVUMeter->SetFlags(static_cast<std::uint32_t>(mode));
    }
}

void CNWMeterCtrl::SetHoldDisplay(int flags) { m_nHoldFlags = flags; }

void CNWMeterCtrl::SetShowScale(BOOL show) {
    m_bShowScale = show;
    OnRectChanged();
    m_bDirty = TRUE;
}

// Keeps a plain pointer that UpdateLevels and ResetPeaks use later, so the label has to be
// detached with null before it is destroyed.
void CNWMeterCtrl::AttachPeakDisplay(CNWControl* label) {
    m_pPeakLabel = label;
    if (label) colourPeakLabel(label, kColorMeterPeakText, true);
}

// Zeroes the fractions so that an added channel does not start with an old bar. The count is at
// least 1, which Draw needs when it takes m_nChannels - 1 as an index.
void CNWMeterCtrl::SetChannelCount(int channels) {
    std::fill(std::begin(m_fracPeak), std::end(m_fracPeak), 0.0f);
    std::fill(std::begin(m_fracRms), std::end(m_fracRms), 0.0f);
    std::fill(std::begin(m_fracHold), std::end(m_fracHold), 0.0f);
    m_nChannels = std::clamp(channels, 1, kMeterMaxChannels);
}

void CNWMeterCtrl::UpdateLevels() {
    if (!m_pVUMeter) return;
    WAVEFORMATEX format{};
    if (FAILED(m_pVUMeter->GetFormat(&format))) return;
    // The format is read on each call, so a source that changes its channel count is followed
    // without a new SetVUMeter.
    m_wfx = format;
    const int channels = std::min<int>(format.nChannels, kMeterMaxChannels);
    if (channels == 0) return;
    if (channels != m_nChannels) SetChannelCount(channels);

    // A failing source call leaves the values the meter shows; a busy one leaves its output
    // untouched, so both read into copies of the current records.
    VUMeterLevel scratch[kMeterMaxChannels];
    std::copy(m_cur, m_cur + channels, scratch);
    if (SUCCEEDED(m_pVUMeter->GetLevels(channels, scratch))) std::copy(scratch, scratch + channels, m_cur);
    std::copy(m_max, m_max + channels, scratch);
    if (SUCCEEDED(m_pVUMeter->GetAccumulatedLevels(channels, scratch))) std::copy(scratch, scratch + channels, m_max);

    if (!HasLevelChanged()) return;
    // A hidden meter skips the bars but goes on to the peak readout below.
    if (GetField(kNWStateVisible) != 0) {
        ComputeFractions();
        RECT r;
        // Has to run before m_prev is overwritten below, because the strip must also cover the
        // place where the old bar ended.
        GetUpdateRect(&r);
        m_pSite->InvalidateControl(this, &r);
    }
    float newMax = kMeterReadoutFloorDb;
    for (int i = 0; i < m_nChannels; ++i) {
        m_prev[i] = m_cur[i];
        m_prevMax[i] = m_max[i];
        newMax = std::max(newMax, m_max[i].peak);
    }
    // Compares what the label would show: -3.04 and -3.01 both give -30 tenths and cause no
    // update, while -2.94 gives -29 and does.
    if (tenths(newMax) <= tenths(m_fLastMax)) return;
    if (m_pPeakLabel) {
        // The clip colour is set once, when the maximum crosses 0 dB, and stays until ResetPeaks.
        if (m_fLastMax < 0.0f && newMax >= 0.0f) colourPeakLabel(m_pPeakLabel, kColorMeterClipText, false);
        CString text;
        text.Format(u"%.1f", static_cast<double>(newMax));
        m_pPeakLabel->SetName(text);
    }
    if (m_pTextDisplay) m_pTextDisplay->SetValue(newMax, FALSE);
    m_fLastMax = newMax;
}

BOOL CNWMeterCtrl::HasLevelChanged() {
    for (int i = 0; i < m_nChannels; ++i) {
        // Compared in every mode, because the readout follows the maximum peak even when the bars
        // do not show peaks.
        if (m_max[i].peak != m_prevMax[i].peak) return TRUE;
        if ((m_nMode & kModePeak) && m_cur[i].peak != m_prev[i].peak) return TRUE;
        if ((m_nMode & kModeHold) && m_cur[i].hold != m_prev[i].hold) return TRUE;
        if ((m_nMode & kModeRms) && m_cur[i].sum != m_prev[i].sum) return TRUE;
    }
    return FALSE;
}

// Maps the floor to 0 and 0 dB to 1. With a floor of -60, a level of -15 gives (-60 + 15) / -60 =
// 0.75; levels outside the range are held at the ends. The floor must not be 0.
float CNWMeterCtrl::Fraction(float v) const {
    const float floor = Floor();
    return std::clamp((floor - v) / floor, 0.0f, 1.0f);
}

void CNWMeterCtrl::ComputeFractions() {
    for (int i = 0; i < m_nChannels; ++i) {
        if (m_nMode & kModePeak) m_fracPeak[i] = Fraction(m_cur[i].peak);
        if (m_nMode & kModeRms) m_fracRms[i] = Fraction(m_cur[i].sum);
        if (m_nHoldFlags & 1) m_fracHold[i] = Fraction(m_cur[i].hold);
    }
}

void CNWMeterCtrl::ResetPeaks() {
    m_fLastMax = kMeterReadoutFloorDb;
    if (m_pPeakLabel) {
        colourPeakLabel(m_pPeakLabel, kColorMeterPeakText, false);
        m_pPeakLabel->SetName(CString());
    }
    if (m_pTextDisplay) m_pTextDisplay->Reset();
    // The source has to forget its maxima too, or the next UpdateLevels would read them back and
    // restore the old readout. m_max takes the source's new figures at that same update.
    if (m_pVUMeter) m_pVUMeter->ResetAccumulated();
    m_bDirty = TRUE;
    m_pSite->InvalidateControl(this);
}

void CNWMeterCtrl::SetVisible(int visible) {
    // A meter that goes from hidden to shown has its source levels reset. The hidden state is
    // tested before the base call.
    if (GetField(kNWStateVisible) == 0 && (visible & 3) != 0 && m_pVUMeter) m_pVUMeter->ResetLevels();
    CNWControl::SetVisible(visible);
}

void CNWMeterCtrl::OnLButtonDown(UINT, POINT*) {
    ResetPeaks();
    m_pSite->OnControlActivated(this);
}

void CNWMeterCtrl::OpenContextMenu(UINT flags, const POINT& point) {
    HMENU menu = ::CreatePopupMenu();
    m_pSite->OnControlContextMenu(this, flags, menu);
    ::DestroyMenu(menu);
    m_ptAnchor = point;
    SetField(kNWStateDrag, 1);
}

void CNWMeterCtrl::OnRButtonUp(UINT flags, POINT* point) { OpenContextMenu(flags, point ? *point : m_ptLast); }

BOOL CNWMeterCtrl::StepValue(int command) {
    // A meter has no value to step, so these commands all clear the peaks as a click does, but
    // without reporting an activation.
    if (command >= kNWCmdStepDown && command <= kNWCmdActivate) {
        ResetPeaks();
        return TRUE;
    }
    if (command == kNWCmdContext) {
        OpenContextMenu(0, m_ptLast);
        return TRUE;
    }
    return CNWControl::StepValue(command);
}

// Places ticks by their distance from the floor end, thinning them on short meters. With a floor
// of -60 and the step of 6, a length of 100 gives -6 to -54, the first at pixel 90; a length of 60
// doubles the step to 12, and a length of 20 makes it 24. The floor itself gets no tick.
void CNWMeterCtrl::BuildTicks() {
    m_ticks.clear();
    const int length = GetMeterLength();
    if (length <= 11) return;
    int start = -6, step = 12;
    switch (m_nRange) {
        case 0:
        case 1: start = -6; step = 12; break;
        case 3:
        case 4: start = -3; step = 3; break;
        case 5: start = -2; step = 2; break;
        default: start = -6; step = 6; break;
    }
    if (length < 30) step *= 4;
    else if (length < 72) step *= 2;
    const float floor = Floor();
    for (int v = start; static_cast<float>(v) > floor; v -= step) {
        const int pixel = static_cast<int>((floor - static_cast<float>(v)) / floor * static_cast<float>(length) + 0.5f);
        m_ticks.push_back(Tick{pixel, static_cast<float>(v)});
    }
}

// The plain meter redraws as a whole; CNWBitmapVUMeter narrows this to the part that moved.
void CNWMeterCtrl::GetUpdateRect(RECT* rect) {
    m_bDirty = FALSE;
    *rect = m_rect;
}

// ---- CNWBitmapVUMeter

CNWBitmapVUMeter::CNWBitmapVUMeter(CNWControlSite* site, UINT bitmapId, int left, int right, int capFloor, int capTop,
                                   int pitch, bool vertical)
    : CNWMeterCtrl(site),
      m_nCapFloor(capFloor),
      m_nCapTop(capTop),
      m_nPitch(pitch),
      m_nBitmapId(bitmapId),
      m_nLeft(left),
      m_nRight(right),
      m_bVertical(vertical) {
    nwdraw::LoadRef(m_nBitmapId);
    LoadBitmapMetrics();
}

CNWBitmapVUMeter::~CNWBitmapVUMeter() { nwdraw::ReleaseRef(m_nBitmapId); }

void CNWBitmapVUMeter::SetMeterBitmap(UINT id, int left, int right) {
    if (id == m_nBitmapId) return;
    nwdraw::Replace(&m_nBitmapId, id);
    m_nLeft = left;
    m_nRight = right;
    LoadBitmapMetrics();
}

// The bitmap holds two halves along the meter's axis, unlit then lit, each made of a floor cap, a
// run of low segments, a run of high segments and a top cap. For a length of 200, caps of 4 and 6
// and a pitch of 3, a run is (96 - 6) / 6 = 15 segments, and the offsets are 0, 4, 49, 94 and 100,
// 104, 149, 194.
void CNWBitmapVUMeter::LoadBitmapMetrics() {
    const SIZE size = nwdraw::BitmapSize(m_nBitmapId);
    m_nBitmapLength = m_bVertical ? size.cy : size.cx;
    m_nBitmapCross = m_bVertical ? size.cx : size.cy;
    // Across the axis the bitmap has a left, a middle and a right slice; the middle one is
    // repeated for each inner channel.
    m_nMiddle = m_nBitmapCross - m_nLeft - m_nRight;
    const int half = m_nBitmapLength / 2;
    m_nRun = m_nPitch > 0 ? ((half - m_nCapFloor) - m_nCapTop) / (2 * m_nPitch) : 0;
    const int runLength = m_nRun * m_nPitch;
    for (int lit = 0; lit < 2; ++lit) {
        const int base = lit * half;
        m_offsets[lit * 4 + 0] = base;
        m_offsets[lit * 4 + 1] = base + m_nCapFloor;
        m_offsets[lit * 4 + 2] = base + m_nCapFloor + runLength;
        m_offsets[lit * 4 + 3] = base + m_nCapFloor + 2 * runLength;
    }
    Layout();
}

int CNWBitmapVUMeter::GetMeterLength() {
    return m_bVertical ? m_rect.bottom - m_rect.top : m_rect.right - m_rect.left;
}

// Two channels take the left and right slices alone; six add four middle slices between them.
int CNWBitmapVUMeter::GetMeterThickness() {
    return m_nMiddle * std::max(0, GetChannelCount() - 2) + m_nLeft + m_nRight;
}

void CNWBitmapVUMeter::SetRange(int index) {
    CNWMeterCtrl::SetRange(index);
    const float floor = Floor();
    // First segment of the upper zone, which begins at -6 dB. With a floor of -24 and 40 segments
    // it is -18 / -24 * 40 = 30. The floor comes from the new range, so the base call goes first.
    m_nSegWarn = static_cast<int>((6.0f + floor) / floor * static_cast<float>(m_nSegments));
}

void CNWBitmapVUMeter::SetChannelCount(int channels) {
    const bool wasWide = GetChannelCount() > 2;
    const int before = m_nChannels;
    // The new count is in place only while GetMeterThickness answers for it, then the old one is
    // put back for the base call. The rectangle is adjusted when the count crosses between two and
    // more channels, and max keeps it from shrinking.
    m_nChannels = std::clamp(channels, 1, kMeterMaxChannels);
    const bool wide = GetChannelCount() > 2;
    if (wasWide != wide) {
        const int thickness = GetMeterThickness();
        if (m_bVertical) m_rect.right = m_rect.left + std::max<int>(m_rect.right - m_rect.left, thickness);
        else m_rect.bottom = m_rect.top + std::max<int>(m_rect.bottom - m_rect.top, thickness);
    }
    m_nChannels = before;
    CNWMeterCtrl::SetChannelCount(channels);
}

void CNWBitmapVUMeter::OnRectChanged() { Layout(); }

// Fits whole segments between the caps: a length of 131 with caps of 4 and 6 and a pitch of 3
// gives 121 / 3 = 40, and one pixel stays free beyond the top cap. The size across the axis is
// overwritten with what the bars and labels need, whatever the host had set.
void CNWBitmapVUMeter::Layout() {
    const int length = GetMeterLength();
    m_nSegments = m_nPitch > 0 ? std::max(0, (length - m_nCapTop - m_nCapFloor) / m_nPitch) : 0;
    const float floor = Floor();
    m_nSegWarn = static_cast<int>((6.0f + floor) / floor * static_cast<float>(m_nSegments));
    m_rcUpdate = m_rect;
    // The bars take the meter's thickness across the axis; shown tick labels sit beside them.
    int cross = GetMeterThickness();
    if (m_bShowScale) {
        // The label size is measured once. If no device context can be made it stays 0, and the
        // next layout tries again.
        if (m_sizeLabel.cx == 0 && m_sizeLabel.cy == 0) {
            CDC dc;
            if (dc.CreateCompatibleDC(nullptr)) {
                HGDIOBJ old = dc.SelectObject(SmallFont());
                m_sizeLabel = dc.GetTextExtent(CString(u"-88"));
                dc.SelectObject(old);
            }
        }
        cross += (m_bVertical ? m_sizeLabel.cx : m_sizeLabel.cy) + 2;
    }
    if (m_bVertical) m_rect.right = m_rect.left + cross;
    else m_rect.bottom = m_rect.top + cross;
    BuildTicks();
}

// RMS has priority when the mode shows both values. Rounds to the nearest segment: 40 segments at
// 0.74 give 30.
int CNWBitmapVUMeter::GetLitSegments(int channel) {
    const float fraction = (m_nMode & kModeRms) ? m_fracRms[channel] : m_fracPeak[channel];
    return std::clamp(static_cast<int>(static_cast<float>(m_nSegments) * fraction + 0.5f), 0, m_nSegments);
}

// Finds single marker segments, -1 for none. The peak gets a marker only when the bar shows RMS
// beside it. Scaling by the last index keeps a full level inside the bar: with 40 segments,
// fraction 1 gives 39.
void CNWBitmapVUMeter::GetMarkerSegments(int channel, int* peak, int* hold) {
    const float floor = Floor();
    const float last = static_cast<float>(std::max(0, m_nSegments - 1));
    *peak = -1;
    *hold = -1;
    if ((m_nMode & (kModePeak | kModeRms)) == (kModePeak | kModeRms) && m_cur[channel].peak > floor)
        *peak = static_cast<int>(last * m_fracPeak[channel] + 0.5f);
    if ((m_nHoldFlags & 1) && m_cur[channel].hold > floor) *hold = static_cast<int>(last * m_fracHold[channel] + 0.5f);
}

// Distance in pixels from the floor end: with a cap of 4, a pitch of 3, 40 segments and a floor of
// -60, a level of -30 lies at 4 + 20 * 3 = 64.
int CNWBitmapVUMeter::ValuePosition(float v) const {
    return m_nCapFloor + static_cast<int>(Fraction(v) * static_cast<float>(m_nSegments) + 0.5f) * m_nPitch;
}

void CNWBitmapVUMeter::GetUpdateRect(RECT* rect) {
    if (m_bDirty) {
        m_bDirty = FALSE;
        *rect = m_rcUpdate = m_rect;
        return;
    }
    const float floor = Floor();
    float highest = -300.0f, lowest = 0.0f;
    auto take = [&](float v) {
        highest = std::max(highest, v);
        lowest = std::min(lowest, v);
    };
    for (int i = 0; i < m_nChannels; ++i) {
        for (const VUMeterLevel* r : {&m_prev[i], &m_cur[i]}) {
            if (m_nMode & kModePeak) take(r->peak);
            if (m_nMode & kModeRms) take(r->sum);
            if (m_nHoldFlags & 1) take(r->hold);
        }
    }
    const int length = GetMeterLength();
    // The strip runs from the lowest to the highest old or new level, with 4 pixels to spare at
    // each end and one pitch for a marker that starts at the highest. With the same figures, a
    // move from -30 to -15 gives 60 to 101.
    const int low = lowest > floor ? std::max(0, ValuePosition(lowest) - 4) : m_nCapFloor;
    const int high = highest > floor ? std::min(length, ValuePosition(highest) + m_nPitch + 4) : m_nCapFloor;
    const int thickness = GetMeterThickness();
    RECT r = m_rect;
    if (m_bVertical) {
        r.right = r.left + thickness;
        r.top = m_rect.bottom - high;
        r.bottom = m_rect.bottom - low;
    } else {
        r.bottom = r.top + thickness;
        r.left = m_rect.left + low;
        r.right = m_rect.left + high;
    }
    *rect = m_rcUpdate = r;
}

// Both at and from count from the floor end. A vertical meter has its floor at the bottom while y
// grows downwards, so both are turned round: in a bitmap 200 long, from 104 with a length of 45
// reads from y = 51.
void CNWBitmapVUMeter::BlitAlong(CDC* dc, CDC* src, int at, int from, int len, int dstCross, int srcCross, int width) {
    if (len <= 0 || width <= 0) return;
    if (m_bVertical) {
        dc->BitBlt(m_rect.left + dstCross, m_rect.bottom - at - len, width, len, src, srcCross,
                   m_nBitmapLength - from - len, SRCCOPY);
    } else {
        dc->BitBlt(m_rect.left + at, m_rect.top + dstCross, len, width, src, from, srcCross, SRCCOPY);
    }
}

void CNWBitmapVUMeter::Draw(CDC* dc) {
    if (GetField(kNWStateVisible) == 0 || !dc->RectVisible(&m_rect)) return;
    CBitmap* bitmap = CBitmapCache::GetInstance()->GetBitmap(m_nBitmapId);
    // A bitmap shorter than its caps has no segment runs: drawing in runs of at most m_nRun
    // segments would never advance, so such a meter draws nothing.
    if (!bitmap || m_nRun <= 0) return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    HGDIOBJ old = mem.SelectObject(*bitmap);

    const float floor = Floor();
    const int columns = GetChannelCount();
    const int warn = std::clamp(m_nSegWarn, 0, m_nSegments);
    for (int col = 0; col < columns; ++col) {
        // A column beyond the last channel repeats that channel.
        const int ch = std::min(col, m_nChannels - 1);
        int dstCross, srcCross, width;
        if (col == 0) {
            dstCross = 0, srcCross = 0, width = m_nLeft;
        } else if (col == columns - 1) {
            dstCross = m_nLeft + m_nMiddle * (col - 1), srcCross = m_nLeft + m_nMiddle, width = m_nRight;
        } else {
            dstCross = m_nLeft + m_nMiddle * (col - 1), srcCross = m_nLeft, width = m_nMiddle;
        }
        // Floor cap: lit when exactly one of peak and RMS is shown and that value reaches the floor.
        const int shownBits = m_nMode & (kModePeak | kModeRms);
        bool floorLit = false;
        if (shownBits == kModePeak) floorLit = m_cur[ch].peak >= floor;
        else if (shownBits == kModeRms) floorLit = m_cur[ch].sum >= floor;
        BlitAlong(dc, &mem, 0, m_offsets[floorLit ? kFloorLit : kFloorOff], m_nCapFloor, dstCross, srcCross, width);

        const int lit = GetLitSegments(ch);
        // The bitmap holds only m_nRun segments of each kind, so longer stretches are built from
        // repeated copies of the run.
        auto runs = [&](int from, int to, Sprite sprite) {
            for (int s = from; s < to;) {
                const int n = std::min(m_nRun, to - s);
                BlitAlong(dc, &mem, m_nCapFloor + s * m_nPitch, m_offsets[sprite], n * m_nPitch, dstCross, srcCross,
                          width);
                s += n;
            }
        };
        // The four calls paint each segment once. With 40 segments and the upper zone at 30, a
        // level of 35 gives low lit 0 to 30, high lit 30 to 35 and high off 35 to 40; a level of
        // 20 leaves the high lit run empty.
        runs(0, std::min(lit, warn), kLowLit);
        runs(std::min(lit, warn), warn, kLowOff);
        runs(warn, std::max(lit, warn), kHighLit);
        runs(std::max(lit, warn), m_nSegments, kHighOff);

        int peak, hold;
        GetMarkerSegments(ch, &peak, &hold);
        // Markers go over the finished bar as one lit segment in the look of the zone they fall
        // in.
        for (int marker : {peak, hold}) {
            if (marker < 0 || marker >= m_nSegments) continue;
            BlitAlong(dc, &mem, m_nCapFloor + marker * m_nPitch, m_offsets[marker < warn ? kLowLit : kHighLit], m_nPitch,
                      dstCross, srcCross, width);
        }
        // The clip indication reads the maximum records, so it holds until ResetPeaks.
        bool clipped = false;
        if (m_nMode & kModePeak) clipped = m_max[ch].peak > m_fClip;
        else if (m_nMode & kModeRms) clipped = m_max[ch].sum > m_fClip;
        BlitAlong(dc, &mem, m_nCapFloor + m_nSegments * m_nPitch, m_offsets[clipped ? kTopClipped : kTopNormal],
                  m_nCapTop, dstCross, srcCross, width);
    }
    // The bitmap belongs to the shared cache and can be selected into only one device context at a
    // time, so it is released before mem goes away.
    mem.SelectObject(old);
    if (m_bShowScale) DrawScale(dc);
    if (GetField(kNWStateFocus) != 0 && LookHas(kNWStyleFocusFrame)) DrawFrame(dc);
}

void CNWBitmapVUMeter::DrawScale(CDC* dc) {
    const int thickness = GetMeterThickness();
    RECT area = m_rect;
    if (m_bVertical) area.left += thickness;
    else area.top += thickness;
    // A background of 0 means no fill, so black cannot be chosen as a scale background.
    if (m_crScaleBack != 0) FillSolid(dc, area, m_crScaleBack);
    HGDIOBJ oldFont = dc->SelectObject(SmallFont());
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(m_look.crText);
    for (const Tick& tick : m_ticks) {
        m_strLabel.Format(u"%d", static_cast<int>(tick.dB));
        RECT r = area;
        if (m_bVertical) {
            const int y = m_rect.bottom - tick.pixel;
            r.top = y - m_sizeLabel.cy / 2;
            r.bottom = r.top + m_sizeLabel.cy;
        } else {
            const int x = m_rect.left + tick.pixel;
            r.left = x - m_sizeLabel.cx / 2;
            r.right = r.left + m_sizeLabel.cx;
        }
        dc->DrawText(m_strLabel, &r, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    }
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldFont);
}

void CNWBitmapVUMeter::DrawFrame(CDC* dc) {
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    dc->Draw3dRect(&m_rect, shadow, shadow);
}

// ---- CNWMeterTextDisplay

namespace {
struct ReadoutColour {
    float threshold;
    COLORREF colour;
};
// Filled with the first readout; kept to the end of the program.
const std::vector<ReadoutColour>* g_readoutColours = nullptr;
}  // namespace

CNWMeterTextDisplay::CNWMeterTextDisplay(CNWControlSite* site, UINT normalId, UINT pressedId, UINT disabledId,
                                         BOOL style, int option)
    : CNWBitmapButton(site, normalId, pressedId, disabledId, style, option) {
    if (!g_readoutColours)
        g_readoutColours = new std::vector<ReadoutColour>{{0.0f, RGB(255, 64, 32)}, {-6.0f, RGB(255, 255, 32)}};
    m_dMin = kMeterReadoutFloorDb;
    m_dMax = 18.0;
    // -300 stands for no reading; SetValue compares against it.
    m_dValue = m_dDefault = -300.0;
    m_look.crText = m_look.crTextChecked = m_look.crTextDisabled = RGB(255, 255, 255);
    m_look.style = (m_look.style & ~(3u << kNWStyleShowName)) | (1u << kNWStyleShowValue);
}

CNWMeterTextDisplay::~CNWMeterTextDisplay() {
    if (m_pVUMeter) m_pVUMeter->Release();
}

void CNWMeterTextDisplay::SetVUMeter(IVUMeter* meter) {
    if (meter == m_pVUMeter) return;
    if (m_pVUMeter) m_pVUMeter->Release();
    m_pVUMeter = meter;
    if (meter) {
        meter->AddRef();
        // Only peaks are requested, since UpdateFromSource uses nothing else.
        meter->SetFlags(kVUMeterPeak);
    }
}

void CNWMeterTextDisplay::SetValue(double value, BOOL) {
    // Levels above the maximum are shown as the maximum: 25 reads 18.0. Levels below m_dMin give
    // an empty caption.
    const double v = std::min(value, m_dMax);
    // The value itself is never stored: only values at or below -300 dB are ignored.
    if (v <= m_dValue) return;
    COLORREF colour = RGB(255, 255, 255);
    // The first threshold below the value wins, so the list must run from high to low: 0.5 takes
    // the first colour, exactly 0.0 the second, and -6.0 stays white.
    for (const ReadoutColour& entry : *g_readoutColours) {
        if (entry.threshold < v) {
            colour = entry.colour;
            break;
        }
    }
    m_look.crText = m_look.crTextChecked = m_look.crTextDisabled = colour;
    CString caption;
    if (v >= m_dMin) caption.Format(u"%.1f", v);
    SetCaption(caption);
}

void CNWMeterTextDisplay::UpdateFromSource() {
    if (!m_pVUMeter) return;
    // Starts from the last levels and stores the result only on success, so a failed read leaves
    // the records and the caption alone.
    VUMeterLevel levels[2] = {m_levels[0], m_levels[1]};
    if (FAILED(m_pVUMeter->GetLevels(2, levels))) return;
    m_levels[0] = levels[0];
    m_levels[1] = levels[1];
    SetValue(std::max(levels[0].peak, levels[1].peak), FALSE);
}

void CNWMeterTextDisplay::Reset() {
    m_dValue = -300.0;
    m_look.crText = m_look.crTextChecked = m_look.crTextDisabled = RGB(255, 255, 255);
    m_strValueText.Empty();
    m_pSite->InvalidateControl(this);
}

BOOL CNWMeterTextDisplay::StepValue(int command) {
    if (command >= kNWCmdStepDown && command <= kNWCmdActivate) {
        Reset();
        return TRUE;
    }
    return CNWBitmapButton::StepValue(command);
}
