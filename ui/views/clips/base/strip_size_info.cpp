/*
 * Keeps the default strip height in one file-level variable, from which each new record takes its
 * height and matching minimised or normal state.
 */
#include "ui/views/clips/base/strip_size_info.h"

namespace {
std::int32_t g_defaultStripHeight = kMinimizedStripHeight;
}

std::int32_t GetDefaultStripHeight() { return g_defaultStripHeight; }
void SetDefaultStripHeightValue(std::int32_t height) { g_defaultStripHeight = height; }

CStripSizeInfo::CStripSizeInfo()
    : height(GetDefaultStripHeight()),
      sizeState(GetDefaultStripHeight() == kMinimizedStripHeight ? kStripMinimized : kStripNormal) {}
