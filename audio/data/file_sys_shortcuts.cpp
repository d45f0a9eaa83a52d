#include "audio/data/file_sys_shortcuts.h"

#include "audio/data/aud_layer.h"
#include "audio/data/file_sys.h"

namespace {

template <class Call>
BOOL WithAudFileSys(Call call) {
    IFileSys* fs = GetAudFileSys();
    return fs != nullptr && SUCCEEDED(call(*fs)) ? TRUE : FALSE;
}

}  // namespace

BOOL FileSysGetFreeSpace(const WCHAR* path, std::uint64_t* total, std::uint64_t* free) {
    return WithAudFileSys([&](IFileSys& fs) { return fs.GetDiskSpace(path, total, free); });
}

BOOL FileSysSetCurrentFolder(const WCHAR* path) {
    return WithAudFileSys([&](IFileSys& fs) { return fs.SetCurrentFolder(path); });
}

BOOL FileSysGetCurrentFolder(WCHAR* buffer, std::int32_t length) {
    return WithAudFileSys([&](IFileSys& fs) { return fs.GetCurrentFolder(buffer, length); });
}

BOOL FileSysEnumFiles(CAudEnumFiles** enumerator) {
    return WithAudFileSys([&](IFileSys& fs) { return fs.EnumFiles(enumerator); });
}

BOOL FileSysFreeEnum(CAudEnumFiles* enumerator) {
    return WithAudFileSys([&](IFileSys& fs) { return fs.FreeEnum(enumerator); });
}

BOOL FileSysRemove(const WCHAR* path) {
    return WithAudFileSys([&](IFileSys& fs) { return fs.RemoveFile(path); });
}
