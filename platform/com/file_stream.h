// Streams over files of the file system (POSIX descriptors, positioned reads
// and writes). Any thread; see stream.h for the semantics both stream kinds
// share.
#pragma once

#include <filesystem>

#include "platform/com/stream.h"

namespace platform::com {

// A stream over a file. grfMode: STGM_READ, STGM_WRITE or STGM_READWRITE,
// plus STGM_CREATE to create the file or truncate an existing one (without
// it the file must exist: STG_E_FILENOTFOUND). Stat names the file by its
// path. Clones share the open file, each with its own position. Commit makes
// what was written durable (fdatasync).
HRESULT CreateFileStream(const std::filesystem::path& path, DWORD grfMode, IStream** ppstm);

}  // namespace platform::com
