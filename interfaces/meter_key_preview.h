// IMeterKeyPreviewDrawer: the notation subsystem's small picture of a meter and key (a staff with
// the key signature and the time signature) that the transport bar's meter/key button shows. The
// notation views register it at start-up (SetMeterKeyPreviewDrawer). User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

// The window layer's device context and rectangle, by name only: the interfaces rank below the
// window layer.
struct HDC__;
struct RECT;

class IMeterKeyPreviewDrawer {
public:
    // Draws the preview of `beats` over 2^denominatorCode with `key` sharps (negative: flats)
    // into `rect` in the DC's text colour; FALSE, with nothing drawn, when no size of the music
    // font fits the rectangle or the font cannot be made.
    virtual BOOL DrawMeterKeyPreview(HDC__* dc, const RECT& rect, std::int32_t beats,
                                     std::int32_t denominatorCode, std::int32_t key) = 0;

protected:
    ~IMeterKeyPreviewDrawer() = default;
};

namespace meter_key_preview_detail {
inline IMeterKeyPreviewDrawer*& Registered() {
    static IMeterKeyPreviewDrawer* drawer = nullptr;
    return drawer;
}
}  // namespace meter_key_preview_detail

// Null unregisters.
inline void SetMeterKeyPreviewDrawer(IMeterKeyPreviewDrawer* drawer) { meter_key_preview_detail::Registered() = drawer; }
inline IMeterKeyPreviewDrawer* GetMeterKeyPreviewDrawer() { return meter_key_preview_detail::Registered(); }
