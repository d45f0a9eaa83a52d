/*
 * Loads and saves the audio settings through one table of integer keys and makes sure that the two
 * folders they name exist. LoadOrSave first points the object at its file, then reads or limits
 * the numbers, then resolves the folders, and only when saving writes the numbers back. A folder
 * that cannot be made is asked for through the registered prompt, and failing that replaced by one
 * below the configuration folder. The prompt pointer is atomic and not owned here, so whoever
 * registers it must keep it alive until it is replaced.
 */
#include "audio/data/aud_config.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "audio/data/aud_prompt.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/samples/sample_settings.h"
#include "platform/system/config_folder.h"
#include "platform/system/format.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "resources/string_table.h"

namespace {

constexpr const WCHAR* kAudSection = u"Aud";
constexpr std::uint32_t kDataDirPrompt = 27057;
constexpr std::uint32_t kPictureDirPrompt = 27064;
constexpr std::uint32_t kFallbackMessage = 27065;

std::atomic<IUserPrompt*> gAudPrompt{nullptr};

std::filesystem::path AudPathOf(const std::u16string& text) {
    return std::filesystem::path(platform::text::toUtf8(text));
}

std::u16string AudProgramFolder() {
    return platform::text::fromUtf8(platform::configFolder().string());
}

// "ProjectDir" of the program's machine key, else `fallback`.
std::u16string AudProjectDir(const std::u16string& fallback) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvane Music Software", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return fallback;
    }
    std::u16string result = fallback;
    WCHAR buffer[PATH_MAX] = {};
    // The size offered is one character short of the zeroed buffer, so the text ends in a null
    // even when the stored value has none.
    DWORD bytes = sizeof(buffer) - sizeof(WCHAR);
    DWORD type = 0;
    if (RegQueryValueExW(key, u"ProjectDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
        result = buffer;
    }
    RegCloseKey(key);
    return result;
}

bool AudMakeFolder(const std::u16string& folder) {
    if (folder.empty() || folder.size() >= PATH_MAX) {
        return false;
    }
    std::error_code ec;
    const std::filesystem::path p = AudPathOf(folder);
    std::filesystem::create_directories(p, ec);
    // The outcome decides, not the error of create_directories: a folder that was already there
    // counts as made.
    return std::filesystem::is_directory(p, ec);
}

bool AudIsFolder(const std::u16string& folder) {
    std::error_code ec;
    return !folder.empty() && folder.size() < PATH_MAX &&
           std::filesystem::is_directory(AudPathOf(folder), ec);
}

// The call returns the number of characters without the terminator, so the resize leaves exactly
// the text, empty when the key is missing.
std::u16string AudReadText(const std::u16string& path, const WCHAR* key) {
    std::u16string buffer(PATH_MAX + 1, u'\0');
    const DWORD n = GetPrivateProfileStringW(kAudSection, key, u"", buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path.c_str());
    buffer.resize(n);
    return buffer;
}

}  // namespace

void SetAudUserPrompt(IUserPrompt* prompt) {
    gAudPrompt.store(prompt);
}
IUserPrompt* GetAudUserPrompt() {
    return gAudPrompt.load();
}

// The object starts without a path; UseConfigFolder has to run before anything is read or written.
CAudConfig::CAudConfig() : CIniFile(nullptr) {}

CAudConfig& GetAudConfig() {
    static CAudConfig config;
    return config;
}

void CAudConfig::ApplyLimits() {
    zeroFillDB = std::clamp(zeroFillDB, 60, 300);
    // Decibels to amplitude is 10^(-dB/20): 60 gives 0.001 and 300 gives 1e-15. It is derived
    // here, after the clamp, so it must be recomputed whenever zeroFillDB changes.
    zeroFillThreshold = static_cast<float>(std::pow(10.0, -zeroFillDB * 0.05));
    if (defaultEqPosition != 0 && defaultEqPosition != 1) {
        defaultEqPosition = 0;
    }
}

// Tries in turn the configured folder, the one the user picks and the one below the program's
// folder. It fails only when the last cannot be made either, and then leaves the settings file
// untouched.
bool CAudConfig::ResolveFolder(bool save, const WCHAR* key, std::u16string& folder,
                               std::uint32_t promptId, const WCHAR* subFolder) {
    bool changed = false;
    if (folder.empty()) {
        const std::u16string program = AudProgramFolder();
        if (program.empty()) {
            SetLastAudioError(E_FAIL);
            return false;
        }
        // An empty setting gets a default such as "<project folder>/Audio Data"; marking it
        // changed stores it, so the next load finds it.
        folder = AudProjectDir(program) + u"/" + subFolder;
        changed = true;
    }
    if (!AudIsFolder(folder)) {
        changed = true;
        if (!AudMakeFolder(folder)) {
            const std::u16string prompt = resources::loadString(promptId);
            std::u16string picked = folder;
            IUserPrompt* ui = GetAudUserPrompt();
            if (ui != nullptr && ui->BrowseForFolder(prompt.c_str(), picked) && !picked.empty()) {
                folder = picked;
            } else {
                const std::u16string program = AudProgramFolder();
                const std::u16string fallback = program + u"/" + subFolder;
                if (program.empty() || !AudMakeFolder(fallback)) {
                    SetLastAudioError(E_FAIL);
                    return false;
                }
                // Without a registered prompt the fallback is taken silently.
                if (ui != nullptr) {
                    const std::u16string text = platform::text::formatW(
                        resources::loadString(kFallbackMessage).c_str(), fallback);
                    ui->ShowMessage(prompt.c_str(), text.c_str(), PROMPT_ICON_INFORMATION, -1);
                }
                folder = fallback;
            }
        }
    }
    // Trailing slashes go, but a lone "/" stays, since stripping it would leave an empty path.
    while (folder.size() > 1 && folder.back() == u'/') {
        folder.pop_back();
    }
    if (changed) {
        WritePrivateProfileStringW(kAudSection, key, folder.c_str(), Path().c_str());
    }
    if (save) {
        WritePrivateProfileStringW(kAudSection, key, folder.c_str(), Path().c_str());
    } else {
        // Loading keeps what the file gives back after the write above.
        folder = AudReadText(Path(), key);
    }
    return true;
}

void CAudConfig::UseConfigFolder() {
    SetPath(platform::text::fromUtf8((platform::configFolder() / "AUD.INI").string()));
}

int CAudConfig::LoadOrSave(bool save) {
    // The settings file lies in the configuration folder, looked up anew so
    // that it follows the folder of the moment.
    UseConfigFolder();

    struct IntKey {
        const WCHAR* name;
        std::int32_t* field;
        std::int32_t fallback;
    };
    // One table serves both directions, so a new key needs only a line here and its field.
    const IntKey keys[] = {
        {u"PicCacheMB", &picCacheMB, 500},
        {u"PicCacheZoom", &picCacheZoom, 128},
        {u"PicCacheLevels", &picCacheLevels, 2},
        {u"CopyOnImport", &copyOnImport, 1},
        {u"ReadCache", &readCache, 0},
        {u"WriteCache", &writeCache, 0},
        {u"VolMethod", &volMethod, 1},
        {u"PanMethod", &panMethod, 1},
        {u"DiskBufSize", &diskBufSize, 128},
        {u"DiskRecBufSize", &diskRecBufSize, 128},
        {u"ExtraDiskBuffers", &extraDiskBuffers, 2},
        {u"DitherAlgorithm", &ditherAlgorithm, 4},
        {u"ZeroFillMethod", &zeroFillMethod, 2},
        {u"RecPreAllocSeconds", &recPreAllocSeconds, 240},
        {u"ZeroFillDB", &zeroFillDB, 300},
        {u"FlushWriteBeforeRead", &flushWriteBeforeRead, 0},
        {u"FlushMultiple", &flushMultiple, 1},
        {u"DefaultEqPosition", &defaultEqPosition, 0},
    };

    if (save) {
        ApplyLimits();
    } else {
        for (const IntKey& k : keys) {
            Transfer(false, kAudSection, k.name, kInt, k.field, &k.fallback);
        }
        pictureDir = AudReadText(Path(), u"PictureDir");
        dataDir = AudReadText(Path(), u"DataDir");
        if (picCacheZoom < 1) {
            picCacheZoom = 128;
        }
        if (picCacheLevels < 1) {
            picCacheLevels = 2;
        }
        // A stored 0 or negative size becomes 64, which differs from the table's fallback of 128.
        if (diskBufSize < 1) {
            diskBufSize = 64;
        }
        if (diskRecBufSize < 1) {
            diskRecBufSize = 64;
        }
        if (recPreAllocSeconds < 0) {
            recPreAllocSeconds = 240;
        }
        ApplyLimits();
        // The sample code gets its values only on load and after the limits, so it never sees a
        // zeroFillDB outside 60 to 300.
        SetZeroFillDb(zeroFillDB);
        SetZeroFillMethod(zeroFillMethod);
        SetDitherAlgorithm(ditherAlgorithm);
    }

    // The picture folder is not tried once the data folder has failed.
    const bool ok =
        ResolveFolder(save, u"DataDir", dataDir, kDataDirPrompt, u"Audio Data") &&
        ResolveFolder(save, u"PictureDir", pictureDir, kPictureDirPrompt, u"Picture Cache");

    // The numbers are written even when a folder failed; the result still reports that failure.
    if (save) {
        for (const IntKey& k : keys) {
            Transfer(true, kAudSection, k.name, kInt, k.field, &k.fallback);
        }
    }
    return ok ? 1 : 0;
}
