// Searching a folder's entries, in the shape of the Windows find calls: a
// find record per entry with attribute bits and 100-ns file times, a search
// opened on "folder/pattern" and stepped one entry at a time. "." and ".."
// are not listed. A search object belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/system/win_scalars.h"

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link

// 100-ns intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;  // the status-change time where the system keeps no birth time
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    WCHAR cFileName[260];
};

// -1, 0 or 1 as a is earlier, equal or later.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

namespace platform {

class FolderSearch {
public:
    // Opens "folder/pattern"; the pattern's wildcards are those of the shell
    // ('*', '?'), and "*.*" matches every name, with or without a dot.
    // Not valid() when the folder cannot be read.
    explicit FolderSearch(const std::u16string& pattern);
    ~FolderSearch();
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    bool valid() const { return dir_ != nullptr; }
    // The next matching entry; false at the end (or when not valid).
    bool next(WIN32_FIND_DATAW& data);

private:
    void* dir_ = nullptr;  // the open directory stream
    std::string folder_;
    std::string pattern_;
};

}  // namespace platform
