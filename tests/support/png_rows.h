// Test helper: registers a bitmap resource of one row of pixels, given as 0xRRGGBB values, so
// tests can load it by number and check what loading does to each colour.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <vector>

#include "resources/bitmaps.h"

namespace vexil_test {

inline void registerPixelRow(std::uint32_t id, const std::vector<std::uint32_t>& rgb) {
    QImage img(static_cast<int>(rgb.size()), 1, QImage::Format_RGB32);
    for (std::size_t i = 0; i < rgb.size(); ++i) img.setPixel(static_cast<int>(i), 0, 0xFF000000u | rgb[i]);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buffer, "PNG"));
    resources::registerBitmap(id, {reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())});
}

}  // namespace vexil_test
