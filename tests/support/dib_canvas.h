// Test helper: a 32-bit memory canvas of a given size selected into its own memory DC, for
// drawing code that takes a DC and pixel checks afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"

namespace vexil_test {

class DibCanvas {
public:
    // printer: the DC is a printer's that prints into memory (DT_RASPRINTER) instead of a
    // screen's.
    DibCanvas(int width, int height, bool printer = false) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap_ = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        dc.Attach(printer ? ::CreatePrinterMemoryDC() : ::CreateCompatibleDC(nullptr));
        old_ = dc.SelectObject(bitmap_);
    }
    ~DibCanvas() {
        dc.SelectObject(old_);
        ::DeleteDC(dc.Detach());
        ::DeleteObject(bitmap_);
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    CDC dc;

    // The canvas's pixels, row by row from the top.
    std::vector<std::uint32_t> Pixels() const {
        const auto* p = static_cast<const std::uint32_t*>(bits_);
        return p ? std::vector<std::uint32_t>(p, p + static_cast<std::size_t>(width_) * height_)
                 : std::vector<std::uint32_t>();
    }

private:
    int width_ = 0;
    int height_ = 0;
    void* bits_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

}  // namespace vexil_test
