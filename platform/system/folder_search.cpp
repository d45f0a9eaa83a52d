#include "platform/system/folder_search.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/system/text.h"

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeEpochSeconds = 11644473600ull;

FILETIME ToFileTime(const struct timespec& ts) {
    const std::uint64_t v =
        (static_cast<std::uint64_t>(ts.tv_sec) + kFileTimeEpochSeconds) * 10000000ull +
        static_cast<std::uint64_t>(ts.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

}  // namespace

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    const std::uint64_t x = (std::uint64_t{a->dwHighDateTime} << 32) | a->dwLowDateTime;
    const std::uint64_t y = (std::uint64_t{b->dwHighDateTime} << 32) | b->dwLowDateTime;
    return x < y ? -1 : (x > y ? 1 : 0);
}

namespace platform {

FolderSearch::FolderSearch(const std::u16string& pattern) {
    const std::string full = text::toUtf8(pattern);
    const size_t slash = full.rfind('/');
    folder_ = slash == std::string::npos ? std::string(".") : full.substr(0, slash + 1);
    pattern_ = slash == std::string::npos ? full : full.substr(slash + 1);
    if (pattern_ == "*.*") {
        pattern_ = "*";
    }
    if (pattern_.empty()) {
        return;
    }
    dir_ = opendir(folder_.c_str());
}

FolderSearch::~FolderSearch() {
    if (dir_ != nullptr) {
        closedir(static_cast<DIR*>(dir_));
    }
}

bool FolderSearch::next(WIN32_FIND_DATAW& data) {
    if (dir_ == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(static_cast<DIR*>(dir_))) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        if (fnmatch(pattern_.c_str(), name, FNM_PERIOD) != 0 &&
            !(pattern_ == "*" && name[0] == '.')) {
            continue;
        }
        const std::u16string wide = text::fromUtf8(name);
        if (wide.size() >= std::size(data.cFileName)) {
            continue;  // cannot be named in the record
        }
        const std::string path = folder_ + name;
        struct stat link {};
        if (lstat(path.c_str(), &link) != 0) {
            continue;  // removed meanwhile
        }
        struct stat target = link;
        DWORD attributes = 0;
        if (S_ISLNK(link.st_mode)) {
            attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            if (stat(path.c_str(), &target) != 0) {
                target = link;
            }
        }
        if (S_ISDIR(target.st_mode)) {
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
        } else {
            attributes |= FILE_ATTRIBUTE_ARCHIVE;
        }
        if ((target.st_mode & 0222) == 0) {
            attributes |= FILE_ATTRIBUTE_READONLY;
        }
        if (name[0] == '.') {
            attributes |= FILE_ATTRIBUTE_HIDDEN;
        }
        data = WIN32_FIND_DATAW{};
        data.dwFileAttributes = attributes;
        data.ftCreationTime = ToFileTime(target.st_ctim);
        data.ftLastAccessTime = ToFileTime(target.st_atim);
        data.ftLastWriteTime = ToFileTime(target.st_mtim);
        const auto size = static_cast<std::uint64_t>(target.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
        std::memcpy(data.cFileName, wide.data(), wide.size() * sizeof(WCHAR));
        data.cFileName[wide.size()] = 0;
        return true;
    }
    return false;
}

}  // namespace platform
