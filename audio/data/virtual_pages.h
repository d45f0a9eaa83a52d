// CVirtualPages: a page-locked, page-aligned buffer sized in whole pages, in
// which wave-file writers compose headers and collect sample writes. One
// owner thread at a time.
#pragma once

#include <cstddef>

#include "audio/data/samples/locked_mem_buf.h"

class CVirtualPages {
public:
    explicit CVirtualPages(std::size_t pageSize) : pageSize_(pageSize) {}

    // Rounds `bytes` up to whole pages; reallocates when that differs from the
    // block held (0 frees it). False when the memory cannot be had.
    bool SetBufSize(std::size_t bytes);

    void* Data() const { return buffer_.Data(); }
    std::size_t Size() const { return buffer_.Size(); }
    std::size_t PageSize() const { return pageSize_; }
    std::size_t RequestedSize() const { return requested_; }

private:
    CLockedMemBuf buffer_;
    std::size_t requested_ = 0;
    std::size_t pageSize_;
};
