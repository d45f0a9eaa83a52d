// The track view's time tip: the time under the pointer, or the span between two times, shown in
// the main window's status bar in the display format of the track view's time ruler.
#include <cstdlib>
#include <limits>

#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window.h"
#include "foundation/text/string_helpers.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/main_frame.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// The span texts: the pointer's time before the other time, and at or after it.
constexpr UINT kSpanForwardText = 17735;
constexpr UINT kSpanBackwardText = 17736;
constexpr int kTimeTipPane = 1;
constexpr int kTimeTipMargin = 5;

// The sample-property display mode of a ruler format: samples for 1, SMPTE for 2, else
// measure:beat:tick.
std::int32_t TVTipDisplayMode(int rulerFormat) { return rulerFormat == 1 ? 2 : rulerFormat == 2 ? 0 : 3; }

int TVTipTextWidth(HDC dc, const CString& text) {
    SIZE size{};
    if (dc)
        ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    return static_cast<int>(size.cx);
}

}  // namespace

void CTrackViewFrame::ShowCursorTimeTip(std::int64_t time, BOOL hasSecond, const CXTime& second) {
    CBaseDocument* doc = baseDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    if (!seq || !main)
        return;
    if (time < 0)
        time = 0;
    const CXTime at(seq->GetTimeServer(), time);
    const std::int64_t samples = at.GetSamples(nullptr, 0);
    ITimeRuler* ruler = GetTimeRuler();
    const std::int32_t mode = TVTipDisplayMode(ruler ? ruler->GetDisplayFormat() : 0);
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    CPropSamples value(doc, samples, 0, kLast);
    value.SetDisplayMode(mode);
    CString text;
    value.FormatValue(text);
    if (hasSecond) {
        const std::int64_t other = second.GetSamples(nullptr, 0);
        CPropSamples span(doc, std::llabs(samples - other), 0, kLast);
        span.SetDisplayMode(mode);
        CString spanText;
        span.FormatValue(spanText);
        const CString first = text;
        text.Format(LoadResString(samples < other ? kSpanForwardText : kSpanBackwardText), first.GetString(),
                    spanText.GetString());
    }

    // Right-aligned in the pane with spaces, measured with the frame's device context.
    CStatusBar& bar = main->GetStatusBar();
    if (!bar.m_hWnd)
        return;
    RECT pane{};
    bar.GetItemRect(kTimeTipPane, &pane);
    const HDC dc = m_hWnd ? ::GetDC(m_hWnd) : nullptr;
    const int spaceWidth = TVTipTextWidth(dc, CString(u" "));
    const int textWidth = TVTipTextWidth(dc, text);
    if (dc)
        ::ReleaseDC(m_hWnd, dc);
    if (spaceWidth > 0) {
        const int spaces = (static_cast<int>(pane.right - pane.left) - textWidth) / spaceWidth - kTimeTipMargin;
        if (spaces > 0) {
            CString padded;
            for (int i = 0; i < spaces; ++i)
                padded += u" ";
            text = padded + text;
        }
    }
    bar.SetPaneText(kTimeTipPane, text.GetString(), TRUE);
}
