/*
 * Keeps a user folder valid while it is loaded, set and saved. Each path taken in is checked
 * against the file system and replaced by a fallback if it is not a folder. The helpers edit their
 * argument in place, so their order matters.
 */
#include "foundation/settings/user_paths.h"

#include <sys/stat.h>

#include "foundation/text/path_utils.h"
#include "foundation/settings/reg_key.h"
#include "platform/system/dynlib.h"

namespace foundation {

bool IsExistingFolder(CString& text) {
    // "/music/" becomes "/music", while "/" alone is kept.
    if (text.GetLength() >= 2 && text.str().back() == u'/') {
        text = text.Left(text.GetLength() - 1);
    }
    if (text.IsEmpty()) {
        return false;
    }
    struct stat st {};
    return ::stat(platform::text::toUtf8(text.str()).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NormalizeFolder(CString& text) {
    text.Trim(u' ');
    if (IsExistingFolder(text)) {
        return true;
    }
    text = PathGetFolderWithSlash(text);
    return IsExistingFolder(text);
}

bool ValidateFolder(CString& text, bool fallBack) {
    text.Trim(u' ');
    if (!text.IsEmpty() && IsExistingFolder(text)) {
        return true;
    }
    if (fallBack) {
        // The result is still false after this: it says that the given folder was not kept, and
        // the text now holds the replacement.
        text = ProgramFolder();
        NormalizeFolder(text);
    }
    return false;
}

CString ProgramFolder() {
    return CString(platform::text::fromUtf8(platform::executableFolder().string()));
}

}  // namespace foundation

CUserPath::CUserPath(std::uint32_t id, LPCWSTR valueName, const CUserPath* defaultFrom)
    : m_id(id), m_valueName(valueName), m_path(foundation::ProgramFolder()) {
    if (defaultFrom) {
        m_path = defaultFrom->m_path;
        foundation::ValidateFolder(m_path, true);
    }
    Load();
    m_currentPath = m_path;
}

void CUserPath::SetPath(LPCWSTR folder, BOOL save) {
    m_path = CString(folder);
    // Must come before ValidateFolder, which would replace a file's path by the program's folder
    // instead of cutting it to the file's own folder.
    foundation::NormalizeFolder(m_path);
    foundation::ValidateFolder(m_path, true);
    m_currentPath = m_path;
    if (save) {
        Save();
    }
}

void CUserPath::SetCurrentPath(LPCWSTR folder) {
    m_currentPath = CString(folder);
    foundation::NormalizeFolder(m_currentPath);
    foundation::ValidateFolder(m_currentPath, true);
}

void CUserPath::Load() {
    // Taken before GetString overwrites m_path, so the default survives a saved folder that is
    // gone.
    CString fallback = m_path;
    CAppRegKey key(u"UserPaths", 0, kRegRootCurrentUser, FALSE);
    key.GetString(m_valueName, m_path, &m_path);
    // A saved folder that has gone falls back to the default this setting
    // started from, and only then to the program's folder.
    if (!foundation::ValidateFolder(m_path, false)) {
        m_path = fallback;
        foundation::ValidateFolder(m_path, true);
    }
    m_currentPath = m_path;
}

void CUserPath::Save() {
    // Create is 1 because the subkey may not exist before the first save; Load passes 0.
    CAppRegKey key(u"UserPaths", 1, kRegRootCurrentUser, FALSE);
    key.SetString(m_valueName, m_path);
}
