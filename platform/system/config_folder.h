// The per-user configuration folder that holds the registry store and the
// program's INI files, and the atomic file replacement every settings writer
// uses. Any thread; the folder is looked up from the environment on each call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// VEXIL_HOME when set and not empty, else $XDG_CONFIG_HOME/vexil when that is an
// absolute path, else ~/.config/vexil. Empty when no home folder can be found.
// Does not touch the file system.
std::filesystem::path configFolder();

// configFolder(), created (with its parents) when missing. On failure `ec` is
// set and the result is empty.
std::filesystem::path ensureConfigFolder(std::error_code& ec);

// Replaces the file at `path` by `bytes` so that a crash at any moment leaves
// either the old file or the new one, never a mixture: the bytes go to a new
// temporary file in the same folder, which is synced and then renamed over the
// old one. An existing file's permission bits are kept; a symbolic link is
// followed and its target replaced. Returns an empty code on success; on
// failure the old file is untouched and no temporary file is left behind.
// The temporary is named ".<name>.tmp-<pid>-<n>"; a writer killed before its
// rename leaves it, and the next write to the same file removes it (see
// removeStaleTemporaries).
std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporaries that writers of `path` left when they were killed:
// those of a process that no longer exists, and those of this process that no
// writer of it is using now. A temporary of another running process is kept,
// as it may be in the middle of its write. Returns how many were removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& path);

// Reads a settings file whole. Missing: there is no such file. Failed: it
// cannot be read or is not a regular file (a folder, a pipe); `out` is empty.
// TooLarge: it is longer than `maxBytes`, and `out` holds its beginning.
enum class ReadStatus { Ok, Missing, Failed, TooLarge };
ReadStatus readSettingsFile(const std::filesystem::path& path, std::size_t maxBytes,
                            std::string& out);

}  // namespace platform
