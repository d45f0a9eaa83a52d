#include "ui/views/time/time_view_frames.h"

#include "foundation/text/string_helpers.h"
#include "platform/ui/window.h"
#include "ui/framework/views/stream_io.h"

namespace time_views {
namespace {

std::uint32_t tvfWord(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void tvfPut(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

CFrameWnd* tvfFrameOf(CWnd* viewWnd) {
    return viewWnd && viewWnd->GetSafeHwnd() ? viewWnd->GetParentFrame() : nullptr;
}

}  // namespace

bool ReadPlacementState(const std::uint8_t* data, std::size_t size, WINDOWPLACEMENT* out) {
    if (!data || size != kPlacementStateBytes)
        return false;
    std::uint32_t w[11];
    for (int i = 0; i < 11; ++i)
        w[i] = tvfWord(data + 4 * i);
    if (out) {
        out->length = w[0];
        out->flags = w[1];
        out->showCmd = w[2];
        out->ptMinPosition = POINT{static_cast<LONG>(static_cast<std::int32_t>(w[3])),
                                   static_cast<LONG>(static_cast<std::int32_t>(w[4]))};
        out->ptMaxPosition = POINT{static_cast<LONG>(static_cast<std::int32_t>(w[5])),
                                   static_cast<LONG>(static_cast<std::int32_t>(w[6]))};
        out->rcNormalPosition = RECT{static_cast<LONG>(static_cast<std::int32_t>(w[7])),
                                     static_cast<LONG>(static_cast<std::int32_t>(w[8])),
                                     static_cast<LONG>(static_cast<std::int32_t>(w[9])),
                                     static_cast<LONG>(static_cast<std::int32_t>(w[10]))};
    }
    return true;
}

void WritePlacementState(const WINDOWPLACEMENT& p, std::uint8_t out[kPlacementStateBytes]) {
    const std::uint32_t words[11] = {kPlacementStateBytes,
                                     p.flags,
                                     p.showCmd,
                                     static_cast<std::uint32_t>(p.ptMinPosition.x),
                                     static_cast<std::uint32_t>(p.ptMinPosition.y),
                                     static_cast<std::uint32_t>(p.ptMaxPosition.x),
                                     static_cast<std::uint32_t>(p.ptMaxPosition.y),
                                     static_cast<std::uint32_t>(p.rcNormalPosition.left),
                                     static_cast<std::uint32_t>(p.rcNormalPosition.top),
                                     static_cast<std::uint32_t>(p.rcNormalPosition.right),
                                     static_cast<std::uint32_t>(p.rcNormalPosition.bottom)};
    for (int i = 0; i < 11; ++i)
        tvfPut(out + 4 * i, words[i]);
}

BOOL SavePlacement(CBaseAppView* view, CWnd* viewWnd, CFile* file) {
    CFrameWnd* frame = tvfFrameOf(viewWnd);
    if (!view || !frame || !file)
        return FALSE;
    WINDOWPLACEMENT wp{};
    wp.length = kPlacementStateBytes;
    if (CBaseAppFrame* appFrame = view->GetOwnerFrame())
        appFrame->CaptureWindowPlacement(&wp);
    else
        ::GetWindowPlacement(frame->m_hWnd, &wp);
    std::uint8_t bytes[kPlacementStateBytes];
    WritePlacementState(wp, bytes);
    return SUCCEEDED(file->Write(bytes, kPlacementStateBytes)) ? TRUE : FALSE;
}

BOOL LoadPlacement(CBaseAppView* view, CWnd* viewWnd, CFile* file, std::uint32_t length) {
    CFrameWnd* frame = tvfFrameOf(viewWnd);
    if (!view || !file || length != kPlacementStateBytes)
        return FALSE;
    std::uint8_t bytes[kPlacementStateBytes];
    if (file->Read(bytes, kPlacementStateBytes) != kPlacementStateBytes)
        return FALSE;
    WINDOWPLACEMENT wp{};
    if (!ReadPlacementState(bytes, kPlacementStateBytes, &wp))
        return FALSE;
    if (frame)
        ApplyWindowPlacement(view, frame, &wp);
    return TRUE;
}

void FormatViewTitle(CString& title, UINT stringId) {
    CString formatted;
    LPCWSTR name = LoadResString(stringId);
    formatted.Format(u"%s - %s", title.GetString(), name ? name : u"");
    title = formatted;
}

}  // namespace time_views
