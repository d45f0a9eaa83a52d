/*
 * Keeps a sorted list of the preset files in the drum map folder and writes, reads and deletes
 * such files through the project's host. Scan fills the list, and the lookups by index or name
 * answer from the last Scan, so it has to run again after a file is written or deleted. The folder
 * is asked for anew on each use and is not stored with the list. Each entry pairs a shortened
 * display name with the real file name, because the path cannot be rebuilt from the display name.
 */
#include "ui/views/midi/drum_presets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/persist/file_stream.h"
#include "foundation/persist/stream_file.h"
#include "foundation/text/path_utils.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/per_project_host.h"
#include "midi/host/seq_per_project_host.h"
#include "platform/system/text.h"
#include "ui/shell/shell_state.h"

namespace {

constexpr std::uint32_t kDmpExtensionString = 18388;
// The extension when the string table has none (the scan pattern is "*.map").
constexpr char16_t kDmpDefaultExtension[] = u".map";

namespace fs = std::filesystem;

fs::path dmpFsPath(const CString& path) {
    return fs::path(platform::text::toUtf8(path.str()));
}

CString dmpFromFs(const fs::path& path) {
    return CString(platform::text::fromUtf8(path.string()));
}

// Folds ASCII letters only; other characters must match exactly.
char16_t dmpLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool dmpEndsWithNoCase(const std::u16string& s, const std::u16string& tail) {
    // The size test also keeps the unsigned subtraction below from wrapping. "Kit.MAP" against
    // ".map" compares from index 7 - 4 = 3.
    if (tail.empty() || s.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (dmpLower(s[s.size() - tail.size() + i]) != dmpLower(tail[i]))
            return false;
    }
    return true;
}

}  // namespace

CDrumMapPresets::CDrumMapPresets() : m_folder([] { return shell::GetDrumMapFolder(); }) {}
CDrumMapPresets::CDrumMapPresets(std::function<CString()> folder) : m_folder(std::move(folder)) {}
CDrumMapPresets::~CDrumMapPresets() = default;

CString CDrumMapPresets::Extension() {
    const CString text(LoadResString(kDmpExtensionString));
    return text.IsEmpty() ? CString(kDmpDefaultExtension) : text;
}

CString CDrumMapPresets::GetFolder() const {
    return m_folder ? m_folder() : CString();
}

CString CDrumMapPresets::MakePath(const CString& name) const {
    // The separator is added only when needed: "/maps" and "/maps/" both give "/maps/Kit.map" for
    // "Kit" with the default extension.
    CString path = GetFolder();
    if (!path.IsEmpty() && path.Right(1) != u"/")
        path += u"/";
    return path + name + Extension();
}

CString CDrumMapPresets::DisplayName(const CString& fileName) {
    const std::u16string& s = fileName.str();
    if (s.empty())
        return CString();
    std::u16string first(1, s[0]);
    CString head(first);
    head.MakeUpper();
    // Cuts at the first dot after the first character, so "kit.v1.map" and "kit.v2.map" are both
    // shown as "Kit".
    const std::size_t dot = s.find(u'.', 1);
    if (dot == std::u16string::npos)
        return head;
    return head + CString(s.substr(1, dot - 1));
}

BOOL CDrumMapPresets::Scan() {
    m_presets.clear();
    const CString folder = GetFolder();
    if (folder.IsEmpty())
        return TRUE;
    const std::u16string extension = Extension().str();
    std::vector<Preset> found;
    std::error_code ec;
    // The error-code overloads keep a missing or unreadable folder from throwing; the list is then
    // empty. An error midway ends the loop but keeps the files found so far.
    for (fs::directory_iterator it(dmpFsPath(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const CString fileName = dmpFromFs(entry.path().filename());
        const std::u16string& name = fileName.str();
        // Dot files are the hidden files here; folders and anything but plain files are skipped.
        if (name.empty() || name[0] == u'.')
            continue;
        // Separate from ec, so one entry whose type cannot be read is skipped without ending the
        // scan.
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || typeError)
            continue;
        if (!dmpEndsWithNoCase(name, extension))
            continue;
        found.push_back(Preset{DisplayName(fileName), fileName});
    }
    // Orders by UTF-16 code unit, so "KIT" comes before "Kit". Equal names stay in directory
    // order, and FindName returns the first of them.
    std::stable_sort(found.begin(), found.end(), [](const Preset& a, const Preset& b) {
        return a.name.str() < b.name.str();
    });
    m_presets = std::move(found);
    return TRUE;
}

BOOL CDrumMapPresets::GetName(int index, CString& out) const {
    if (index < 0 || index >= GetCount())
        return FALSE;
    out = m_presets[static_cast<std::size_t>(index)].name;
    return TRUE;
}

BOOL CDrumMapPresets::GetPath(int index, CString& out) const {
    if (index < 0 || index >= GetCount())
        return FALSE;
    CString path = GetFolder();
    if (!path.IsEmpty() && path.Right(1) != u"/")
        path += u"/";
    out = path + m_presets[static_cast<std::size_t>(index)].fileName;
    return TRUE;
}

int CDrumMapPresets::FindName(const CString& name) const {
    for (std::size_t i = 0; i < m_presets.size(); ++i) {
        if (m_presets[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

CDrumMapPresets& GetDrumMapPresets() {
    // Built on the first call and empty until Scan is called.
    static CDrumMapPresets presets;
    return presets;
}

namespace drum_presets {

TargetState GetTargetState(const CString& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(dmpFsPath(path), ec);
    if (ec || !fs::exists(status))
        return TargetState::kMissing;
    // Read-only means that no write bit is set for anyone: mode 0444 is kReadOnly, 0644 is
    // kExists.
    const fs::perms writable = fs::perms::owner_write | fs::perms::group_write |
                               fs::perms::others_write;
    return (status.permissions() & writable) == fs::perms::none ? TargetState::kReadOnly
                                                                : TargetState::kExists;
}

CString MakePresetFileName(const CString& text) {
    CString name = text;
    MakeValidFileName(name, FALSE);
    // A name of dots alone would name the folder or its parent.
    if (name.str().find_first_not_of(u'.') == std::u16string::npos)
        return CString();
    return name;
}

HRESULT WritePresetFile(const CString& path, CSeqPerProjectHost* host, IUnknown* router) {
    if (!host || !router)
        return E_INVALIDARG;
    const fs::path target = dmpFsPath(path);
    // A dot file beside the target: never listed as a preset, and on the same file system so
    // the rename replaces the old file in one step.
    fs::path temporary = target;
    // "Kit.map" is written as ".Kit.map.part", and a failed write leaves the old preset as it was.
    temporary.replace_filename("." + target.filename().string() + ".part");
    HRESULT hr = E_FAIL;
    {
        CStreamFile file;
        if (!file.Open(temporary, CStreamFile::Mode::kCreate))
            return E_FAIL;
        CFileStream stream(&file);
        hr = host->PersistDrumMap(router, &stream, TRUE);
        // Closing can fail when the last data is written out, so it counts as a write failure, but
        // an earlier error code is kept. The file must be closed before the rename.
        if (file.Close() != CStreamFile::Status::kOk && SUCCEEDED(hr))
            hr = E_FAIL;
    }
    std::error_code ec;
    if (SUCCEEDED(hr)) {
        fs::rename(temporary, target, ec);
        if (ec)
            hr = E_FAIL;
    }
    if (FAILED(hr))
        fs::remove(temporary, ec);
    return hr;
}

HRESULT ReadPresetFile(const CString& path, CSeqPerProjectHost* host, IUnknown* router,
                       IDrumMap* map) {
    if (!host || !router || !map)
        return E_INVALIDARG;
    CStreamFile file;
    if (!file.Open(dmpFsPath(path), CStreamFile::Mode::kRead))
        return E_ACCESSDENIED;
    CFileStream stream(&file);
    HRESULT hr = host->PersistDrumMap(router, &stream, FALSE);
    file.Close();
    // The load goes through the router; the map is passed only to be rolled back if reading fails
    // partway. A file that cannot be opened returns earlier, with nothing to undo.
    if (FAILED(hr))
        map->Undo();
    return hr;
}

HRESULT DeletePresetFile(const CDrumMapPresets& presets, const CString& text, CString* path) {
    // A listed name deletes the file it was listed from; any other text names a file in the
    // folder once made a valid file name.
    CString full;
    if (const int listed = presets.FindName(text); listed < 0 || !presets.GetPath(listed, full)) {
        const CString name = MakePresetFileName(text);
        if (name.IsEmpty())
            return E_INVALIDARG;
        full = presets.MakePath(name);
    }
    // Handed back before the state is checked, so the caller can name the file even when it is
    // missing or read-only.
    if (path)
        *path = full;
    switch (GetTargetState(full)) {
        case TargetState::kMissing:
            return S_FALSE;
        // Refused here because on POSIX systems removal depends on the folder's permissions, not
        // the file's own.
        case TargetState::kReadOnly:
            return E_ACCESSDENIED;
        case TargetState::kExists:
            break;
    }
    std::error_code ec;
    // A file that vanishes after the check makes remove return false without an error, which gives
    // E_FAIL, not S_FALSE.
    return fs::remove(dmpFsPath(full), ec) && !ec ? S_OK : E_FAIL;
}

}  // namespace drum_presets
