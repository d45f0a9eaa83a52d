// The Windows Media runtime loader. The program does not link the runtime:
// it loads the library "WMVCore.DLL" by name once at the end of start-up,
// keeps its three entry points and frees it first at exit. Every use goes
// through one wrapper each, which answers E_ACCESSDENIED while its entry is
// missing, so the features that need the runtime fail with a status code
// instead of keeping the program from starting.
//
// Load and unload run on the user-interface thread before and after every
// other use; the wrappers only read the entries and may run on any thread.
#pragma once

#include <filesystem>

#include "platform/media/wm_runtime.h"

inline constexpr char kWindowsMediaRuntimeLibrary[] = "WMVCore.DLL";

// S_OK when the library and all three entry points were found, else
// E_ACCESSDENIED. A missing entry stops the lookups there: the library stays
// loaded and the entries found before it stay usable.
HRESULT LoadWindowsMediaRuntime();
// S_OK, or E_UNEXPECTED when freeing the library failed; the handle and the
// entries are cleared either way.
HRESULT UnloadWindowsMediaRuntime();

HRESULT CallWMCreateProfileManager(IWMProfileManager** manager);
// Called with no certificate object.
HRESULT CallWMCreateWriter(IWMWriter** writer);
HRESULT CallWMCreateIndexer(IWMIndexer** indexer);

// The file LoadWindowsMediaRuntime opens instead of the bare name (tests);
// an empty path restores the name.
void SetWindowsMediaRuntimePath(const std::filesystem::path& file);
