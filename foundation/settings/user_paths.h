// A folder the user chose for one kind of file (projects, templates, audio,
// ...), kept in the application key's "UserPaths" subkey, with the folder last
// used beside it. Lives as long as the application object; one thread at a time.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CUserPath {
public:
    // Starts from the program's folder, or from defaultFrom's folder when
    // given, then loads the saved folder over it.
    CUserPath(std::uint32_t id, LPCWSTR valueName, const CUserPath* defaultFrom);

    std::uint32_t GetId() const { return m_id; }
    const CString& GetValueName() const { return m_valueName; }
    // The configured folder, and the folder last used (not saved).
    const CString& GetPath() const { return m_path; }
    const CString& GetCurrentPath() const { return m_currentPath; }

    // A file's path keeps its folder; a folder that does not exist falls back
    // to the program's folder. Sets the current folder too; saves when asked.
    void SetPath(LPCWSTR folder, BOOL save);
    void SetCurrentPath(LPCWSTR folder);

    // Reads the saved folder; one that no longer exists falls back to the
    // folder as it stood (the default), then to the program's folder.
    void Load();
    void Save();

private:
    std::uint32_t m_id;
    CString m_valueName;
    CString m_path;
    CString m_currentPath;
};

namespace foundation {

// True when `text` names an existing folder. A trailing '/' of a path longer
// than the root is removed from `text` first.
bool IsExistingFolder(CString& text);
// Trims the text; a path that is not an existing folder is cut to its folder
// part. True when the result is an existing folder.
bool NormalizeFolder(CString& text);
// Trims the text; keeps an existing folder (true), else with `fallBack`
// replaces it by the program's folder.
bool ValidateFolder(CString& text, bool fallBack);
// The folder of the program's executable.
CString ProgramFolder();

}  // namespace foundation
