#include "audio/data/virtual_pages.h"

bool CVirtualPages::SetBufSize(std::size_t bytes) {
    requested_ = bytes;
    if (pageSize_ == 0) {
        return false;
    }
    const std::size_t rounded = (bytes + pageSize_ - 1) / pageSize_ * pageSize_;
    if (rounded == buffer_.Size() && (rounded == 0 || buffer_.Data() != nullptr)) {
        return true;
    }
    buffer_.Free();
    return rounded == 0 || buffer_.Alloc(rounded);
}
