#include "platform/system/locked_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

std::size_t roundToPages(std::size_t bytes) {
    const std::size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}

}  // namespace

std::size_t PageSize() {
    static const std::size_t size = [] {
        const long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
    }();
    return size;
}

void* CommitPages(std::size_t bytes, std::uint32_t protection) {
    int prot = 0;
    switch (protection) {
        case PAGE_NOACCESS:
            prot = PROT_NONE;
            break;
        case PAGE_READONLY:
            prot = PROT_READ;
            break;
        case PAGE_READWRITE:
            prot = PROT_READ | PROT_WRITE;
            break;
        default:
            return nullptr;
    }
    if (bytes == 0 || bytes > SIZE_MAX - PageSize()) {
        return nullptr;
    }
    // Anonymous mappings start zeroed and page-aligned.
    void* data = mmap(nullptr, roundToPages(bytes), prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : data;
}

void ReleasePages(void* data, std::size_t bytes) {
    if (data != nullptr && bytes != 0) {
        munmap(data, roundToPages(bytes));
    }
}

bool LockPages(void* data, std::size_t bytes) {
    return data != nullptr && bytes != 0 && mlock(data, roundToPages(bytes)) == 0;
}

void UnlockPages(void* data, std::size_t bytes) {
    if (data != nullptr && bytes != 0) {
        munlock(data, roundToPages(bytes));
    }
}

}  // namespace platform
