// SoundFont banks: the program binds one SoundFont device of the SoundFont
// manager library to the MIDI output port of the same name, loads the files a
// project lists for banks 1 to 127 into it and publishes the loaded presets as
// the transient instrument "SoundFont Device" on all 16 channels of that port.
// Without the library (or without a device) the feature is off and every
// operation does nothing. Process-wide; user-interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class CSoundFontBanks;

// Records exchanged with the manager library.
struct SfDeviceInfo {
    static constexpr std::size_t kSize = 102;
    static constexpr std::size_t kNameOffset = 22;
    unsigned char bytes[kSize];  // u16 record size first; the name at kNameOffset
};
struct SfBankAddress {
    std::uint16_t bank;
    std::uint16_t zero;
};
struct SfPresetAddress {
    std::uint16_t bank;
    std::uint16_t patch;
};
struct SfPathBuffer {
    std::uint32_t size;  // length of the path + 1
    const char* path;    // Windows-1252
    std::uint32_t zero;
};
struct SfNameBuffer {
    static constexpr std::uint32_t kCapacity = 256;
    std::uint32_t size;  // kCapacity
    char* buffer;
    std::uint32_t length;  // filled by the library
};

// The manager's function table: the entry point hands out an array of
// function pointers; each index has the signature below.
using SfFunction = void (*)();
using SfEntryPoint = int (*)(std::uint32_t version, const SfFunction** table);
inline constexpr char kSfManagerLibrary[] = "SFMAN32.DLL";
inline constexpr char kSfManagerEntryPoint[] = "SFManager";
inline constexpr std::uint32_t kSfManagerVersion = 0x10000;

namespace sf_table {
enum Index : int {
    kDeviceCount = 0,
    kDeviceInfo = 1,
    kOpenDevice = 4,
    kCloseDevice = 5,
    kQueryBank = 6,
    kSetSynthEmulation = 10,
    kLoadBank = 11,
    kClearBank = 13,
    kPresetName = 15,
    kCount = 16,
};
using DeviceCount = int (*)(std::uint16_t* count);
using DeviceInfo = int (*)(std::uint16_t device, SfDeviceInfo* info);
using OpenDevice = int (*)(std::uint16_t device);
using CloseDevice = int (*)(std::uint16_t device);
using QueryBank = int (*)(std::uint16_t device, SfBankAddress* bank);
using SetSynthEmulation = int (*)(std::uint16_t device, std::uint32_t emulation);
using LoadBank = int (*)(std::uint16_t device, SfBankAddress* bank, SfPathBuffer* path);
using ClearBank = int (*)(std::uint16_t device, SfBankAddress* bank);
using PresetName = int (*)(std::uint16_t device, SfPresetAddress* preset, SfNameBuffer* name);
}  // namespace sf_table

// A project as the SoundFont support sees it.
class ISoundFontProject {
public:
    virtual CSoundFontBanks* GetSoundFontBanks() = 0;
    // The project document's path; empty for an unsaved project.
    virtual std::u16string GetDocumentPath() = 0;
    virtual void SetModified() = 0;

protected:
    ~ISoundFontProject() = default;
};

// The dialogs the SoundFont support asks for.
class ISoundFontHost {
public:
    // The open-file dialog for a ".SF2" file; false when cancelled.
    virtual bool ChooseBankFile(const std::u16string& startFile, const std::u16string& startFolder,
                                std::u16string* chosen) = 0;
    // A single text value with a caption and a label; false when cancelled.
    virtual bool EditText(const std::u16string& caption, const std::u16string& label, std::u16string* text) = 0;
    // The folder the file dialogs currently start in.
    virtual std::u16string GetUserFileFolder() = 0;

protected:
    ~ISoundFontHost() = default;
};

inline constexpr char16_t kSoundFontInstrumentName[] = u"SoundFont Device";

// The library is looked up only in the program's own folders. False when the
// feature stays off.
bool LoadSoundFontManager(const std::filesystem::path& library = kSfManagerLibrary);
// The same with an entry point already at hand (a library linked in).
bool LoadSoundFontManagerFrom(SfEntryPoint entry);
void UnloadSoundFontManager();
bool IsSoundFontManagerLoaded();

void SetSoundFontHost(ISoundFontHost* host);

bool BindSoundFontDevice();
void CloseSoundFontDevice();
// The bound MIDI output port, or -1.
int GetSoundFontPort();
void ClearSoundFontBank(int bank);
void ClearAllSoundFontBanks();
bool LoadSoundFontBank(const std::u16string& path, int bank);
bool LoadSoundFontBanksForSeq(const std::u16string& documentPath, ISoundFontProject* project);
bool ReleaseSoundFontsOfSeq(ISoundFontProject* project);
void ReloadSoundFontPorts();
void RefreshSoundFontInstrument();
void RemoveSoundFontInstrument();
void RemoveSoundFontBankNames(int bank);
void ChooseSoundFontBankFile(ISoundFontProject* project, int bank);
void UnloadSoundFontBank(int bank);
void EditSoundFontSearchFolders();
ISoundFontProject* GetSoundFontOwner();

// A SoundFont's bank of percussion kits.
inline constexpr int kSoundFontDrumBank = 128;
// The bank number under which the device names and selects the presets of
// bank `fileBank` (0 to 127, or the drum bank) of the file loaded into bank
// `bank` (1 to 127): bank * 128 + fileBank, the 14-bit number of controller 0
// = bank and controller 32 = fileBank; the drum kits at bank * 128, which the
// drum channel (MIDI channel 10) plays. The file's bank 0 also answers to the
// plain `bank` (controller 0 alone).
int SoundFontFileBankNumber(int bank, int fileBank);

// The string number of a load error of the manager.
std::uint32_t SoundFontErrorStringId(int error);
// A path from a file written on Windows ("C:\Sounds\a.sf2") in native form.
std::u16string SoundFontPathFromStored(std::u16string_view path);
