#include "ui/views/midi/pr_keyboard.h"

#include <algorithm>
#include <string>

#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/cstring.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"
#include "platform/ui/gdi.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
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
    auto* grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    if (CNameList* names = grid ? grid->GetNoteNameList() : nullptr; names && !names->IsDiatonic()) {
        drawNames(dc, client, *names, h);
        return;
    }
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

void CPianoRollLabelView::drawNames(HDC dc, const RECT& client, const CNameList& names, int h) {
    // Name mode: each row's name from the list, in a font a row high.
    HFONT font = ::CreateFontW(h, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0x22, nullptr);
    HGDIOBJ oldFont = ::SelectObject(dc, font ? font : GetDisplayFonts().normal);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, GetColorFromTable(1));
    for (int pitch = m_topPitch; pitch >= 0; --pitch) {
        const int y = PitchToY(pitch);
        if (y >= client.bottom)
            break;
        const CString name(names.GetName(pitch));
        RECT text{0, y, client.right, y + h};
        ::DrawTextW(dc, name.GetString(), name.GetLength(), &text,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    }
    ::SelectObject(dc, oldFont);
    if (font)
        ::DeleteObject(font);
}

CPianoRollView* CPianoRollLabelView::grid() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? dynamic_cast<CPianoRollView*>(frame->GetPianoRollView()) : nullptr;
}

void CPianoRollLabelView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    CPianoRollViewFrame* frame = GetFrame();
    CPianoRollView* view = grid();
    if (!m_hWnd || !frame || !view)
        return;
    const auto value = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
    switch (hint) {
        case 9:
        case 10:
        case 11:
            if (value != -1 && value != frame->GetCurrentTrack(CPianoRollViewFrame::kNoteKind))
                return;
            if (view->RefreshNoteNames(view->GetNowTick(), true) && view->m_hWnd)
                ::InvalidateRect(view->m_hWnd, nullptr, FALSE);
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        case 14:
            if (view->RefreshNoteNames(value, false))
                ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        case 15:
            if (value != -1 && !frame->Tracks().IsShown(value))
                return;
            if (view->RefreshNoteNames(view->GetNowTick(), true))
                ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        default:
            return;
    }
}

void CPianoRollLabelView::onContextMenu() {
    CPianoRollViewFrame* frame = GetFrame();
    auto* grid = frame ? dynamic_cast<CPianoRollView*>(frame->GetPianoRollView()) : nullptr;
    if (!grid || !grid->ChooseNoteNames())
        return;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (grid->m_hWnd)
        ::InvalidateRect(grid->m_hWnd, nullptr, FALSE);
}

// ---------------------------------------------------------------- audition and band

void CPianoRollLabelView::sendNote(int key, int velocity) {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
    IMidiOutPorts* ports = GetMidiOutPorts();
    if (!doc || !ports)
        return;
    const std::int32_t id = frame->GetCurrentTrack(CPianoRollViewFrame::kNoteKind);
    CTrack* track = id < 0 ? nullptr : doc->GetTrackById(id);
    if (!track)
        return;  // no current track: nothing sounds, the band still works
    CEvent note(CEvent::NOTE);
    note.SetKey(static_cast<std::uint8_t>(key));
    note.SetVelocity(static_cast<std::uint8_t>(velocity));
    ports->SendToTrackOutput(track, note);
}

void CPianoRollLabelView::MarkPitchBand(int a, int b) {
    const int hi = std::max(a, b);
    const int lo = std::min(a, b);
    const int h = rowHeight();
    const int y1 = (m_topPitch - hi) * h;
    const int y2 = (m_topPitch - lo + 1) * h;
    CPianoRollViewFrame* frame = GetFrame();
    CWnd* grid = frame ? dynamic_cast<CWnd*>(frame->GetPianoRollView()) : nullptr;
    for (CWnd* w : {static_cast<CWnd*>(this), grid}) {
        if (!w || !w->m_hWnd)
            continue;
        RECT client{};
        ::GetClientRect(w->m_hWnd, &client);
        HDC dc = ::GetDC(w->m_hWnd);
        HPEN pen = ::CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
        HGDIOBJ old = ::SelectObject(dc, pen);
        const int rop = ::SetROP2(dc, R2_NOT);
        for (int y : {y1, y2}) {
            ::MoveToEx(dc, 0, y, nullptr);
            ::LineTo(dc, client.right + 1, y);
        }
        if (w == this) {
            ::MoveToEx(dc, 0, y1, nullptr);
            ::LineTo(dc, 0, y2);
        }
        ::SetROP2(dc, rop);
        ::SelectObject(dc, old);
        ::DeleteObject(pen);
        ::ReleaseDC(w->m_hWnd, dc);
    }
}

void CPianoRollLabelView::onButtonDown(POINT pt) {
    ::SetCapture(m_hWnd);
    m_gesture = true;
    m_key = YToPitch(pt.y);
    m_anchor = m_key;
    sendNote(m_key, 100);
    MarkPitchBand(m_anchor, m_anchor);
}

void CPianoRollLabelView::onMouseMove(POINT pt) {
    if (!m_gesture)
        return;
    const int key = YToPitch(pt.y);
    if (key == m_key)
        return;
    MarkPitchBand(m_anchor, m_key);
    sendNote(m_key, 0);
    m_key = key;
    sendNote(m_key, 100);
    MarkPitchBand(m_anchor, m_key);
}

void CPianoRollLabelView::onButtonUp(UINT flags) {
    if (!m_gesture)
        return;
    m_gesture = false;
    ::ReleaseCapture();
    MarkPitchBand(m_anchor, m_key);
    sendNote(m_key, 0);
    selectBand(std::min(m_anchor, m_key), std::max(m_anchor, m_key), flags);
}

void CPianoRollLabelView::selectBand(int lo, int hi, UINT flags) {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    if (!selection)
        return;
    const bool shift = (flags & MK_SHIFT) != 0;
    const bool toggle = (flags & MK_CONTROL) != 0;
    bool changed = false;
    if (!shift && !toggle) {
        selection->SelectNone();
        changed = true;
    }
    for (std::int32_t id : frame->GetTrackList()) {
        if (frame->Tracks().IsLocked(id) || frame->IsDrumTrack(id))
            continue;
        CTrack* track = doc->GetTrackById(id);
        if (!track)
            continue;  // a track gone from the project: the others still take the band
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream || !stream->IsStreamClass(0))
                continue;
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                const CEvent* e = stream->ReadEvent(i);
                if (!e || e->GetKind() != CEvent::NOTE)
                    continue;
                const int key = e->GetKey() & 0x7F;
                if (key < lo || key > hi)
                    continue;
                if (toggle && selection->IsEventSelectedIgnoringRange(stream, i))
                    selection->DeselectEvent(stream, i);
                else
                    selection->SelectEvent(stream, i);
                changed = true;
            }
        }
    }
    if (changed) {
        doc->NotifySelectionChanged(nullptr);
        if (CWnd* grid = dynamic_cast<CWnd*>(frame->GetPianoRollView()))
            ::InvalidateRect(grid->m_hWnd, nullptr, FALSE);
    }
}

LRESULT CPianoRollLabelView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_ERASEBKGND:
            return TRUE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            onButtonDown(pt);
            return 0;
        case WM_MOUSEMOVE:
            onMouseMove(pt);
            return 0;
        case WM_LBUTTONUP:
            onButtonUp(static_cast<UINT>(wParam));
            return 0;
        case WM_CANCELMODE:
            onButtonUp(0);
            break;
        case WM_RBUTTONUP:
            if (!m_gesture)
                onContextMenu();
            return 0;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
