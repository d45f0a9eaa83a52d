// Test helper of the notation drawing tests: the staff view's state as a
// test sets it (the dragged event, notes sounding now, one selected event).
#pragma once

#include <cstdint>
#include <vector>

#include "ui/views/notation/draw/notation_glyphs.h"

namespace vexil_test {

class FakeNotationViewState final : public notation::INotationViewState {
public:
    CStream* DraggedEventStream() const override { return draggedStream; }
    std::int32_t DraggedEventIndex() const override { return draggedIndex; }
    bool NotesSoundNow() const override { return sounding; }
    bool IsEventSelected(CStream* stream, std::int32_t index) const override {
        return stream == selectedStream && index == selectedIndex;
    }
    std::int64_t NowTime() const override { return now; }
    void ToggleNowLine(HDC, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const override {
        toggles.push_back(RECT{x, y, x + width, y + height});
    }

    CStream* draggedStream = nullptr;
    std::int32_t draggedIndex = -1;
    bool sounding = false;
    CStream* selectedStream = nullptr;
    std::int32_t selectedIndex = -1;
    std::int64_t now = 0;
    mutable std::vector<RECT> toggles;
};

}  // namespace vexil_test
