// The machine's drives and the depth-first search of a drive's folders, shared by the search for
// a missing audio file and the clean-audio-disk scan. Drive C: is the root folder, D: onward the
// further local file systems that sit on a device, in mount order (pseudo and network file
// systems are no drives; A: and B: are none). A search never follows a symbolic link into a
// folder and stays on the drive's own file system; the user's cache folder is passed over.
// Any thread; the drive table is set up before searching.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace media_dialogs {

inline constexpr int kDriveCount = 26;

// The root folder of drive letter index 0 (A:) to 25 (Z:), empty when there is no such drive.
std::u16string DriveRoot(int index);
// Replaces the machine's drives (from C: on, in order) for tests; an empty list goes back to the
// machine's own.
void SetDrivesForTesting(const std::vector<std::u16string>& roots);
// The drives of the machine from a mount table in the form of /proc/self/mountinfo: the root
// first, then every further device-backed local mount, each once.
std::vector<std::u16string> DrivesFromMountInfo(const std::string& mountInfo);

// The first drive to search: "DriveScanStart" of the INI section, default 2 (C:), 0 (A:) with a
// Japanese interface.
int DriveScanStart(const char16_t* section);

// The folder every search passes over (the user's cache folder); tests may set another.
std::u16string SkippedCacheFolder();
void SetSkippedCacheFolderForTesting(const std::u16string& folder);

struct FolderSearch {
    // Called once for each folder searched, with its path (ending in '/') and the names of its
    // entries that are not folders, before its subfolders; a false answer aborts the search.
    std::function<bool(const std::u16string& folder, const std::vector<std::u16string>& files)> files;
    // Called before each subfolder is searched, with its full path.
    std::function<void(const std::u16string& folder)> enteringFolder;
    // Tested after every entry; a set flag ends the search.
    const std::atomic<bool>* cancel = nullptr;
};

// Called by every search before it reads a folder, on the searching thread (tests hold a search
// there); null: none.
void SetFolderHookForTesting(std::function<void(const std::u16string& folder)> hook);

// Searches root and its subfolders depth-first; false when cancelled or aborted.
bool SearchFolderTree(const std::u16string& root, const FolderSearch& search);

}  // namespace media_dialogs
