// Painting of the track view's time ruler: the time row's scale in measures and beats, samples
// or SMPTE time, the inverted selection band, the sunken frame, the flags of the marker row and
// the now line. Everything goes through a back buffer, limited to the clip box, so that tick and
// label counts follow the width in pixels rather than the project's length.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/time/x_time_ruler_view.h"

namespace {

// 0.1 as the single-precision constant the sample scales step by.
constexpr double kTenth = static_cast<double>(0.1f);

// Text beyond 63 characters is cut off, not overrun. The arguments pass through C varargs
// unchecked, so callers cast them to the type the format names.
CString Format(const char* format, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return CString(buffer);
}

std::int64_t SamplesOf(ITimeServer* server, std::int64_t t) { return CXTime(server, t).GetSamples(nullptr, 0); }

std::int64_t TimeOfSamples(ITimeServer* server, std::int64_t samples) {
    // The time starts at tick 0 only to tie it to the server. SetSamples then gives it a position
    // in samples, and MakeTicks has to convert that before the ticks are read.
    CXTime t(server, std::int64_t{0});
    t.SetSamples(samples, 0);
    t.MakeTicks();
    return t.GetTicks64();
}

std::int32_t Tick32(std::int64_t t) {
    // Times are 48.16 fixed point, and adding bit 15 rounds a half upwards: 1.5 ticks is 98304,
    // whose whole part 1 plus bit 1 gives 2. The clamp keeps a far-off time at the end of the
    // 32-bit range instead of letting it wrap round.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>((t >> 16) + ((t >> 15) & 1), INT32_MIN, INT32_MAX));
}

CString MarkerLabel(const CMarker& marker) {
    // A negative pitch marks a marker without one, which shows its bare name; the others add the
    // pitch class in brackets.
    if (marker.pitch < 0)
        return marker.name;
    CString label = marker.name;
    label += u" (";
    label += GetPitchClassName(marker);
    label += u")";
    return label;
}

}  // namespace

void CXTimeRulerView::OnDraw(CDC* screen) {
    RECT client{};
    ::GetClientRect(GetSafeHwnd(), &client);
    RECT clip{};
    if (screen->GetClipBox(&clip) == NULLREGION)
        return;
    // At least one pixel each way, so that a ruler squeezed to nothing still gets a usable bitmap.
    const int width = std::max<int>(client.right, 1), height = std::max<int>(client.bottom, 1);
    // The back buffer is kept from one paint to the next and made anew only when the client size
    // changes. The old bitmap can be deleted because each paint selects it out of the DC before it
    // ends.
    if (!m_dcMem.GetSafeHdc() || m_memSize.cx != width || m_memSize.cy != height) {
        if (m_dcMem.GetSafeHdc())
            m_dcMem.DeleteDC();
        m_bmMem.DeleteObject();
        m_dcMem.CreateCompatibleDC(screen);
        // Made from the screen's DC on purpose: a new memory DC holds a monochrome bitmap, and a
        // bitmap compatible with that would be monochrome too.
        m_bmMem.CreateCompatibleBitmap(screen, width, height);
        m_memSize = SIZE{width, height};
    }
    const HGDIOBJ oldBitmap = m_dcMem.SelectObject(m_bmMem);
    HRGN region = ::CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
    // Drawing is held to the clip box, so outside it the buffer may still show an earlier paint.
    m_dcMem.SelectClipRgn(region);
    CDC* dc = &m_dcMem;
    const int rowH = GetRowHeight();

    dc->FillSolidRect(&clip, GetColorFromTable(kColorBack));
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldText = dc->SetTextColor(GetColorFromTable(kColorText));
    const COLORREF oldBack = dc->SetBkColor(GetColorFromTable(kColorBack));
    if (Seq()) {
        // Any other format leaves the scale out; the band, frame, flags and now line are drawn all
        // the same.
        switch (m_format) {
            case 0: DrawMbtScale(dc, clip); break;
            case 1: DrawSampleScale(dc, clip); break;
            case 2: DrawSmpteScale(dc, clip); break;
            default: break;
        }
    }
    // The band being dragged is drawn on the window in XOR instead.
    IProjectDocument* doc = ProjectDoc();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (selection && !(::GetCapture() && m_dragKind == kSelecting)) {
        RECT band{X(selection->GetFrom().GetTicks64()), rowH, X(selection->GetThru().GetTicks64()), 2 * rowH};
        // Cuts the band to the window. In a client 800 wide, a selection from -50 to 300 gives 0
        // to 300, while one from 900 to 1000 collapses to 800 and 800 and is not drawn.
        // OnLButtonDown repeats this to take the band away.
        band.left = std::clamp<int>(band.left, 0, client.right);
        band.right = std::clamp<int>(band.right, band.left, client.right);
        if (band.right > band.left)
            dc->InvertRect(&band);
    }
    dc->SetBkMode(oldMode);
    dc->SetBkColor(oldBack);

    // The sunken frame.
    HPEN black = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HPEN light = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_3DHIGHLIGHT));
    HGDIOBJ oldPen = dc->SelectObject(black);
    // One path runs up the left side and along the top in black; the light pen then carries on
    // from the same point down the right side and back along the bottom, which gives the sunken
    // look.
    dc->MoveTo(client.left, client.bottom);
    dc->LineTo(client.left, client.top);
    dc->LineTo(client.right - 1, client.top);
    dc->SelectObject(light);
    dc->LineTo(client.right - 1, client.bottom - 1);
    dc->LineTo(client.left, client.bottom - 1);
    dc->SelectObject(oldPen);
    ::DeleteObject(black);
    ::DeleteObject(light);

    if (Seq()) {
        // The flags come after the band, so the inversion does not change their colours. Where
        // they overlap, the later call lies on top: aux over punch, punch over loop, loop over
        // markers.
        DrawMarkerFlags(dc, clip);
        DrawLoopFlags(dc, clip);
        DrawPunchFlags(dc, clip);
        DrawAuxFlag(dc, clip);
    }
    dc->SetTextColor(oldText);
    const std::int64_t origin = m_scale.GetOrigin();
    if (m_nowTime >= origin && m_nowTime <= origin + m_scale.PixelToTime(client.right))
        DrawNowLine(dc, m_nowTime);

    // The whole buffer is copied, but the window's own clipping lets through just the part painted
    // now, so stale pixels elsewhere in the buffer do not reach it.
    screen->BitBlt(0, 0, width, height, dc, 0, 0, SRCCOPY);
    m_dcMem.SelectClipRgn(nullptr);
    // The bitmap must leave the DC here, or the next change of size could not delete it.
    m_dcMem.SelectObject(oldBitmap);
    ::DeleteObject(region);
}

// ---------------------------------------------------------------- flags

void CXTimeRulerView::DrawFlag(CDC* dc, int x, COLORREF colour, bool right, bool filled, const RECT& clip) {
    const int rowH = GetRowHeight();
    HPEN pen = ::CreatePen(PS_SOLID, 0, colour);
    // An unfilled flag gets the null brush, so the polygon draws its outline and leaves the inside
    // as it is.
    HBRUSH brush = filled ? ::CreateSolidBrush(colour) : nullptr;
    const HGDIOBJ oldPen = dc->SelectObject(pen);
    const HGDIOBJ oldBrush = dc->SelectObject(filled ? static_cast<HGDIOBJ>(brush) : ::GetStockObject(NULL_BRUSH));
    // The upright side stands at x, the exact time, and the tip points 10 pixels to the right for
    // a start or to the left for an end.
    const POINT triangle[3] = {{x, 2}, {x, 12}, {right ? x + 10 : x - 10, 2}};
    dc->Polygon(triangle, 3);
    // The staff: one pixel wide, from the middle of the marker row down.
    const RECT staff{x, std::max<int>(clip.top, rowH / 2), x + 1, clip.bottom};
    if (staff.bottom > staff.top)
        dc->FillSolidRect(&staff, colour);
    HPEN shadow = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW));
    dc->SelectObject(shadow);
    if (right) {
        dc->MoveTo(x + 10, 3);
        dc->LineTo(x + 1, 12);
    } else {
        dc->MoveTo(x + 1, 2);
    }
    // Continues from wherever the branch above stopped: below the sloping edge of a right-hand
    // flag, or at the top of the upright side of a left-hand one. Either way the shadow runs down
    // one pixel right of the staff.
    dc->LineTo(x + 1, clip.bottom);
    // The old pen and brush go back first, since GDI objects should not be deleted while they are
    // selected in a DC.
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(shadow);
    if (brush)
        ::DeleteObject(brush);
}

void CXTimeRulerView::DrawMarkerFlags(CDC* dc, const RECT& clip) {
    CSeq* seq = Seq();
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers || markers->GetCount() == 0)
        return;
    // Labels paint their own background, so a name stays readable over the staff or label of an
    // earlier marker.
    const int oldMode = dc->SetBkMode(OPAQUE);
    const HGDIOBJ oldFont = dc->SelectObject(GetDisplayFonts().small);
    const std::int64_t origin = m_scale.GetOrigin();
    const std::int64_t end = origin + m_scale.PixelToTime(clip.right);
    const COLORREF back = GetColorFromTable(kColorBack);
    // Starts with the marker at or before the left edge, not the first one inside, because its
    // flag and name extend to the right and may still reach into view.
    for (int i = markers->FindMarkerAtOrBefore(origin); i < markers->GetCount(); ++i) {
        const CMarker* marker = markers->GetMarker(i);
        const std::int64_t t = markers->GetMarkerTicks(*marker);
        // Leaving the loop here relies on the map being in time order.
        if (t > end)
            break;
        const int x = X(t);
        // Skips positions outside the 16-bit coordinate range; the starting marker can lie that
        // far left when zoomed in.
        if (x <= -32768 || x >= 32767)
            continue;
        const COLORREF colour = GetColorFromTable(marker->pitch < 0 ? kColorMarker : kColorPitchMarker);
        DrawFlag(dc, x, colour, true, true, clip);
        dc->SetTextColor(colour);
        dc->SetBkColor(back);
        // The text starts 12 pixels on, clear of the 10-pixel flag.
        dc->TextOut(x + 12, 1, MarkerLabel(*marker));
    }
    dc->SelectObject(oldFont);
    dc->SetBkMode(oldMode);
}

void CXTimeRulerView::DrawLoopFlags(CDC* dc, const RECT& clip) {
    const CSeqShuttleProps loop = Seq()->GetShuttleProps();
    if (!loop.flag1 && !loop.flag3)
        return;
    // The flags show if either switch is set, but are filled only with both; one alone gives
    // outlines.
    const bool active = loop.flag1 && loop.flag3;
    const std::int64_t origin = m_scale.GetOrigin();
    const std::int64_t end = origin + m_scale.PixelToTime(clip.right);
    const COLORREF colour = GetColorFromTable(kColorLoop);
    // Each end is tested by itself, so a loop longer than the window still shows the end that is
    // in view.
    if (loop.from >= origin && loop.from <= end)
        DrawFlag(dc, X(loop.from), colour, true, active, clip);
    if (loop.thru >= origin && loop.thru <= end)
        DrawFlag(dc, X(loop.thru), colour, false, active, clip);
}

void CXTimeRulerView::DrawPunchFlags(CDC* dc, const RECT& clip) {
    CSeq* seq = Seq();
    if (!seq->IsPunchEnabled())
        return;
    const std::int64_t origin = m_scale.GetOrigin();
    const std::int64_t end = origin + m_scale.PixelToTime(clip.right);
    const COLORREF colour = GetColorFromTable(kColorPunch);
    if (seq->GetPunchIn() >= origin && seq->GetPunchIn() <= end)
        DrawFlag(dc, X(seq->GetPunchIn()), colour, true, true, clip);
    if (seq->GetPunchOut() >= origin && seq->GetPunchOut() <= end)
        DrawFlag(dc, X(seq->GetPunchOut()), colour, false, true, clip);
}

void CXTimeRulerView::DrawAuxFlag(CDC* dc, const RECT& clip) {
    const std::int64_t aux = Seq()->GetAuxTime();
    const std::int64_t origin = m_scale.GetOrigin();
    if (aux >= origin && aux <= origin + m_scale.PixelToTime(clip.right))
        DrawFlag(dc, X(aux), GetColorFromTable(kColorAux), true, true, clip);
}

// ---------------------------------------------------------------- scales

void CXTimeRulerView::DrawTick(CDC* dc, int x, int y0) {
    const int bottom = 2 * GetRowHeight();
    // A dark line with a light one beside it, one pixel lower, looks engraved. The light pen stays
    // selected on return, so the scales put the old pen back when they finish.
    dc->SelectObject(m_scaleDarkPen);
    dc->MoveTo(x, y0);
    dc->LineTo(x, bottom);
    dc->SelectObject(m_scaleLightPen);
    dc->MoveTo(x + 1, y0 + 1);
    dc->LineTo(x + 1, bottom);
}

void CXTimeRulerView::DrawMbtScale(CDC* dc, const RECT& clip) {
    CSeq* seq = Seq();
    CMeterMap* meters = seq->GetMeterMap();
    if (!meters)
        return;
    const int rowH = GetRowHeight();
    const HGDIOBJ oldFont = dc->SelectObject(GetDisplayFonts().small);
    const HGDIOBJ oldPen = dc->SelectObject(m_scaleLightPen);
    const int labelW = dc->GetTextExtent(CString(u"00000")).cx;
    // The width of 3840 ticks serves as the typical measure, whatever the meter is. It is kept at
    // 1 or more because the next line divides by it.
    const int mPx = std::max(m_scale.TimeToPixel16(std::int64_t{3840} << 16), 1);
    // The smallest number of measures that is wider than a label. With a label of 30 pixels and
    // measures of 8, 38 / 8 gives 4, and 4 * 8 = 32 leaves room; with measures of 40 it is 1.
    const int every = std::max(1, (labelW + mPx) / mPx);
    const std::int32_t m0 = meters->TicksToMeasure(Tick32(m_scale.GetOrigin()));
    // Labels are counted from measure 1, not from the left edge, so they do not change as the view
    // scrolls. With every at 4 and measure 11 at the edge, (10 / 4) * 4 + 1 starts at 9, and the
    // labels are 1, 5, 9 at any position.
    std::int32_t m = ((m0 - 1) / every) * every + 1;
    std::int32_t tick = 0;
    meters->MbtToTicks(&tick, m, 1, 0);
    std::int64_t t = static_cast<std::int64_t>(tick) << 16;
    const std::int64_t end = m_scale.GetOrigin() + m_scale.PixelToTime(clip.right);
    RECT client{};
    ::GetClientRect(GetSafeHwnd(), &client);
    if (m >= 0 && t >= 0) {
        // When measures are narrower than two labels, only measures are marked and some are
        // numbered; from there up, each measure has its number and its beats get short ticks.
        if (mPx < 2 * labelW) {
            while (t < end) {
                const std::int32_t next = m + every;
                std::int32_t nextTick = 0;
                meters->MbtToTicks(&nextTick, next, 1, 0);
                const std::int64_t tn = static_cast<std::int64_t>(nextTick) << 16;
                int x = X(t);
                const CString label = Format("%d", m);
                const int labelEnd = x + 3 + dc->GetTextExtent(label).cx;
                dc->SelectObject(m_scaleLightPen);
                for (std::int32_t k = m + 1; k < next; ++k) {
                    std::int32_t kt = 0;
                    meters->MbtToTicks(&kt, k, 1, 0);
                    const int xk = X(static_cast<std::int64_t>(kt) << 16);
                    // Ticks that would run through the number just measured are left out.
                    if (xk > labelEnd) {
                        dc->MoveTo(xk, rowH + rowH / 2);
                        dc->LineTo(xk, 2 * rowH);
                    }
                }
                dc->TextOut(x + 3, rowH, label);
                // The text has used the true x by now; the bar line is pulled to just outside the
                // window, so a far-off measure does not hand GDI huge coordinates.
                x = std::clamp<int>(x, -1, client.right + 1);
                dc->SelectObject(m_scaleDarkPen);
                dc->MoveTo(x - 1, rowH);
                dc->LineTo(x - 1, 2 * rowH);
                dc->SelectObject(m_scaleLightPen);
                dc->MoveTo(x, rowH + 1);
                dc->LineTo(x, 2 * rowH);
                // If the map gives no later time for the next label, the loop stops here instead
                // of running forever.
                if (tn <= t)
                    break;
                m = next;
                t = tn;
            }
        } else {
            const int tickLen = rowH / 3 + 1;
            // The start is beat 1 of a measure, so the first tick counts as a bar. After that each
            // bar asks the meter map for the next one, which lets the beats follow meter changes.
            std::int64_t b = t, nextBar = t;
            while (b <= end) {
                const int x = X(b);
                // Exact comparison works because both values are whole ticks shifted up by 16.
                const bool bar = b == nextBar;
                DrawTick(dc, x, bar ? rowH : 2 * rowH - tickLen);
                if (bar) {
                    dc->TextOut(x + 3, rowH, Format("%d", meters->TicksToMeasure(Tick32(b))));
                    std::int32_t n = 0;
                    meters->NextMeasureStart(&n, Tick32(b));
                    nextBar = static_cast<std::int64_t>(n) << 16;
                }
                std::int32_t nb = 0;
                meters->NextBeatStart(&nb, Tick32(b));
                const std::int64_t next = static_cast<std::int64_t>(nb) << 16;
                // As in the other branch, a beat that does not advance ends the loop.
                if (next <= b)
                    break;
                b = next;
            }
        }
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldFont);
}

void CXTimeRulerView::DrawSampleScale(CDC* dc, const RECT& clip) {
    ITimeServer* server = Seq()->GetTimeServer();
    if (!server)
        return;
    const int rowH = GetRowHeight();
    const int unitW = GetUnitWidth();
    const HGDIOBJ oldFont = dc->SelectObject(GetDisplayFonts().small);
    const HGDIOBJ oldPen = dc->SelectObject(m_scaleLightPen);
    const std::int64_t origin = m_scale.GetOrigin();
    const std::int64_t sStart = SamplesOf(server, origin);
    const std::int64_t sEnd = SamplesOf(server, origin + m_scale.PixelToTime(clip.right));
    // Samples per pixel, measured over ten pixels so that less is lost to rounding when zoomed in.
    double spp = static_cast<double>(SamplesOf(server, m_scale.PixelToTime(10))) * kTenth;
    std::int64_t major = spp <= 0.125 ? 10 : 100;
    // Each round makes the spacing ten times wider until a pixel covers at most one scaled sample.
    // At 44.1 samples per pixel, major goes from 100 to 1000 to 10000 while spp falls to 4.41 and
    // 0.441, so major ticks end up about 227 pixels apart.
    while (spp > 1.0) {
        major *= 10;
        spp *= kTenth;
    }
    const std::int64_t minor = major >= 10 ? major / 10 : 1;
    // Begins at the multiple of major at or before the edge, so ticks stay on round sample numbers
    // while scrolling: 123456 with a major of 10000 starts at 120000.
    const std::int64_t first = sStart - (sStart % major);
    const int pxMajor = m_scale.TimeToPixel16(TimeOfSamples(server, first + major) - TimeOfSamples(server, first));
    // The wider a major step, the more labels fit into it. At 227 pixels the labels come every
    // half step, so every 5000 samples for a major of 10000; from 600 pixels each minor tick may
    // have one.
    const std::int64_t labelEvery = pxMajor < 200 ? major : pxMajor < 400 ? major / 2 : pxMajor < 600 ? minor * 2 : minor;
    const int labelW = dc->GetTextExtent(CString(u"1000000")).cx;
    int lastX = -100, lastMajorX = -100, lastLabelX = -100;
    const int shortTop = 2 * rowH - (rowH / 3 + 1);
    for (std::int64_t s = first; s <= sEnd; s += minor) {
        const int x = X(TimeOfSamples(server, s));
        const bool isMajor = s % major == 0;
        // Major ticks keep a label's width from the last major one, the others a unit width from
        // the last tick drawn. This thins the scale where tempo changes squeeze it.
        if (isMajor ? x < lastMajorX + labelW : x < lastX + unitW)
            continue;
        DrawTick(dc, x, isMajor ? rowH : shortTop);
        if (labelEvery > 0 && s % labelEvery == 0 && x > lastLabelX + labelW) {
            dc->TextOut(x + 3, rowH, Format("%lld", static_cast<long long>(s)));
            lastLabelX = x;
        }
        if (isMajor)
            lastMajorX = x;
        lastX = x;
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldFont);
}

void CXTimeRulerView::DrawSmpteScale(CDC* dc, const RECT& clip) {
    CSeq* seq = Seq();
    ITimeServer* server = seq->GetTimeServer();
    CTempoMap* tempo = seq->GetTempoMap();
    if (!server || !tempo)
        return;
    const int rowH = GetRowHeight();
    const int unitW = GetUnitWidth();
    const int w = std::max(18, ::GetSystemMetrics(SM_CXVSCROLL));
    // The width aimed at for one label step. With w at 18 it is (18 + 4) * 7 = 154 pixels, and
    // minS is the same width in samples.
    const int minPx = (w + w / 4) * 7;
    const auto spp = static_cast<float>(static_cast<double>(SamplesOf(server, m_scale.PixelToTime(10))) * kTenth);
    const auto minS = static_cast<std::int64_t>(static_cast<float>(minPx) * spp);
    const std::int32_t rate = seq->GetSampleRate();
    if (rate <= 0)
        return;
    // The frame number at tick 0 is taken off, so an offset at the start of the time code does not
    // count as length.
    const std::int32_t frames =
        tempo->TicksToFrames(tempo->SamplesToTicks(minS, rate), 1) - tempo->TicksToFrames(0, 1);
    std::int32_t h = 0, mi = 0, se = 0, fr = 0;
    tempo->FramesToHmsf(frames, &h, &mi, &se, &fr);
    const double frameRate = tempo->GetFrameRate();
    // The unit is the largest field that is not zero in the target width: an hour, a minute, a
    // second or else one frame, in samples. If that width lasts 25 seconds, u is one second, and
    // the steps below choose a label every 20 seconds.
    std::int64_t u = h ? std::int64_t{rate} * 3600
                   : mi ? std::int64_t{rate} * 60
                   : se ? std::int64_t{rate}
                        : static_cast<std::int64_t>(frameRate > 0.0 ? rate / frameRate : rate);
    u = std::max<std::int64_t>(u, 1);
    std::int64_t label = u, tick = u / 4;
    if (minS > 30 * u) {
        label = 30 * u;
        tick = 5 * u;
    } else if (minS > 20 * u) {
        label = 20 * u;
        tick = 4 * u;
    } else if (minS > 10 * u) {
        label = 10 * u;
        tick = 2 * u;
    } else if (minS > 5 * u) {
        label = 5 * u;
        tick = u;
    } else if (minS > 2 * u) {
        tick = u / 2;
        label = 4 * (u / 2);
    }
    label = std::max<std::int64_t>(label, 1);
    // A unit under four samples makes u / 4 zero; that would divide by zero below and keep the
    // loop from advancing.
    tick = std::max<std::int64_t>(tick, 1);
    const std::int64_t rem = u % tick;
    const HGDIOBJ oldFont = dc->SelectObject(GetDisplayFonts().small);
    const HGDIOBJ oldPen = dc->SelectObject(m_scaleLightPen);
    const std::int64_t origin = m_scale.GetOrigin();
    const auto s0 = static_cast<std::int32_t>(SamplesOf(server, origin));
    const std::int64_t first = s0 - (s0 % label);
    const auto sEnd = static_cast<std::int32_t>(SamplesOf(server, origin + m_scale.PixelToTime(clip.right)));
    const auto pixelOf = [&](std::int64_t s) {
        return static_cast<int>(m_scale.TimeToPixel(TimeOfSamples(server, s) - origin));
    };
    const int pxLabel = pixelOf(first + label) - pixelOf(first);
    // Widely spaced labels are offered at each quarter step too; the check against lastTextX in
    // the loop still drops those that would overlap.
    const std::int64_t textEvery = pxLabel >= 250 ? std::max<std::int64_t>(label / 4, 1) : label;
    const int textW = dc->GetTextExtent(CString(u"00:00:00:00")).cx;
    int lastX = -100, lastMajorX = -100, lastTextX = -100;
    const int shortTop = 2 * rowH - (rowH / 3 + 1);
    std::int64_t s = first;
    for (int i = 0; s < sEnd; ++i) {
        if (i > 0 && i % 4 == 0)
            s += rem;
        const int x = pixelOf(s);
        const bool isMajor = s % label == 0;
        // The condition wraps the drawing instead of skipping with continue, because s must
        // advance at the bottom of the loop even for a tick left out.
        if (isMajor ? x >= lastMajorX + textW : x >= lastX + unitW) {
            DrawTick(dc, x, isMajor ? rowH : shortTop);
            if (s % textEvery == 0 && x > lastTextX + textW) {
                std::int32_t hh = 0, mm = 0, ss = 0, ff = 0;
                tempo->FramesToHmsf(tempo->TicksToFrames(Tick32(TimeOfSamples(server, s)), 1), &hh, &mm, &ss, &ff);
                dc->TextOut(x + 3, rowH, Format("%02u:%02u:%02u:%02u", static_cast<unsigned>(hh),
                                                static_cast<unsigned>(mm), static_cast<unsigned>(ss),
                                                static_cast<unsigned>(ff)));
                lastTextX = x;
            }
            if (isMajor)
                lastMajorX = x;
            lastX = x;
        }
        s += tick;
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldFont);
}
