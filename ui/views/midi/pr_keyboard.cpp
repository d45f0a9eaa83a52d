#include "ui/views/midi/pr_keyboard.h"

#include <algorithm>
#include <string>

#include "platform/system/cstring.h"
#include "platform/ui/gdi.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

const CRuntimeClass kPianoRollLabelViewClass(
    "CPianoRollLabelView", []() -> CWnd* { return new CPianoRollLabelView; });

}  // namespace

CPianoRollLabelView::CPianoRollLabelView() = default;
CPianoRollLabelView::~CPianoRollLabelView() = default;

const CRuntimeClass* CPianoRollLabelView::Class() {
    return &kPianoRollLabelViewClass;
}

CPianoRollViewFrame* CPianoRollLabelView::GetFrame() const {
    for (HWND h = m_hWnd ? ::GetParent(m_hWnd) : nullptr; h; h = ::GetParent(h)) {
        if (auto* frame = dynamic_cast<CPianoRollViewFrame*>(CWnd::FromHandlePermanent(h)))
            return frame;
    }
    return nullptr;
}

void CPianoRollLabelView::SetLabelTopRow(int topPitch) {
    m_topPitch = std::clamp(topPitch, 0, 127);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

int CPianoRollLabelView::rowHeight() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->RowsToPixels(CPianoRollViewFrame::kNoteKind, 1) : 0;
}

int CPianoRollLabelView::PitchToY(int pitch) const {
    return (m_topPitch - pitch) * rowHeight();
}

int CPianoRollLabelView::YToPitch(int y) const {
    const int h = rowHeight();
    if (h <= 0)
        return 0;
    const int rows = y >= 0 ? y / h : -((-y + h - 1) / h);
    return std::clamp(m_topPitch - rows, 0, 127);
}

void CPianoRollLabelView::OnDraw(CDC* pdc) {
    HDC dc = pdc->GetSafeHdc();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    CPianoRollViewFrame* frame = GetFrame();
    const int h = rowHeight();
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(dc, &client, white);
    ::DeleteObject(white);
    if (!frame || h <= 0)
        return;
    const bool blackKeys = frame->GetVerticalZoom(CPianoRollViewFrame::kNoteKind) < 7;
    const int blackWidth = client.right * 3 / 5;
    HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
    HPEN linePen = ::CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    HGDIOBJ oldPen = ::SelectObject(dc, linePen);
    HFONT font = GetDisplayFonts().normal;
    HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    for (int pitch = m_topPitch; pitch >= 0; --pitch) {
        const int y = PitchToY(pitch);
        if (y >= client.bottom)
            break;
        if (blackKeys && CPianoRollView::IsBlackKey(pitch)) {
            const RECT r{0, y, blackWidth, y + h};
            ::FillRect(dc, &r, black);
        }
        if (pitch % 12 == 0) {
            // The line under each C, and the octave's name beside it.
            ::MoveToEx(dc, 0, y + h, nullptr);
            ::LineTo(dc, client.right, y + h);
            const CString name(("C" + std::to_string(pitch / 12 - 1)).c_str());
            RECT text{blackWidth, y, client.right - 2, y + h};
            ::DrawTextW(dc, name.GetString(), name.GetLength(), &text,
                        DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        }
    }
    if (oldFont)
        ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(linePen);
    ::DeleteObject(black);
}

LRESULT CPianoRollLabelView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND)
        return TRUE;
    return CView::WindowProc(message, wParam, lParam);
}
