/*
 * Takes over the settings of an earlier installation, then sets the user folders and writes the
 * default presets. RunFirstTimeSetup drives it: the migrate dialog searches for old INI files, the
 * upgrade dialog lets the user pick one, and the import copies the settings files, trims them and
 * moves single values into the registry. Search, dialogs and import share the FirstRunState
 * record, so the search must have filled its candidates and chosen path before the others read
 * them. Folders and presets are handled on each run, after any import.
 */
#include "ui/shell/first_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "foundation/settings/help.h"
#include "foundation/settings/reg_key.h"
#include "foundation/settings/settings_migration.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/settings/user_paths.h"
#include "foundation/text/path_utils.h"
#include "foundation/ui/drawing.h"
#include "platform/system/config_folder.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "resources/default_files.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/quorvane_app.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kProgramIni[] = u"QUORVANE.INI";
constexpr char16_t kMainSection[] = u"WINBRUX";
constexpr char16_t kAudIni[] = u"AUD.INI";
constexpr char16_t kCompanyKey[] = u"Software\\Quorvane Music Software";
constexpr UINT kIdsNoProjectDir = 17108;
constexpr UINT kIdsDataFolderKept = 16935;
constexpr UINT kIdsDataFolderMissing = 18091;
constexpr UINT kPicture = 408;
// Settings files are small; a larger "INI file" is not taken over.
constexpr std::size_t kMaxSettingsFileBytes = 16u << 20;
// Seconds from 1601-01-01 (the file-time epoch) to 1970-01-01.
constexpr std::uint64_t kFileTimeEpochSeconds = 11644473600ull;

// The product keys of the earlier editions whose install folder is looked at first.
constexpr const char16_t* kEarlierProductKeys[] = {
    u"Software\\Quorvane Music Software\\Vexil\\3.0",
    u"Software\\Quorvane Music Software\\Vexil Home Studio\\2.0",
    u"Software\\Quorvane Music Software\\Vexil XL\\2.0",
};

// Stays empty unless SetInstallationSearchRoots fills it; FindEarlierInstallation then falls back
// to the home folder.
std::vector<fs::path>& searchRoots() {
    static std::vector<fs::path> roots;
    return roots;
}

fs::path pathOf(const CString& text) { return fs::path(text.str()); }
CString textOf(const fs::path& path) { return CString(path.u16string()); }

fs::path programFolderPath() { return platform::configFolder(); }
fs::path programFile(const char16_t* name) { return programFolderPath() / name; }

// An unknown id gives an empty text, so callers need no null test.
CString resourceText(UINT id) {
    const std::u16string* text = resources::strings().find(id);
    return CString(text ? text->c_str() : u"");
}

void showMessage(const CString& text) {
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->ShowMessage(text.GetString(), 0);
}

// The folder with one trailing separator.
CString withSlash(CString folder) {
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != u'/') folder += u"/";
    return folder;
}

// A path made canonical where it exists, for comparing folders.
std::u16string comparable(const fs::path& path) {
    std::error_code ec;
    // The weak form resolves the part of the path that exists and keeps the rest, so a folder that
    // is not there yet can be compared too.
    fs::path canonical = fs::weakly_canonical(path, ec);
    std::u16string text = (ec ? path : canonical).u16string();
    // With the ending slash "/a/b" and "/a/b/" compare equal.
    if (text.empty() || text.back() != u'/') text += u'/';
    return text;
}

bool samePathNoCase(const fs::path& a, const fs::path& b) {
    std::u16string x = comparable(a), y = comparable(b);
    return platform::text::equalNoCase(x, y);
}

// The file of that name in the folder, its case ignored when no exact match exists; empty when
// there is none.
fs::path findFileNoCase(const fs::path& folder, std::u16string_view name) {
    std::error_code ec;
    const fs::path exact = folder / fs::path(std::u16string(name));
    if (fs::is_regular_file(exact, ec)) return exact;
    // A folder that is missing or cannot be read ends the loop at once, and the result is empty.
    // Of several names that differ in case alone, the first one listed is taken.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && platform::text::equalNoCase(it->path().filename().u16string(), name))
            return it->path();
    }
    return {};
}

// Copies a settings file over another, atomically; false when the source cannot be read whole.
bool copySettingsFile(const fs::path& from, const fs::path& to) {
    // findFileNoCase returns an empty path for no match, so its result can be passed in directly
    // and the target then stays as it was.
    if (from.empty()) return false;
    std::string bytes;
    if (platform::readSettingsFile(from, kMaxSettingsFileBytes, bytes) != platform::ReadStatus::Ok) return false;
    return !platform::writeFileAtomically(to, bytes);
}

// Write time as 100 ns units since 1601, from the entry itself (links are not followed).
std::uint64_t writeTimeOf(const fs::path& file) {
    struct stat st {};
    // The 0 for a file that cannot be examined, or is dated before 1970, loses every comparison in
    // SearchInstallations, so such a file does not become the newest.
    if (::lstat(file.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
    // One second after the start of 1970 gives (1 + 11644473600) * 10,000,000 =
    // 116444736010000000.
    return (static_cast<std::uint64_t>(st.st_mtim.tv_sec) + kFileTimeEpochSeconds) * 10'000'000ull +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100u;
}

// The leading decimal integer of the text, as the INI migration converts it.
std::uint32_t decimalValue(const std::u16string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Held to 32 bits after each digit, so a long row of digits cannot overflow the 64-bit
        // value: "99999999999" ends as 4294967295.
        if (value > 0xFFFFFFFFll) value = 0xFFFFFFFFll;
    }
    // A negative number wraps to its 32-bit pattern, so "-5" gives 4294967291. Text after the
    // digits is ignored ("12abc" gives 12), and text without leading digits gives 0.
    return static_cast<std::uint32_t>(negative ? -value : value);
}

std::u16string iniValue(const fs::path& file, const char16_t* section, const char16_t* key, DWORD size) {
    std::u16string buffer(size, u'\0');
    const DWORD n = GetPrivateProfileStringW(section, key, u"", buffer.data(), size, file.u16string().c_str());
    // The returned length leaves out the ending zero. A missing key gives the empty default, which
    // the callers take as nothing to move.
    buffer.resize(n);
    return buffer;
}

void deleteIniKey(const fs::path& file, const char16_t* section, const char16_t* key) {
    // A null value removes the key itself rather than leaving it empty.
    WritePrivateProfileStringW(section, key, nullptr, file.u16string().c_str());
}

// Moves one value of the program's INI file into the registry as a number or a text.
void migrateIniValue(LPCWSTR section, LPCWSTR key, bool text) {
    const fs::path ini = programFile(kProgramIni);
    const std::u16string value = iniValue(ini, section, key, text ? 260 : 32);
    // A missing or empty value leaves the registry as it is. Since a moved key is deleted below, a
    // second run stops here and does not overwrite what the user has changed since.
    if (value.empty()) return;
    // Values of the main section go to the application key itself, those of another section to a
    // subkey with the section's name.
    const bool main = std::u16string_view(section) == kMainSection;
    CAppRegKey reg(main ? u"" : section, 1, kRegRootCurrentUser, FALSE);
    if (text) reg.SetString(key, value.c_str());
    else reg.SetDWord(key, decimalValue(value));
    deleteIniKey(ini, section, key);
}

// The picture of both dialogs, centred on their picture frame.
void paintPicture(CWnd& dialog, int frameId) {
    // Made before the early return below, because its construction validates the window; otherwise
    // a missing picture would bring WM_PAINT back again and again.
    CPaintDC dc(&dialog);
    CBitmap picture;
    const HWND frame = ::GetDlgItem(dialog.m_hWnd, frameId);
    if (!frame || !picture.LoadBitmap(kPicture)) return;
    BITMAP bm{};
    picture.GetObject(sizeof(bm), &bm);
    RECT r{};
    ::GetWindowRect(frame, &r);
    ::MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    // Half the spare width goes to the left: a frame from 10 to 210 with a picture 150 wide gives
    // 10 + (200 - 150) / 2 = 35. A picture larger than the frame overlaps it on both sides.
    const int x = r.left + (r.right - r.left - bm.bmWidth) / 2;
    const int y = r.top + (r.bottom - r.top - bm.bmHeight) / 2;
    CDC source;
    source.CreateCompatibleDC(&dc);
    HGDIOBJ old = source.SelectObject(picture);
    dc.BitBlt(x, y, bm.bmWidth, bm.bmHeight, &source, 0, 0, SRCCOPY);
    // The picture has to leave the memory DC before both are destroyed, since a bitmap that is
    // still selected cannot be deleted.
    source.SelectObject(old);
}

// The text of a list box entry.
CString listText(HWND list, int index) {
    const auto length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // The list box answers an index out of range with a negative length.
    if (length < 0) return CString();
    // One place more than the length, because LB_GETTEXT also writes an ending zero; the resize
    // below drops it.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return CString(std::move(text));
}

}  // namespace

FirstRunState& GetFirstRunState() {
    static FirstRunState state;
    return state;
}

void SetInstallationSearchRoots(std::vector<fs::path> roots) { searchRoots() = std::move(roots); }

void RunFirstTimeSetup() {
    CQuorvaneApp* app = GetQuorvaneApp();
    // The dialogs appear only when an old settings key exists; otherwise the run goes straight to
    // folders and presets.
    if (app && FindOldSettingsKey()) {
        app->SetIniFile(kProgramIni, kMainSection);
        CMigrateDlg migrate;
        if (migrate.DoModal() == IDOK) {
            // The migrate dialog ends with IDOK whether or not its search found something, so the
            // candidates decide here. With none there is no file to choose, and the INI import is
            // left out. Cancelling either dialog takes over nothing.
            if (!GetFirstRunState().candidates.empty()) {
                CUpgradeDlg upgrade;
                if (upgrade.DoModal() == IDOK) {
                    CopySettingsFromOldVersion();
                    ImportOldIniSettings();
                }
            } else {
                CopySettingsFromOldVersion();
            }
        }
    }
    SetDefaultFolders();
    CreateDefaultPresets();
}

// --- Folders ------------------------------------------------------------------------------------

void SetDefaultFolders() {
    CQuorvaneApp* app = GetQuorvaneApp();
    CString projectDir;
    CRegKeyBase(CString(kCompanyKey), nullptr, 0, kRegRootLocalMachine, TRUE).GetString(u"ProjectDir", u"", &projectDir);
    // The project folder is the default for the first user folder. Without it the user gets a
    // message and none of the folders is set.
    if (projectDir.IsEmpty()) {
        if (app) app->ShowMessageById(kIdsNoProjectDir, 0);
        return;
    }
    if (!app) return;
    // Needs the ending slash because folder names are appended directly below.
    const CString program = withSlash(textOf(programFolderPath()));
    const CString sampleContent = program + u"Sample Content";
    using F = CQuorvaneApp::UserFolder;
    SetDefaultFolder(u"WrkFolder", app->GetUserFolder(F::kWrkFolder), projectDir);
    const std::pair<const char16_t*, F> samples[] = {
        {u"TplFolder", F::kTplFolder},         {u"QemFolder", F::kQemFolder},
        {u"LayoutFolder", F::kLayoutFolder},   {u"WavFileFolder", F::kWavFileFolder},
        {u"VideoFileFolder", F::kVideoFileFolder}, {u"SysxFileFolder", F::kSysxFileFolder},
        {u"PlayListFolder", F::kPlayListFolder}, {u"GrooveFolder", F::kGrooveFolder},
        {u"PanelFolder", F::kPanelFolder},
    };
    // These folders share one default; the drum map and pattern folders have their own below.
    for (const auto& [name, which] : samples) SetDefaultFolder(name, app->GetUserFolder(which), sampleContent);
    SetDefaultFolder(u"DrumMapFolder", app->GetUserFolder(F::kDrumMapFolder), program + u"Drum Maps");
    SetDefaultFolder(u"PatternFolder", app->GetUserFolder(F::kPatternFolder), program + u"Pattern Brush Patterns");
}

void SetDefaultFolder(LPCWSTR valueName, CUserPath& folder, const CString& defaultFolder) {
    CString value;
    CAppRegKey(u"UserPaths", 0, kRegRootCurrentUser, FALSE).GetString(valueName, u"", &value);
    CString chosen = defaultFolder;
    // A stored path counts only while its folder exists, so one on a removed disk gives way to the
    // default.
    if (!value.IsEmpty() && foundation::IsExistingFolder(value)) chosen = value;
    CString test = chosen;
    // Only the default can be missing here, since a stored path was chosen because it exists. The
    // result of creating it is not tested, and the path is set either way.
    if (!foundation::IsExistingFolder(test)) CreateFolderPath(chosen.GetString(), -1);
    folder.SetPath(chosen.GetString(), TRUE);
}

// --- Presets ------------------------------------------------------------------------------------

const std::vector<DefaultPresetSlot>& DefaultPresetSlots() {
    // Built once, on the first call, and shared from then on.
    static const std::vector<DefaultPresetSlot> slots = [] {
        std::vector<DefaultPresetSlot> s;
        // The size is the exact number of bytes a preset's data must have; WriteDefaultPresets
        // passes over data of another length.
        auto add = [&s](const char16_t* id, std::initializer_list<const char16_t*> names, std::uint32_t size) {
            for (const char16_t* name : names) s.push_back({id, name, size});
        };
        const char16_t* tablature = u"{D6E03380-E062-11D2-89BC-006008C4F4C8}";
        s.push_back({tablature, u"Guitar - Standard 6 String", 92});
        s.push_back({tablature, u"Bass - Standard 4 String", 88});
        // The blank at the end belongs to the name. Names are compared exactly, so without it the
        // preset in the data would not match; the same holds for the names below that start with a
        // blank.
        s.push_back({tablature, u"MIDI Guitar (Chan 11-16) ", 88});
        add(u"{93CDCBC0-FBF9-11CF-953F-00AA00A76449}",
            {u"High Freq Boost", u"Bass Boost at 130Hz", u"Mid Range Cut", u"High Shelving", u"<Bypass>"}, 60);
        add(u"{93CDCBC1-FBF9-11CF-953F-00AA00A76449}", {u"1930s Radio", u"Add Breath", u"Rumble Removal"}, 36);
        add(u"{5B525600-39B9-11D0-BBF3-00AA00A864A5}", {u"GM Standard Percussion"}, 116);
        add(u"{FD3918AE-AF3D-414B-8701-C9A02623E875}",
            {u"Raw Tracks", u"What You Hear", u"All - Ignore Mute/Solo", u"Entire Mix - No FX", u" [All]",
             u" [None]", u"Buses - Split Mono", u"Raw Tracks - No Automation/FX", u"RAW Broadcast Wave Files"},
            136);
        add(u"{6B0298E5-C4B7-4AAF-90EF-B214D18F7654}",
            {u"Camouflage", u"Edgy", u"Gothic", u"Granite", u"Hamburger", u"Hunter", u"Ice", u"Innuendo",
             u"Midnight", u"Olive", u"VEXIL 2", u"VEXIL 3", u"VEXIL 4", u"VEXIL 4 Alternative Clips 1",
             u"VEXIL 4 Alternative Clips 2", u"Teal 1", u"Teal 2", u"Temple", u"Titanium", u"Essex", u"Breeze",
             u"Frost", u"PT", u"Sand", u"Solid", u"Mud", u"Green", u"Rose", u"Haze"},
            800);
        return s;
    }();
    return slots;
}

namespace {

struct PresetData {
    std::u16string classId;
    std::u16string name;
    std::vector<std::uint8_t> bytes;
};

// Text form: one preset a line, `{class id} "name" hex bytes...` (blanks between bytes are
// optional; "" inside the name is a quotation mark). '#' starts a comment line. Malformed lines
// are left out.
std::vector<PresetData> parsePresets(std::string_view text) {
    std::vector<PresetData> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a further newline this was the last line, and the emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#' || line.front() != '{') continue;
        const std::size_t close = line.find('}');
        if (close == std::string_view::npos) continue;
        PresetData preset;
        // The braces stay in the id, as the slots' class ids have them too.
        preset.classId = platform::text::fromUtf8(line.substr(0, close + 1));
        std::size_t i = line.find('"', close);
        if (i == std::string_view::npos) continue;
        std::string name;
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            if (line[i] == '"') {
                // A doubled quotation mark stands for one and does not end the name: "A ""B""" is
                // read as A "B".
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    name += '"';
                    ++i;
                    continue;
                }
                closed = true;
                ++i;
                break;
            }
            name += line[i];
        }
        if (!closed) continue;
        preset.name = platform::text::fromUtf8(name);
        bool good = true;
        // Holds the first digit of a byte until the second arrives, and is -1 between bytes. For
        // "4F" it becomes 4, and the byte is 4 * 16 + 15 = 79.
        int high = -1;
        for (; i < line.size() && good; ++i) {
            const char c = line[i];
            // Skipping the carriage return lets lines with Windows line ends parse as well.
            if (c == ' ' || c == '\t' || c == '\r') continue;
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) good = false;
            else if (high < 0) high = digit;
            else {
                preset.bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
                high = -1;
            }
        }
        // An odd number of digits leaves a half byte in high, and the whole line is dropped rather
        // than stored short.
        if (good && high < 0) out.push_back(std::move(preset));
    }
    return out;
}

}  // namespace

int WriteDefaultPresets(std::string_view data) {
    const std::vector<PresetData> presets = parsePresets(data);
    int written = 0;
    // The slots lead, so a preset in the data that has no slot is not written, and a slot without
    // matching data is passed over.
    for (const DefaultPresetSlot& slot : DefaultPresetSlots()) {
        for (const PresetData& preset : presets) {
            if (!platform::text::equalNoCase(preset.classId, slot.classId) || preset.name != slot.name) continue;
            // Data of the wrong length does not end the search; a later entry with the same id and
            // name may still fit.
            if (preset.bytes.size() != slot.size) continue;
            const std::u16string subkey = std::u16string(u"Presets\\") + slot.classId;
            CAppRegKey key(subkey.c_str(), 1, kRegRootCurrentUser, FALSE);
            // Only successful writes are counted, but a failed one also ends the search for this
            // slot.
            if (key.SetBinary(slot.name, preset.bytes.data(), slot.size) == ERROR_SUCCESS) ++written;
            break;
        }
    }
    return written;
}

void CreateDefaultPresets() { WriteDefaultPresets(resources::defaultPresets()); }

// --- Taking over the INI files ------------------------------------------------------------------

void MigrateIniNumber(LPCWSTR section, LPCWSTR key) { migrateIniValue(section, key, false); }
void MigrateIniText(LPCWSTR section, LPCWSTR key) { migrateIniValue(section, key, true); }

void MigrateIniFolder(LPCWSTR key, CUserPath& folder) {
    const fs::path ini = programFile(kProgramIni);
    const std::u16string value = iniValue(ini, kMainSection, key, 260);
    if (value.empty()) return;
    // A folder goes through its CUserPath object instead of a plain registry value; the INI key is
    // deleted after that, as for the other values.
    folder.SetPath(value.c_str(), TRUE);
    deleteIniKey(ini, kMainSection, key);
}

void CleanMigratedAudIni() {
    const fs::path aud = programFile(kAudIni);
    std::error_code ec;
    if (!fs::exists(aud, ec)) return;
    const std::u16string file = aud.u16string();
    static constexpr const char16_t* kKept[] = {u"Aud", u"Debug", u"Wave", u"DriverMap", u"DriverMap.ASIO",
                                                u"DriverMap.WDM", u"DriverMap.NT"};
    WCHAR names[1024] = {};
    GetPrivateProfileSectionNamesW(names, 1024, file.c_str());
    std::vector<std::u16string> doomed;
    // The buffer holds the names one after another, each with its own zero, and an empty name ends
    // the list. The step is therefore the length plus one.
    for (const WCHAR* name = names; *name; name += std::char_traits<char16_t>::length(name) + 1) {
        bool kept = false;
        for (const char16_t* k : kKept) kept = kept || platform::text::equalNoCase(name, k);
        if (!kept) doomed.emplace_back(name);
    }
    // A null key name deletes the whole section with all its keys.
    for (const std::u16string& name : doomed) WritePrivateProfileStringW(name.c_str(), nullptr, nullptr, file.c_str());
    WritePrivateProfileStringW(u"Wave", u"ProfiledMME", nullptr, file.c_str());
    WritePrivateProfileStringW(u"Wave", u"ProfiledKS", nullptr, file.c_str());
    const std::pair<const char16_t*, int> floors[] = {{u"PicCacheMB", 500}, {u"DiskBufSize", 128},
                                                      {u"DiskRecBufSize", 128}};
    for (const auto& [key, floor] : floors) {
        // A value below its floor is deleted, not raised: DiskBufSize=64 goes because 64 < 128,
        // while 128 stays. A missing key reads as 0, and deleting it changes nothing.
        if (static_cast<int>(GetPrivateProfileIntW(u"Aud", key, 0, file.c_str())) < floor)
            WritePrivateProfileStringW(u"Aud", key, nullptr, file.c_str());
    }
}

void ImportOldIniSettings() {
    FirstRunState& state = GetFirstRunState();
    CQuorvaneApp* app = GetQuorvaneApp();
    const fs::path chosen = pathOf(state.chosen);
    // Without a chosen file there is no earlier folder to copy from.
    const fs::path earlier = state.chosen.IsEmpty() ? fs::path() : chosen.parent_path();
    const fs::path programIni = programFile(kProgramIni);
    std::error_code ec;

    // 1. The main INI file, keeping this installation's hyphenation folder.
    if (!state.chosen.IsEmpty() && !samePathNoCase(chosen, programIni)) {
        // Must be read before the copy below replaces the file it stands in.
        const std::u16string hyphenDir = iniValue(programIni, kMainSection, u"HyphenDir", 260);
        MakeNumberedBackup(programIni.u16string().c_str());
        copySettingsFile(chosen, programIni);
        // Written back only while that folder exists; otherwise the value that came with the
        // chosen file stands.
        if (!hyphenDir.empty() && fs::exists(fs::path(hyphenDir), ec))
            WritePrivateProfileStringW(kMainSection, u"HyphenDir", hyphenDir.c_str(), programIni.u16string().c_str());
    }
    // 2.
    WritePrivateProfileStringW(kMainSection, u"AudExtDLL", nullptr, programIni.u16string().c_str());
    // 3. The other settings files, each after a numbered backup of ours.
    for (const char16_t* name : {u"MASTER.INS", u"ZRBSEQ.INI", u"INSTRMAP.INI", u"AUD.INI"}) {
        const fs::path ours = programFile(name);
        MakeNumberedBackup(ours.u16string().c_str());
        // When the earlier folder has no such file, the copy does nothing and ours stays in place
        // beside its backup.
        if (!earlier.empty()) copySettingsFile(findFileNoCase(earlier, name), ours);
    }
    // 4.
    CleanMigratedAudIni();
    // 5. The audio data folder the earlier installation used.
    const fs::path earlierAud = earlier.empty() ? fs::path() : findFileNoCase(earlier, kAudIni);
    // If the earlier file is our own, there is no other data folder to take over and nothing to
    // report.
    if (!earlierAud.empty() && !samePathNoCase(earlierAud, programFile(kAudIni))) {
        const std::u16string dataDir = iniValue(earlierAud, u"Aud", u"DataDir", 260);
        if (!dataDir.empty()) {
            CString message;
            // A missing folder is created first. Only when that fails does the user hear that it
            // is missing, and our DataDir is then set to an empty text; in the other case the
            // message names the folder that is kept.
            if (!fs::is_directory(fs::path(dataDir), ec) && FAILED(CreateFolderPath(dataDir.c_str(), -1))) {
                message.Format(resourceText(kIdsDataFolderMissing).GetString(), dataDir.c_str());
                showMessage(message);
                WritePrivateProfileStringW(u"Aud", u"DataDir", u"", programFile(kAudIni).u16string().c_str());
            } else {
                message.Format(resourceText(kIdsDataFolderKept).GetString(), dataDir.c_str());
                showMessage(message);
            }
        }
    }
    // 6. Key bindings.
    if (app && !earlier.empty()) {
        const fs::path bindings = findFileNoCase(earlier, u"BINDINGS.INI");
        if (!bindings.empty()) app->GetKeyBindings().ImportLegacyIni(bindings);
    }
    // 7.
    state.candidates.clear();

    // 8. The values that now live in the registry.
    for (const char16_t* key : {u"RememberWindows", u"WinAutoActivate", u"WinEat1stClick", u"DosViewKeys",
                                u"RemoteControl", u"AutoSaveMinutes", u"AutoSaveChanges"})
        MigrateIniNumber(kMainSection, key);
    // The moves in this step read the program's INI file, which step 1 may have replaced. That is
    // how the values of the chosen installation reach the registry, so this step has to stay after
    // the copy.
    MigrateIniText(kMainSection, u"Wallpaper");
    for (const char16_t* key : {u"AskSysxAutoSend", u"MaxUndoSteps", u"BaseOctave"}) MigrateIniNumber(kMainSection, key);
    if (app) {
        using F = CQuorvaneApp::UserFolder;
        const std::pair<const char16_t*, F> folders[] = {
            {u"WorkFileDir", F::kWrkFolder},     {u"GrooveFileDir", F::kGrooveFolder},
            {u"SetFileDir", F::kPlayListFolder}, {u"PanelvoxFileDir", F::kPanelFolder},
            {u"LayoutFileDir", F::kLayoutFolder}, {u"WaveFileDir", F::kWavFileFolder},
            {u"QEMFileDir", F::kQemFolder},      {u"SysxFileDir", F::kSysxFileFolder},
        };
        // The folder objects belong to the application; without one these keys stay in the INI
        // file.
        for (const auto& [key, which] : folders) MigrateIniFolder(key, app->GetUserFolder(which));
    }
    // Window positions are not moved: the section is deleted whole.
    WritePrivateProfileStringW(u"Window Placements", nullptr, nullptr, programIni.u16string().c_str());
    // For sections in which the key order does not matter: a row's numbers are moved first, then
    // its texts.
    struct Row {
        const char16_t* section;
        std::initializer_list<const char16_t*> numbers;
        std::initializer_list<const char16_t*> texts;
    };
    const Row rows[] = {
        {u"Open Views", {u"Tempo", u"Meter", u"Marker", u"BigTime", u"Faders", u"Sysx", u"PlayList", u"Qem",
                         u"AudioMeters"}, {}},
        {u"Recent Files List", {}, {u"File0", u"File1", u"File2", u"File3"}},
        {u"Staff View", {u"BeamRests", u"ShowPedalEvents", u"ShowChordGrids", u"PointSizeDisplay",
                         u"RastralSizePrint", u"SnapTo", u"Resolution", u"Fill", u"Trim"}, {}},
        {u"Control Bar", {u"State", u"X", u"Y"}, {}},
        {u"Play List view", {u"ShowFullPath"}, {}},
    };
    for (const Row& row : rows) {
        for (const char16_t* key : row.numbers) MigrateIniNumber(row.section, key);
        for (const char16_t* key : row.texts) MigrateIniText(row.section, key);
    }
    // Rows that mix texts and numbers keep their key order.
    MigrateIniText(u"Big Time", u"FontName");
    MigrateIniNumber(u"Big Time", u"FontSize");
    MigrateIniText(u"Big Time", u"FontColor");
    MigrateIniNumber(u"Big Time", u"SMPTE");
    MigrateIniNumber(u"Controllers View", u"Xres");
    MigrateIniNumber(u"Controllers View", u"Control");
    for (const char16_t* font : {u"Font1", u"Font2"}) {
        const std::u16string f(font);
        MigrateIniText(u"Lyrics view", (f + u"Name").c_str());
        // The key is put together from both parts, such as "Font1" and "Size" to "Font1Size".
        for (const char16_t* part : {u"Size", u"Weight", u"Italic"}) MigrateIniNumber(u"Lyrics view", (f + part).c_str());
    }
    for (const char16_t* key : {u"SnapAmount", u"SnapPPQ", u"Xres", u"Yres", u"VelCY", u"ScanBack"})
        MigrateIniNumber(u"Piano-roll View", key);
    for (const char16_t* key : {u"ParamCX", u"VerticalRules", u"DrawClipNames", u"DrawClipContents",
                                u"SetNowOnRightClick", u"ZoomX", u"ZoomY", u"SelectMode"})
        MigrateIniNumber(u"Track View", key);
    // Deletes whatever is left in the section, so it has to follow the moves above.
    WritePrivateProfileStringW(u"Track View", nullptr, nullptr, programIni.u16string().c_str());
    for (const char16_t* key : {u"Xres", u"Yres"}) MigrateIniNumber(u"Tempo View", key);
    for (const char16_t* key : {u"HUnits", u"HZoomNumer", u"HZoomDenom", u"VZoomNumer", u"VZoomDenom", u"SnapNumer",
                                u"SnapDenom"})
        MigrateIniNumber(u"Audio View", key);
}

// --- Finding the earlier installation -----------------------------------------------------------

void SearchInstallations(const CString& programFolder, const CString& root, const CString& relative, LPCWSTR pattern,
                         CString& newestPath, std::uint64_t& newestTime, std::vector<CString>& candidates) {
    // The root stays the same through the recursion while the relative part grows: "/home/u" with
    // "old/app" reads "/home/u/old/app".
    const fs::path folder = pathOf(withSlash(root) + relative);
    const std::u16string programText = comparable(pathOf(programFolder));
    const std::u16string configText = comparable(platform::configFolder());
    // The pattern names files by extension ("*.INI").
    std::u16string extension(pattern ? pattern : u"");
    // "*.INI" leaves ".INI". A pattern without a dot leaves nothing, and the extension test below
    // then lets any file through.
    if (const auto dot = extension.rfind(u'.'); dot != std::u16string::npos) extension = extension.substr(dot);
    else extension.clear();

    // True when the walk starts in the program's own folder. Its INI files are then not offered as
    // an earlier installation, but its subfolders are still searched.
    const bool inProgramFolder = platform::text::equalNoCase(comparable(folder), programText);
    std::error_code ec;
    // Subfolders wait until this folder has been read to its end, so that only one directory is
    // open at a time however deep the tree goes.
    std::vector<std::pair<fs::path, CString>> folders;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code entryEc;
        // A link may point above itself: none is ever followed.
        if (it->is_symlink(entryEc)) continue;
        const std::u16string name = it->path().filename().u16string();
        if (it->is_directory(entryEc)) {
            folders.emplace_back(it->path(), relative.IsEmpty() ? CString(name) : withSlash(relative) + name.c_str());
            continue;
        }
        if (!it->is_regular_file(entryEc)) continue;
        const std::u16string ext = it->path().extension().u16string();
        if (!extension.empty() && extension != u".*" && !platform::text::equalNoCase(ext, extension)) continue;
        // The extension alone is not enough; the file must also carry one of these two names, in
        // any letter case.
        if (!platform::text::equalNoCase(name, u"QUORVANE.INI") && !platform::text::equalNoCase(name, u"WINBRUX.INI"))
            continue;
        if (inProgramFolder) continue;
        candidates.push_back(textOf(it->path()));
        const std::uint64_t when = writeTimeOf(it->path());
        // Strictly newer, so of two files with the same time the first one found stays. A file
        // with time 0 is listed as a candidate but cannot become the newest.
        if (when > newestTime) {
            newestTime = when;
            newestPath = textOf(it->path());
        }
    }
    for (const auto& [path, rel] : folders) {
        // Keeps the walk out of the program's settings folder, subfolders included, when it is met
        // below the root.
        if (platform::text::equalNoCase(comparable(path), configText)) continue;
        SearchInstallations(programFolder, root, rel, pattern, newestPath, newestTime, candidates);
    }
}

BOOL FindEarlierInstallation() {
    FirstRunState& state = GetFirstRunState();
    state.programFolder = withSlash(textOf(programFolderPath()));
    // The install folders the earlier editions recorded.
    for (const char16_t* product : kEarlierProductKeys) {
        CString folder;
        CRegKeyBase(CString(product), nullptr, 0, kRegRootLocalMachine, TRUE).GetString(u"InstallDirectory", u"", &folder);
        if (folder.IsEmpty()) continue;
        const fs::path ini = findFileNoCase(pathOf(folder), u"Quorvane.ini");
        if (ini.empty()) continue;
        state.candidates.push_back(textOf(ini));
        state.chosen = textOf(ini);
        // The first recorded folder that holds the file ends the search: the home folder is not
        // walked, and this file is the one added.
        return TRUE;
    }
    // Else a walk of the home folder.
    {
        CWaitCursorScope wait;
        std::vector<fs::path> roots = searchRoots();
        if (roots.empty()) {
            // Without HOME there is no root to walk, and the search ends with nothing found.
            if (const char* home = std::getenv("HOME"); home && *home) roots.emplace_back(home);
        }
        for (const fs::path& root : roots)
            SearchInstallations(state.programFolder, textOf(root), CString(), u"*.INI", state.newestPath,
                                state.newestTime, state.candidates);
    }
    // The time is still 0 when no match had a usable write time. The chosen path is emptied, so
    // that ImportOldIniSettings finds no file to copy.
    if (state.newestTime == 0) {
        state.chosen.Empty();
        return FALSE;
    }
    state.chosen = state.newestPath;
    return TRUE;
}

// --- Dialogs ------------------------------------------------------------------------------------

BOOL CMigrateDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Until the main window exists, this dialog stands for it.
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->m_hMainWnd = m_hWnd;
    CenterWindowInWorkArea(m_hWnd, FALSE);
    return TRUE;
}

// Both buttons are switched off because the search runs inside this call and may take long; a
// second click must not start it again. The result of the search is not passed on through IDOK.
void CMigrateDlg::OnOK() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), FALSE);
    {
        CWaitCursorScope wait;
        FindEarlierInstallation();
    }
    EndDialog(IDOK);
}

BOOL CMigrateDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kHelpButton && HIWORD(wParam) == BN_CLICKED) {
        if (CBaseApp* app = GetBaseApp()) app->WinHelp(kHelpTopic, HELP_CONTEXT);
        // TRUE marks the command as handled, so the base class does not see it.
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT CMigrateDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        paintPicture(*this, kPictureFrame);
        // The paint is complete here. The base class would begin a second one on a window that is
        // already validated.
        return 0;
    }
    if (message == WM_DESTROY) {
        // The handle must not outlive the window.
        if (CQuorvaneApp* app = GetQuorvaneApp(); app && app->m_hMainWnd == m_hWnd) app->m_hMainWnd = nullptr;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CUpgradeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const FirstRunState& state = GetFirstRunState();
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Stays -1 when the chosen path is not among the candidates, and LB_SETCURSEL with -1 leaves
    // no entry selected.
    int selected = -1;
    int longest = -1;
    for (std::size_t i = 0; i < state.candidates.size(); ++i) {
        const CString& path = state.candidates[i];
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.GetString()));
        // The candidate's index is used as the list box index, so the list must keep the order in
        // which entries are added and must not sort them.
        if (selected < 0 && path == state.chosen) selected = static_cast<int>(i);
        if (longest < 0 || path.GetLength() > state.candidates[static_cast<std::size_t>(longest)].GetLength())
            longest = static_cast<int>(i);
    }
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // Wide enough to scroll to the end of the longest path.
    int width = 0;
    if (longest >= 0) {
        const CString& path = state.candidates[static_cast<std::size_t>(longest)];
        HDC dc = ::GetDC(list);
        // The text is measured in the display font, since a fresh DC would measure in its own
        // default font and give another width.
        HFONT font = GetDisplayFonts().normal;
        HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
        SIZE size{};
        GetTextExtentPoint32W(dc, path.GetString(), path.GetLength(), &size);
        // The former font goes back before the DC is released.
        if (font) ::SelectObject(dc, old);
        ::ReleaseDC(list, dc);
        width = size.cx;
    }
    RECT client{};
    ::GetClientRect(list, &client);
    ::SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(std::max<int>(width, client.right)), 0);
    ::SetFocus(list);
    // FALSE because the focus was set by hand; TRUE would let the dialog manager move it to its
    // first control.
    return FALSE;
}

void CUpgradeDlg::OnOK() {
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    const auto selected = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    // Without a selection the path the search chose stays in force.
    if (selected >= 0) GetFirstRunState().chosen = listText(list, static_cast<int>(selected));
    EndDialog(IDOK);
}

void CUpgradeDlg::OnCancel() {
    // Emptied so that no later step takes the newest file for the user's choice.
    GetFirstRunState().chosen.Empty();
    EndDialog(IDCANCEL);
}

BOOL CUpgradeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_DBLCLK) {
        // A double click accepts the entry, which its first click has already selected.
        OnOK();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT CUpgradeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        paintPicture(*this, kPictureFrame);
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace shell
