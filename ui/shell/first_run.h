// The first start on a machine: an offer to take over an earlier installation's settings (its
// registry settings, its INI files and a fixed list of INI values that move into the registry),
// then a default for every folder setting and the program's default preset sets. Start-up runs
// it once, on the user-interface thread, before the main window exists; the earlier
// installation's INI files are found through three product keys of the machine, else by a walk
// of the user's home folder (the configuration folder left out, symbolic links never followed).
// Here "the program folder" of the INI files is the configuration folder. UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/cdialog.h"

class CUserPath;

namespace shell {

// The set-up's state for the life of the process.
struct FirstRunState {
    std::vector<CString> candidates;  // INI files of earlier installations, in the order found
    CString chosen;                   // the earlier INI file to take over; empty for none
    std::uint64_t newestTime = 0;     // write time (100 ns since 1601) of the newest file found
    CString newestPath;
    CString programFolder;  // filled by FindEarlierInstallation
};
FirstRunState& GetFirstRunState();

// The whole set-up (the application object must exist).
void RunFirstTimeSetup();

// Every folder setting gets its default unless the user has a usable one; message 17108 and
// nothing touched without a recorded "ProjectDir".
void SetDefaultFolders();
// Keeps the "UserPaths" value `valueName` when it names an existing folder, else takes
// `defaultFolder`; the result is created when missing, then set and saved.
void SetDefaultFolder(LPCWSTR valueName, CUserPath& folder, const CString& defaultFolder);

// One preset of the default sets: its class id (braces included), name and size.
struct DefaultPresetSlot {
    const char16_t* classId;
    const char16_t* name;
    std::uint32_t size;
};
// The 50 slots, in the order they are written.
const std::vector<DefaultPresetSlot>& DefaultPresetSlots();
// Writes the presets found in `data` (text form, see resources/default_presets.txt) under
// "Presets\<class id>" of the application key, in slot order; a slot without data, or with data of
// another size, is skipped. Returns how many were written.
int WriteDefaultPresets(std::string_view data);
// The same with the presets that ship with the program.
void CreateDefaultPresets();

// Takes over the chosen installation: INI files copied (with numbered backups of the program's),
// the audio settings pruned, its data folder checked, its key bindings imported, the candidate
// list emptied and the listed INI values moved into the registry.
void ImportOldIniSettings();
// Moves one value of the program's INI file into the registry (the application key for section
// "WINBRUX", else its subkey named like the section), deleting it from the file.
void MigrateIniNumber(LPCWSTR section, LPCWSTR key);
void MigrateIniText(LPCWSTR section, LPCWSTR key);
// Moves a folder of section "WINBRUX" into a folder setting (saved).
void MigrateIniFolder(LPCWSTR key, CUserPath& folder);
// Prunes the program's "AUD.INI" of settings that belong to another machine.
void CleanMigratedAudIni();

// Fills the candidate list and the chosen installation; FALSE when nothing was found.
BOOL FindEarlierInstallation();
// The recursive search for "QUORVANE.INI" and "WINBRUX.INI" (case ignored) below root/relative.
// Files in the program folder are skipped, as is the configuration folder's whole tree; symbolic
// links are never followed.
void SearchInstallations(const CString& programFolder, const CString& root, const CString& relative,
                         LPCWSTR pattern, CString& newestPath, std::uint64_t& newestTime,
                         std::vector<CString>& candidates);
// Where the disk search walks: the home folder unless tests give other folders (empty: the home
// folder again).
void SetInstallationSearchRoots(std::vector<std::filesystem::path> roots);

// The offer to take over an earlier installation (template 406). OK looks for it (wait cursor)
// and ends the dialog; Help opens topic 131478.
class CMigrateDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 406;
    static constexpr int kPictureFrame = 1644;
    static constexpr int kHelpButton = 9;
    static constexpr std::uintptr_t kHelpTopic = 131478;

    explicit CMigrateDlg(CWnd* pParent = nullptr) : CDialog(kTemplate, pParent) {}
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The choice among the earlier installations found (template 407, list box 1645). OK or a
// double click takes the selected path; Cancel takes none.
class CUpgradeDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 407;
    static constexpr int kPictureFrame = 1644;
    static constexpr int kList = 1645;

    explicit CUpgradeDlg(CWnd* pParent = nullptr) : CDialog(kTemplate, pParent) {}
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

}  // namespace shell
