/*
 * Keeps one process-wide state holding the manager's function table, the bound device and port,
 * the project whose files are loaded, and the dialog host; nearly every operation reads it.
 * Loading the manager stores the table and then binds a device, and bank operations need both.
 * Loading a project clears the device, resolves each listed path to an existing file, hands it to
 * the library and finally rebuilds the instrument by asking the device what each bank holds.
 * Teardown runs the other way: banks and name lists go first, then the device, the table and the
 * library, because each step calls through the next.
 */
#include "midi/instruments/soundfonts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/instr_mgr_host_app.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "model/project/soundfont_banks.h"
#include "platform/system/dynlib.h"
#include "platform/system/format.h"
#include "resources/string_table.h"

namespace {

namespace fs = std::filesystem;
using platform::text::fromUtf8;
using platform::text::toUtf8;

enum : std::uint32_t {
    kIdsSfErrorNotFound = 17115,
    kIdsSfErrorCorrupt = 17116,
    kIdsSfErrorNoMemory = 17117,
    kIdsSfErrorNotSoundFont = 17118,
    kIdsSfErrorVersion = 17119,
    kIdsSfErrorNoSamples = 17120,
    kIdsSfErrorDevice = 17121,
    kIdsSfErrorOther = 17122,
    kIdsSfLoading = 17123,
    kIdsSfChooseTitle = 17124,
    kIdsSfFoldersCaption = 17125,
    kIdsSfFoldersLabel = 17126,
};

// Bank 0 is left to the device and is neither cleared nor loaded by the loops here. The 14-bit
// numbers derived from banks 1 to 127 start at 1 * 128 = 128, so they cannot collide with the
// plain bank numbers.
constexpr int kFirstBank = 1;
constexpr int kLastBank = 127;
// Marks "no device bound"; device 0 is a valid index, so zero cannot serve for this.
constexpr std::uint16_t kNoDevice = 0xFFFF;
constexpr std::size_t kMaxDeviceNameChars = 39;
constexpr std::size_t kMaxPathChars = 260;
constexpr char16_t kSettingsKey[] = u"SoundFonts";

struct SoundFontState {
    // Stays empty when the table came from LoadSoundFontManagerFrom with an entry point already at
    // hand.
    platform::DynamicLibrary library;
    // Belongs to the library and is usable only while that is loaded, so unloading sets it to null
    // first.
    const SfFunction* table = nullptr;
    std::uint16_t deviceCount = 0;
    int port = -1;
    std::uint16_t device = kNoDevice;
    // Not owned. ReleaseSoundFontsOfSeq must be called before the project goes away, since refresh
    // and reload call through this pointer.
    ISoundFontProject* owner = nullptr;
    ISoundFontHost* host = nullptr;
};

// Built on first use, so it does not depend on the initialization order of other globals.
SoundFontState& State() {
    static SoundFontState state;
    return state;
}

// Returns table slot `index` as the function type F, or null when no manager is loaded or the slot
// is empty, so callers test the result before calling. Nothing checks that F matches the slot:
// always pair the type and the index of the same name from sf_table.
template <class F>
F Fn(sf_table::Index index) {
    const SfFunction* table = State().table;
    return table != nullptr ? reinterpret_cast<F>(table[index]) : nullptr;
}

// A loaded table is not enough: the manager may be present while no device matched a port name.
// Operations that talk to the device test this first.
bool IsBound() {
    return State().table != nullptr && State().device != kNoDevice;
}

IInstrMgrHostApp* App() {
    return GetInstrumentPortProvider();
}

// Read anew at each binding, so a changed value takes effect the next time a device is bound. Zero
// is used when nothing is stored.
std::uint32_t SynthEmulationSetting() {
    CAppRegKey key(kSettingsKey, 0, kRegRootCurrentUser, FALSE);
    return key.GetDWord(u"SFSynthEmu", 0);
}

// Folders separated by semicolons, in the form SplitFolders takes; empty when nothing is stored.
std::u16string SearchFoldersSetting() {
    CAppRegKey key(kSettingsKey, 0, kRegRootCurrentUser, FALSE);
    CString text;
    key.GetString(u"SearchFolders", u"", &text);
    return text.str();
}

// The device's name from its information record: at most the bytes of the
// record after the name's offset, whatever the library wrote there.
std::u16string DeviceName(std::uint16_t device) {
    auto info = Fn<sf_table::DeviceInfo>(sf_table::kDeviceInfo);
    if (info == nullptr)
        return {};
    // Zeroed first, so a call that writes nothing yields an empty name.
    SfDeviceInfo record{};
    // The library expects the record's size in its first two bytes. It is copied in because the
    // record is a plain byte array.
    const std::uint16_t size = SfDeviceInfo::kSize;
    std::memcpy(record.bytes, &size, sizeof size);
    info(device, &record);
    const char* name = reinterpret_cast<const char*>(record.bytes + SfDeviceInfo::kNameOffset);
    // 102 - 22 = 80 bytes are left for the name, and strnlen stops there even without a
    // terminator.
    const std::size_t room = SfDeviceInfo::kSize - SfDeviceInfo::kNameOffset;
    std::u16string wide = platform::text::fromAnsi(std::string_view(name, strnlen(name, room)));
    if (wide.size() > kMaxDeviceNameChars)
        wide.resize(kMaxDeviceNameChars);
    return wide;
}

// A preset's name, bounded by the buffer whatever length the library reports.
std::u16string PresetName(std::uint16_t bank, std::uint16_t patch) {
    auto presetName = Fn<sf_table::PresetName>(sf_table::kPresetName);
    if (presetName == nullptr)
        return {};
    char buffer[SfNameBuffer::kCapacity] = {};
    // The length starts at 0 and the call's result is not looked at: a library that leaves the
    // length alone gives an empty name.
    SfNameBuffer name{SfNameBuffer::kCapacity, buffer, 0};
    SfPresetAddress address{bank, patch};
    presetName(State().device, &address, &name);
    buffer[SfNameBuffer::kCapacity - 1] = '\0';
    // A reported length of 0 or 1 counts as no preset, which leaves that patch unnamed in
    // PublishPresetNames.
    if (name.length <= 1)
        return {};
    // The shorter of the two lengths wins: "Piano" reported as 6 gives min(6, 5) = 5 characters,
    // so a counted terminator does not end up in the name.
    const std::size_t length = std::min<std::size_t>(name.length, strnlen(buffer, SfNameBuffer::kCapacity));
    return platform::text::fromAnsi(std::string_view(buffer, length));
}

// Asks the device itself instead of the project's list, so a file that failed to load gets no
// names. `bank` may be a plain bank or a 14-bit number; the largest, 127 * 128 + 127 = 16383, fits
// the 16-bit field. The library answers in the same record, where 0 and 0xFFFF both mean that
// nothing is there.
bool BankHoldsSoundFont(int bank) {
    auto query = Fn<sf_table::QueryBank>(sf_table::kQueryBank);
    if (query == nullptr)
        return false;
    SfBankAddress address{static_cast<std::uint16_t>(bank), 0};
    return query(State().device, &address) == 0 && address.bank != 0 && address.bank != 0xFFFF;
}

// Fills the patch list `name` (made, or emptied when it exists) with the
// preset names of the table's bank `number` and gives it to the device
// instrument for that bank, marked transient.
void PublishPresetNames(CInstrument* instrument, int number, const std::u16string& name) {
    CNameListSet* patchLists = GetPatchNameLists();
    CNameList* list = nullptr;
    if (patchLists->FindNameListByName(name, &list)) {
        list->RemoveAll();
    } else {
        list = new CRealNameList(128, name, nullptr);
        // Holds a reference only within this block. When the insertion fails the function leaves
        // before the instrument is given the list; afterwards the list collection has to keep it
        // alive.
        CWComPtr<CNameList> hold(list);
        if (!patchLists->InsertNameListSorted(list))
            return;
    }
    instrument->SetPatchNames(number, list);
    // RemoveSoundFontBankNames deletes only lists with this mark, so without it the names would
    // outlive the bank.
    list->SetTransient(true);
    for (int patch = 0; patch < 128; ++patch) {
        const std::u16string preset = PresetName(static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(patch));
        if (!preset.empty())
            list->SetName(patch, preset);
    }
}

// Uses the error-code form, so an unreadable or missing path gives false instead of an exception.
// Folders give false too.
bool IsExistingFile(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

fs::path NativePath(std::u16string_view path) {
    return fs::path(toUtf8(path));
}

// The file name without folder and last extension: "/Sounds/piano.v2.sf2" gives "piano.v2". Only
// '/' separates folders, so stored paths go through SoundFontPathFromStored first.
std::u16string FileTitle(std::u16string_view path) {
    std::u16string_view name = path.substr(path.find_last_of(u'/') == std::u16string_view::npos
                                               ? 0
                                               : path.find_last_of(u'/') + 1);
    const std::size_t dot = name.find_last_of(u'.');
    return std::u16string(dot == std::u16string_view::npos ? name : name.substr(0, dot));
}

// Empty entries are dropped: "a;;b;" gives "a" and "b". Callers can therefore append ";" after
// each part, even an empty one, without adding a blank folder.
std::vector<std::u16string> SplitFolders(std::u16string_view text) {
    std::vector<std::u16string> folders;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u';', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        if (end > start)
            folders.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

// The stored path when it names a file, else its file name in the first
// folder of the search path that holds it; empty when none does.
std::u16string ResolveBankFile(std::u16string_view stored, std::u16string_view searchPath) {
    const std::u16string native = SoundFontPathFromStored(stored);
    const fs::path direct = NativePath(native);
    std::error_code ec;
    if (IsExistingFile(direct)) {
        const std::u16string full = fromUtf8(fs::absolute(direct, ec).lexically_normal().string());
        // A path of 260 characters or more gives an empty result at once; the search folders are
        // not tried for it.
        return full.size() < kMaxPathChars ? full : std::u16string();
    }
    // From here only the file name counts: "C:\Sounds\a.sf2" is looked for as "a.sf2" in each
    // folder, in the order given.
    const fs::path name = direct.filename();
    if (name.empty())
        return {};
    for (const std::u16string& folder : SplitFolders(searchPath)) {
        const fs::path candidate = NativePath(folder) / name;
        if (IsExistingFile(candidate))
            return fromUtf8(candidate.lexically_normal().string());
    }
    return {};
}

// A file beside the document with the document's title and the extension
// ".SF2" in any letter case.
std::u16string BankFileBesideDocument(std::u16string_view documentPath) {
    const fs::path document = NativePath(documentPath);
    const std::u16string wanted = fromUtf8(document.stem().string()) + u".SF2";
    const fs::path exact = document.parent_path() / toUtf8(wanted);
    // Tried first so that the exact spelling wins over other spellings in the folder and the usual
    // case needs no scan.
    if (IsExistingFile(exact))
        return fromUtf8(exact.string());
    std::error_code ec;
    // If the folder cannot be opened the iterator equals `end`, and an error while advancing ends
    // the loop; neither throws. The comparison ignores case in the whole name, the title included.
    for (fs::directory_iterator it(document.parent_path().empty() ? fs::path(".") : document.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        if (platform::text::equalNoCase(fromUtf8(it->path().filename().string()), wanted) &&
            IsExistingFile(it->path()))
            return fromUtf8(it->path().string());
    }
    return {};
}

}  // namespace

// Meant for nonzero results of the library's load call. Codes without their own text share the
// general message.
std::uint32_t SoundFontErrorStringId(int error) {
    switch (error) {
    case 106: return kIdsSfErrorNotSoundFont;
    case 107: return kIdsSfErrorNoMemory;
    case 113: return kIdsSfErrorNotFound;
    case 202: return kIdsSfErrorCorrupt;
    case 203: return kIdsSfErrorVersion;
    case 204: return kIdsSfErrorNoSamples;
    case 205: return kIdsSfErrorDevice;
    default: return kIdsSfErrorOther;
    }
}

// The drive letter is lost, so "C:\a.sf2" and "D:\a.sf2" both become "/a.sf2". A path such as
// "/Sounds/a.sf2" passes unchanged, which lets callers use this on paths of either form.
std::u16string SoundFontPathFromStored(std::u16string_view path) {
    std::u16string out(path);
    if (out.size() >= 2 && out[1] == u':' &&
        ((out[0] >= u'A' && out[0] <= u'Z') || (out[0] >= u'a' && out[0] <= u'z')))
        out.erase(0, 2);  // a drive root becomes the root
    std::replace(out.begin(), out.end(), u'\\', u'/');
    return out;
}

// The pointer is kept, not owned, and must stay valid until it is replaced. With null the dialogs
// are skipped and loading leaves the host's folder out of its search.
void SetSoundFontHost(ISoundFontHost* host) {
    State().host = host;
}

// True even when no device could be bound; GetSoundFontPort tells whether one is.
bool IsSoundFontManagerLoaded() {
    return State().table != nullptr;
}

ISoundFontProject* GetSoundFontOwner() {
    return State().owner;
}

int GetSoundFontPort() {
    return IsBound() ? State().port : -1;
}

bool LoadSoundFontManagerFrom(SfEntryPoint entry) {
    SoundFontState& state = State();
    const SfFunction* table = nullptr;
    if (entry == nullptr || entry(kSfManagerVersion, &table) != 0 || table == nullptr)
        return false;
    // Must be stored before the next calls, because Fn looks functions up through the shared
    // state.
    state.table = table;
    state.deviceCount = 0;
    if (auto count = Fn<sf_table::DeviceCount>(sf_table::kDeviceCount))
        count(&state.deviceCount);
    // The result is ignored on purpose of the return value's meaning: true says the manager is
    // loaded, and ReloadSoundFontPorts can bind a device later.
    BindSoundFontDevice();
    return true;
}

bool LoadSoundFontManager(const std::filesystem::path& library) {
    SoundFontState& state = State();
    // A bare name: only the program's own folders are searched.
    if (!state.library.load(library))
        return false;
    auto entry = state.library.function<SfEntryPoint>(kSfManagerEntryPoint);
    if (entry == nullptr) {
        state.library.unload();
        return false;
    }
    return LoadSoundFontManagerFrom(entry);
}

void UnloadSoundFontManager() {
    SoundFontState& state = State();
    if (state.table != nullptr && state.device != kNoDevice) {
        // Banks are cleared while the device is still open and the table still set;
        // ClearSoundFontBank does nothing once either is gone.
        ClearAllSoundFontBanks();
        CloseSoundFontDevice();
        state.owner = nullptr;
    }
    state.table = nullptr;
    state.deviceCount = 0;
    state.library.unload();
}

// Takes the first pair of port and device whose names match without regard to case, with the
// lowest port number winning. The old binding is forgotten, not closed, so a caller that has a
// device open must run CloseSoundFontDevice first, as ReloadSoundFontPorts does.
bool BindSoundFontDevice() {
    SoundFontState& state = State();
    state.port = -1;
    state.device = kNoDevice;
    IInstrMgrHostApp* app = App();
    auto open = Fn<sf_table::OpenDevice>(sf_table::kOpenDevice);
    if (app == nullptr || open == nullptr)
        return false;
    const int ports = app->GetPortCount();
    for (int port = 0; port < ports; ++port) {
        const std::u16string portName = app->GetPortName(port);
        for (std::uint16_t device = 0; device < state.deviceCount; ++device) {
            // The device is opened only after its name matches. If opening fails the search goes
            // on with the next pair.
            if (!platform::text::equalNoCase(DeviceName(device), portName) || open(device) != 0)
                continue;
            if (auto emulate = Fn<sf_table::SetSynthEmulation>(sf_table::kSetSynthEmulation))
                emulate(device, SynthEmulationSetting());
            state.port = port;
            state.device = device;
            return true;
        }
    }
    return false;
}

void CloseSoundFontDevice() {
    SoundFontState& state = State();
    if (!IsBound())
        return;
    if (auto close = Fn<sf_table::CloseDevice>(sf_table::kCloseDevice))
        close(state.device);
    state.port = -1;
    state.device = kNoDevice;
    // Works after the binding is reset, because it finds the instrument by name and does not use
    // the device.
    RemoveSoundFontInstrument();
}

// Empties the bank on the device and drops its name lists, but leaves the project's entry alone;
// UnloadSoundFontBank removes that as well.
void ClearSoundFontBank(int bank) {
    if (!IsBound())
        return;
    if (auto clear = Fn<sf_table::ClearBank>(sf_table::kClearBank)) {
        SfBankAddress address{static_cast<std::uint16_t>(bank), 0};
        clear(State().device, &address);
    }
    RemoveSoundFontBankNames(bank);
}

void ClearAllSoundFontBanks() {
    for (int bank = kFirstBank; bank <= kLastBank; ++bank)
        ClearSoundFontBank(bank);
}

// Loads one file without clearing the bank or updating the instrument: callers clear beforehand
// and call RefreshSoundFontInstrument afterwards. Failures are shown to the user here, so callers
// need not report them again.
bool LoadSoundFontBank(const std::u16string& path, int bank) {
    auto load = Fn<sf_table::LoadBank>(sf_table::kLoadBank);
    if (!IsBound() || load == nullptr)
        return false;
    IInstrMgrHostApp* app = App();
    if (app != nullptr) {
        const std::u16string status = platform::text::formatW(resources::loadString(kIdsSfLoading).c_str(), path);
        app->SetStatusText(status.c_str());
    }
    // A named variable, because the buffer record only points at its characters and they must last
    // through the load call.
    const std::string ansi = platform::text::toAnsi(path);
    SfBankAddress address{static_cast<std::uint16_t>(bank), 0};
    // The size counts the terminator: "/a.sf2" has 6 characters and is passed as 7.
    SfPathBuffer buffer{static_cast<std::uint32_t>(ansi.size() + 1), ansi.c_str(), 0};
    const int error = load(State().device, &address, &buffer);
    if (app != nullptr) {
        if (error != 0)
            app->ShowMessage(resources::loadString(SoundFontErrorStringId(error)));
        app->SetStatusText(nullptr);
    }
    return error == 0;
}

// Returns true whenever the project's list has entries, even if some files were missing or failed
// to load. With an empty list the result tells whether the file named after the document was
// loaded.
bool LoadSoundFontBanksForSeq(const std::u16string& documentPath, ISoundFontProject* project) {
    SoundFontState& state = State();
    if (!IsBound()) {
        // The project is remembered even without a device, so ReloadSoundFontPorts can load its
        // banks once a port matches.
        state.owner = project;
        return false;
    }
    ClearAllSoundFontBanks();
    // Search order: the document's folder, the host's current folder, then the folders from the
    // settings. The first one holding the file wins.
    std::u16string searchPath = fromUtf8(NativePath(documentPath).parent_path().string()) + u";";
    if (state.host != nullptr)
        searchPath += state.host->GetUserFileFolder() + u";";
    const std::u16string folders = SearchFoldersSetting();
    if (!folders.empty())
        searchPath += folders + u";";

    CSoundFontBanks* banks = project->GetSoundFontBanks();
    for (int bank = kFirstBank; bank <= kLastBank; ++bank) {
        const WCHAR* stored = nullptr;
        if (banks->GetBank(bank, &stored) == 0)
            continue;
        const std::u16string resolved = ResolveBankFile(stored, searchPath);
        if (resolved.empty())
            continue;  // not found: skipped without a message
        // The list now holds the path actually found, which RefreshSoundFontInstrument uses for
        // the bank's title.
        banks->SetBank(bank, resolved.c_str());
        LoadSoundFontBank(resolved, bank);
    }
    // Set before the refresh below, which takes the file titles from the owner's bank list.
    state.owner = project;

    if (banks->GetCount() == 0) {
        const std::u16string beside = BankFileBesideDocument(documentPath);
        bool loaded = false;
        if (!beside.empty()) {
            banks->SetBank(1, beside.c_str());
            loaded = LoadSoundFontBank(beside, 1);
        }
        RefreshSoundFontInstrument();
        return loaded;
    }
    RefreshSoundFontInstrument();
    return true;
}

// Acts only for the project whose banks are loaded, so closing another project leaves the device
// untouched and returns false.
bool ReleaseSoundFontsOfSeq(ISoundFontProject* project) {
    SoundFontState& state = State();
    if (project == nullptr || state.owner != project)
        return false;
    if (IsBound()) {
        ClearAllSoundFontBanks();
        RemoveSoundFontInstrument();
    }
    state.owner = nullptr;
    return true;
}

// For use when the MIDI ports have changed. The owner survives the rebinding, and its banks are
// loaded again from its list if a device is found.
void ReloadSoundFontPorts() {
    SoundFontState& state = State();
    if (IsBound()) {
        ClearAllSoundFontBanks();
        RemoveSoundFontInstrument();
        CloseSoundFontDevice();
    }
    if (BindSoundFontDevice() && state.owner != nullptr) {
        LoadSoundFontBanksForSeq(state.owner->GetDocumentPath(), state.owner);
        RefreshSoundFontInstrument();
    }
}

// Creates the instrument if needed and publishes names for whatever the device holds now. It does
// not remove lists of banks that have become empty; ClearSoundFontBank has done that by then.
void RefreshSoundFontInstrument() {
    SoundFontState& state = State();
    if (!IsBound())
        return;
    CInstrument* instrument = nullptr;
    if (!FindInstrument(kSoundFontInstrumentName, &instrument)) {
        auto created = std::make_unique<CInstrument>(kSoundFontInstrumentName);
        if (!AddInstrument(created.get()))
            return;
        // Ownership passes on only after AddInstrument succeeds; before that an early return frees
        // the new instrument.
        instrument = created.release();
    }
    instrument->m_transient = true;
    for (int channel = 0; channel < 16; ++channel)
        AssignInstrument(state.port, channel, instrument);
    instrument->m_bankSelMethod = IInstrument::kBankSelMethod1;

    for (int bank = kFirstBank; bank <= kLastBank; ++bank) {
        if (!BankHoldsSoundFont(bank))
            continue;
        // With "piano.sf2" in bank 3 the lists are "SF: [3] piano" for number 3, "SF: [3] piano,
        // drum kits" for 384 and "SF: [3] piano, bank 8" for 3 * 128 + 8 = 392.
        std::u16string name = platform::text::formatW(u"SF: [%d]", bank);
        const WCHAR* file = nullptr;
        if (state.owner != nullptr && state.owner->GetSoundFontBanks()->GetBank(bank, &file) != 0)
            name += u" " + FileTitle(SoundFontPathFromStored(file));
        PublishPresetNames(instrument, bank, name);
        // The file's other banks and its drum kits, where it has them, under
        // the 14-bit bank numbers that select them (bank * 128 + the file's bank;
        // bank * 128 alone for the drum kits, played on the drum channel).
        for (int fileBank = 0; fileBank < 128; ++fileBank) {
            const int number = SoundFontFileBankNumber(bank, fileBank);
            if (!BankHoldsSoundFont(number))
                continue;
            const std::u16string suffix =
                fileBank == 0 ? std::u16string(u", drum kits") : platform::text::formatW(u", bank %d", fileBank);
            PublishPresetNames(instrument, number, name + suffix);
        }
    }
}

// Removes the lists of the plain bank and of its 128 derived numbers: for bank 2 these are 2 and
// 256 to 383. A number outside 1 to 127 is treated as a single bank.
void RemoveSoundFontBankNames(int bank) {
    CInstrument* instrument = nullptr;
    if (!FindInstrument(kSoundFontInstrumentName, &instrument))
        return;
    const auto remove = [instrument](int number) {
        CWComPtr<CNameList> list = instrument->GetPatchNames(number);
        // Lists not marked transient stay, so a list assigned from elsewhere is not deleted. The
        // smart pointer keeps this one alive during its removal.
        if (list != nullptr && list->IsTransient())
            GetPatchNameLists()->RemoveNameList(list.Get());
    };
    remove(bank);
    if (bank >= kFirstBank && bank <= kLastBank)
        for (int fileBank = 0; fileBank < 128; ++fileBank)
            remove(SoundFontFileBankNumber(bank, fileBank));
}

// For bank 2, file bank 5 gives 261 and the drum bank gives 256. Adding 128 for the drum bank
// would give 384, which belongs to bank 3. File bank 0 gives 256 as well, which is why the refresh
// labels that number as drum kits.
int SoundFontFileBankNumber(int bank, int fileBank) {
    return bank * 128 + (fileBank == kSoundFontDrumBank ? 0 : fileBank);
}

void RemoveSoundFontInstrument() {
    CInstrument* instrument = nullptr;
    if (!FindInstrument(kSoundFontInstrumentName, &instrument))
        return;
    // The lists go first, because they are reached through the instrument that is deleted below.
    for (int bank = kFirstBank; bank <= kLastBank; ++bank)
        RemoveSoundFontBankNames(bank);
    delete instrument;  // its ports and channels revert to the default instrument
}

// Lets the user pick a file for `bank`, records it in the project and loads it. Cancelling leaves
// the bank and the project's list as they were, though the project has already become the owner.
void ChooseSoundFontBankFile(ISoundFontProject* project, int bank) {
    SoundFontState& state = State();
    state.owner = project;
    if (state.host == nullptr)
        return;
    CSoundFontBanks* banks = project->GetSoundFontBanks();
    const std::u16string documentPath = project->GetDocumentPath();
    const WCHAR* current = nullptr;
    std::u16string startFile;
    if (banks->GetBank(bank, &current) != 0)
        startFile = SoundFontPathFromStored(current);
    // The dialog starts in the folder of the bank's current file, else the document's, else the
    // first search folder, else the host's own.
    std::u16string startFolder = fromUtf8(NativePath(startFile).parent_path().string());
    if (startFolder.empty())
        startFolder = fromUtf8(NativePath(documentPath).parent_path().string());
    if (startFolder.empty()) {
        const std::vector<std::u16string> folders = SplitFolders(SearchFoldersSetting());
        startFolder = !folders.empty() ? folders.front() : state.host->GetUserFileFolder();
    }
    std::u16string chosen;
    if (!state.host->ChooseBankFile(startFile, startFolder, &chosen) || chosen.empty())
        return;
    if (!documentPath.empty()) {
        const std::u16string folder = fromUtf8(NativePath(documentPath).parent_path().string()) + u"/";
        // A file below the document's folder is stored relative to it: with a document in
        // "/songs", "/songs/sf/piano.sf2" is kept as "sf/piano.sf2". The size test ensures that
        // something remains after the cut.
        if (chosen.size() > folder.size() &&
            platform::text::equalNoCase(std::u16string_view(chosen).substr(0, folder.size()), folder))
            chosen.erase(0, folder.size());
    }
    banks->SetBank(bank, chosen.c_str());
    // Clears the old file's presets and names before the new load, so names of banks the new file
    // lacks do not linger.
    ClearSoundFontBank(bank);
    // A relative path is relative to the document's folder.
    std::u16string loadPath = chosen;
    if (!chosen.empty() && chosen.front() != u'/')
        loadPath = fromUtf8(NativePath(documentPath).parent_path().string()) + u"/" + chosen;
    // A failed load leaves the bank without an entry; the earlier file is not restored.
    if (!LoadSoundFontBank(loadPath, bank))
        banks->RemoveBank(bank);
    RefreshSoundFontInstrument();
    project->SetModified();
}

// Needs no refresh: clearing the bank already removes its name lists, and the other banks keep
// theirs.
void UnloadSoundFontBank(int bank) {
    SoundFontState& state = State();
    if (!IsBound() || state.owner == nullptr)
        return;
    ClearSoundFontBank(bank);
    state.owner->GetSoundFontBanks()->RemoveBank(bank);
    state.owner->SetModified();
}

// The dialog starts with the stored text and changes it in place; cancelling writes nothing.
// Loaded banks are not looked up again here, so new folders count from the next load on.
void EditSoundFontSearchFolders() {
    SoundFontState& state = State();
    if (state.host == nullptr)
        return;
    std::u16string text = SearchFoldersSetting();
    if (!state.host->EditText(resources::loadString(kIdsSfFoldersCaption),
                              resources::loadString(kIdsSfFoldersLabel), &text))
        return;
    CAppRegKey key(kSettingsKey, 1, kRegRootCurrentUser, FALSE);
    key.SetString(u"SearchFolders", text.c_str());
    if (state.owner != nullptr)
        state.owner->SetModified();
}
