// Where the library takes its string resources from: the program's resource
// library when it is found in the program's own folders, else the library
// itself (which has no strings of its own). Opened once when the library is
// loaded; read-only afterwards, so any thread may load strings.
#pragma once

#include <filesystem>

#include "platform/system/dynlib.h"
#include "platform/system/win_scalars.h"

class CResourceInstance {
public:
    // The resource library's file name.
    static constexpr const char* kLibraryName = "ZRBRES13.DLL";
    // The entry point the resource library exports for its string table:
    // int (unsigned id, WCHAR* buffer, int bufferChars), which copies the
    // string (cut to the buffer, always terminated) and returns its length,
    // 0 when there is no such string.
    static constexpr const char* kLoadStringEntry = "LoadStringW";
    using LoadStringFn = int (*)(unsigned id, WCHAR* buffer, int bufferChars);

    // Looks for `fileName` in the program's folders only (the executable's
    // folder and its "lib" subfolder), never in the current folder or through
    // the loader's search path, so a planted file cannot supply the texts.
    explicit CResourceInstance(const std::filesystem::path& fileName = kLibraryName);

    // Whether the resource library was found and loaded.
    bool IsResourceLibrary() const { return m_library.isLoaded(); }

    // Copies string `id` into `buffer` (`bufferChars` with the terminator)
    // and returns its length; 0 when it cannot be loaded.
    int LoadString(unsigned id, WCHAR* buffer, int bufferChars) const;

private:
    platform::DynamicLibrary m_library;
    LoadStringFn m_loadString = nullptr;
};
