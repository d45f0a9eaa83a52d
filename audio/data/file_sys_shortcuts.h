// Free functions over the audio layer's file system for the disk meter, the
// take recorder and the clean-audio dialog. Each answers FALSE, leaving its
// out arguments alone, while the layer holds no file system or when the
// operation fails. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CAudEnumFiles;

BOOL FileSysGetFreeSpace(const WCHAR* path, std::uint64_t* total, std::uint64_t* free);
BOOL FileSysSetCurrentFolder(const WCHAR* path);
BOOL FileSysGetCurrentFolder(WCHAR* buffer, std::int32_t length);
BOOL FileSysEnumFiles(CAudEnumFiles** enumerator);
BOOL FileSysFreeEnum(CAudEnumFiles* enumerator);
BOOL FileSysRemove(const WCHAR* path);
