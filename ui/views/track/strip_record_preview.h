// The recording preview a track strip keeps for the clips pane: whether the strip takes part in
// the preview of the running take, the preview pictures of the take filed by their start time,
// the one still growing, and how far the pane last drew. The clips pane decides when previews
// exist and draws them in the strip's row; the strip only holds them. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "ui/shell/record_preview.h"

struct TVRecordPreviewState {
    BOOL active = FALSE;
    // Owned by `events`; null when no picture is growing.
    CRecordPreviewEvent* current = nullptr;
    std::map<std::int64_t, std::unique_ptr<CRecordPreviewEvent>> events;
    // 48.16 ticks; -1 before anything was drawn.
    std::int64_t lastDrawn = -1;

    // Files a picture under its key and makes it the growing one.
    CRecordPreviewEvent* Add(std::int64_t key, std::unique_ptr<CRecordPreviewEvent> preview) {
        CRecordPreviewEvent* raw = preview.get();
        events[key] = std::move(preview);
        SetRecordPreview(raw);
        return raw;
    }
    // Makes a filed picture (or none: null) the growing one. The one growing before is done
    // with: the strip no longer extends it, while `events` keeps it drawn with the take.
    void SetRecordPreview(CRecordPreviewEvent* preview) { current = preview; }
    void Clear() {
        current = nullptr;
        events.clear();
        lastDrawn = -1;
        active = FALSE;
    }
};
