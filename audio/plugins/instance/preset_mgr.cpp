/*
 * Keeps the preset list of one persistable object: factory presets reported by the object, and
 * stored ones under a per-class registry key, either as the value itself or as a file the value
 * names. GetPresetMgr hands out counted managers shared through an owner's dictionary, and
 * ReleasePresetMgr gives them back. LoadPresetList must fill the list before presets are applied
 * or deleted, since both work on its entries. For a surround linker the list has two parts, split
 * at firstLinkerIndex_, and that split decides both the registry root and how a state is loaded.
 * The last applied index is remembered per class in a table that all managers share and that
 * outlives them; sinks hear of applied presets and list changes.
 */
#include "audio/plugins/instance/preset_mgr.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <utility>

#include "audio/data/aud_prompt.h"
#include "foundation/settings/reg_key.h"
#include "foundation/text/path_utils.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/factory_presets.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/user_prompt.h"
#include "model/preset_mgr_dict.h"
#include "model/seq/seq.h"
#include "platform/com/global_memory.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/media/filter_graph.h"
#include "platform/system/config_folder.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"

namespace {

// Below each of these roots lies one subkey per class, named by the class identifier's text, and
// each value in it is one preset.
constexpr const WCHAR* kPlugInRoot = u"SOFTWARE\\Quorvane Music Software\\ActiveMovie\\Presets";
constexpr const WCHAR* kLinkerRoot =
    u"SOFTWARE\\Quorvane Music Software\\ActiveMovie\\Presets\\SurroundLinker";
constexpr const WCHAR* kMidiFilterRoot = u"Software\\Quorvane Music Software\\MIDI Filters\\Presets";
constexpr const WCHAR* kSurfaceRoot = u"SOFTWARE\\Quorvane Music Software\\ControlSurfaces\\Presets";
constexpr std::uint32_t kMsgReplacePreset = 17189;

// RootPath only asks whether the object answers this interface, to choose kSurfaceRoot; no method
// of it is called here.
constexpr GUID kControlSurfaceIid = platform::com::guidOf("933A0E58-A8FC-491E-9F4A-DC85B7CC1BE5");

// The remembered preset of each class, for the life of the program.
struct Remembered {
    // -1 means no preset is remembered.
    std::int32_t index = -1;
    // -1 means never set; GetDialogWord then answers 0.
    std::int32_t dialogWord = -1;
};
// Built on first use, so it does not depend on the initialisation order of other statics. The
// table has no lock of its own.
std::map<CLSID, Remembered>& rememberedTable() {
    static std::map<CLSID, Remembered> table;
    return table;
}

// A GUID's text with braces takes 38 characters and a terminator, so 40 is enough.
CString ClsidText(REFCLSID clsid) {
    WCHAR text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return CString(text);
}

// The reference from the query is dropped at once, so this only tests for the interface; whoever
// needs to call it must query again and release.
bool Answers(IUnknown* object, REFIID iid) {
    if (object == nullptr)
        return false;
    IUnknown* face = nullptr;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&face))) || face == nullptr)
        return false;
    face->Release();
    return true;
}

// An open registry key, closed when it goes.
class Key {
public:
    // Open or Create is meant to be called once per object: both write straight into key_, and the
    // destructor closes just the handle held last.
    Key() = default;
    ~Key() {
        if (key_ != nullptr)
            RegCloseKey(key_);
    }
    // Copying is barred because two copies would close the same handle.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    bool Open(HKEY parent, const WCHAR* path) {
        return RegOpenKeyExW(parent, path, 0, KEY_READ, &key_) == ERROR_SUCCESS;
    }
    // Opens the key when it exists already and makes it otherwise, with write access; Open gives
    // read access only and fails on a missing key.
    bool Create(HKEY parent, const WCHAR* path) {
        return RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                               nullptr, &key_, nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::filesystem::path PresetsFolder() {
    return platform::configFolder() / "Presets";
}

// A preset name as one file name: separators and reserved characters become '_', and a name
// of dots only (which would name a folder above) becomes underscores.
std::string PresetFileName(const CString& name) {
    CString valid = name;
    MakeValidFileName(valid, FALSE);
    std::u16string text = valid.str();
    // The search also finds nothing in an empty text, where the replacement does nothing and the
    // return below supplies "_". A name of ".." that is still dots here becomes "__".
    if (text.find_first_not_of(u'.') == std::u16string::npos)
        std::replace(text.begin(), text.end(), u'.', u'_');
    return text.empty() ? std::string("_") : platform::text::toUtf8(text);
}

// The file a stored value names, only when it lies inside the Presets folder: a value changed
// outside the program must not make it read any other file.
bool ReadPresetFile(const std::u16string& storedPath, std::vector<std::uint8_t>* bytes) {
    std::error_code ec;
    // Both paths are made canonical before they are compared, so ".." parts and symbolic links are
    // resolved first and cannot lead out of the folder unnoticed.
    std::filesystem::path root = std::filesystem::weakly_canonical(PresetsFolder(), ec);
    if (ec)
        return false;
    std::filesystem::path file =
        std::filesystem::weakly_canonical(std::filesystem::path(platform::text::toUtf8(storedPath)), ec);
    if (ec)
        return false;
    // The comparison goes by whole path components, not characters: a sibling folder "Presets2"
    // does not match "Presets". The file must have every component of the root and at least one
    // more, so the folder itself is refused as well.
    auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (rootEnd != root.end() || fileAt == file.end())
        return false;
    if (!std::filesystem::is_regular_file(file, ec))
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A stored preset's bytes, read from the value itself or from the file it names.
bool ReadStoredValue(HKEY key, const WCHAR* name, std::vector<std::uint8_t>* bytes) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query only asks for the size, the second fetches the data. If the value changes
    // size in between, the read fails rather than returning a partial preset.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    std::vector<std::uint8_t> data(size);
    DWORD got = size;
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS ||
        got != size)
        return false;
    if (type == REG_SZ) {
        // The size is in bytes and a character takes two, so 20 bytes give 10 characters. Registry
        // strings usually count their terminator, which must go before the text can serve as a
        // path.
        std::u16string path(reinterpret_cast<const char16_t*>(data.data()), size / 2);
        while (!path.empty() && path.back() == u'\0')
            path.pop_back();
        return ReadPresetFile(path, bytes);
    }
    *bytes = std::move(data);
    return true;
}

// The caller owns the block and frees it with GlobalFree. Null means the allocation failed.
HGLOBAL BlockOf(const std::vector<std::uint8_t>& bytes) {
    HGLOBAL block = GlobalAlloc(GHND, bytes.size());
    if (block == nullptr)
        return nullptr;
    // A movable block of zero bytes has no memory to lock, so an empty state skips the copy and
    // still yields a handle.
    if (!bytes.empty()) {
        void* at = GlobalLock(block);
        std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(at));
        GlobalUnlock(block);
    }
    return block;
}

}  // namespace

// Every successful call adds one reference and must be matched by a ReleasePresetMgr with the same
// sink. The persist pointer is the lookup key: when the owner already has a manager for it, that
// one is returned and presetClsid and object are ignored. Without an owner each call makes a
// separate manager.
CPresetMgr* CPresetMgr::GetPresetMgr(CPresetMgrDict* owner, REFCLSID presetClsid,
                                     IAdviseNewPreset* sink, IPersistStream* persist,
                                     IUnknown* object) {
    if (persist == nullptr)
        return nullptr;
    CPresetMgr* manager = owner != nullptr ? owner->FindPresetMgr(persist) : nullptr;
    if (manager == nullptr) {
        manager = new CPresetMgr(presetClsid, persist, object);
        // owner_ is set only when the dictionary took the manager, so the destructor does not try
        // to remove an entry that was never added.
        if (owner != nullptr && owner->AddPresetMgr(persist, manager, &manager->owner_))
            manager->owner_ = owner;
    }
    manager->refCount_.fetch_add(1);
    // The result is ignored: a sink registered already stays registered once, and a single release
    // that names it ends its notifications.
    if (sink != nullptr)
        manager->Advise(sink);
    return manager;
}

CPresetMgr* CPresetMgr::GetPresetMgr(CSeq* seq, REFCLSID presetClsid, IAdviseNewPreset* sink,
                                     IPersistStream* persist, IUnknown* object) {
    return GetPresetMgr(seq != nullptr ? &seq->PresetMgrs() : nullptr, presetClsid, sink, persist,
                        object);
}

void CPresetMgr::ReleasePresetMgr(CPresetMgr* manager, IAdviseNewPreset* sink) {
    if (manager == nullptr)
        return;
    // The sink goes before the reference is dropped, because the manager may be deleted by that
    // drop.
    if (sink != nullptr)
        manager->Unadvise(sink);
    if (manager->refCount_.fetch_sub(1) == 1)
        delete manager;
}

CPresetMgr::CPresetMgr(REFCLSID presetClsid, IPersistStream* persist, IUnknown* object)
    : presetClsid_(presetClsid), object_(object), persist_(persist) {
    if (object_ != nullptr)
        object_->AddRef();
    if (persist_ != nullptr)
        persist_->AddRef();
}

CPresetMgr::~CPresetMgr() {
    // The dictionary entry is found by persist_, so it is removed while the reference on that
    // object is still held.
    if (owner_ != nullptr)
        owner_->RemovePresetMgr(persist_, this);
    if (persist_ != nullptr)
        persist_->Release();
    if (object_ != nullptr)
        object_->Release();
}

// Sinks are kept as plain pointers without a reference, so each must be unadvised before it is
// destroyed. A second registration answers E_UNEXPECTED and changes nothing.
HRESULT CPresetMgr::Advise(IAdviseNewPreset* sink) {
    if (sink == nullptr)
        return E_INVALIDARG;
    if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end())
        return E_UNEXPECTED;
    sinks_.push_back(sink);
    return S_OK;
}

HRESULT CPresetMgr::Unadvise(IAdviseNewPreset* sink) {
    if (sink == nullptr)
        return E_INVALIDARG;
    auto it = std::find(sinks_.begin(), sinks_.end(), sink);
    if (it == sinks_.end())
        return E_UNEXPECTED;
    sinks_.erase(it);
    return S_OK;
}

bool CPresetMgr::IsLinker() const {
    return Answers(object_, platform::com::uuidof<IPluginLinker>());
}

// Tells whether the current entry belongs to the linker's own part. With firstLinkerIndex_ at 7,
// index 7 does and index 6 does not; without a linker firstLinkerIndex_ is -1 and the answer is
// false. Callers must set currentIndex_ first.
bool CPresetMgr::UseLinkerRoot() const {
    return firstLinkerIndex_ >= 0 && currentIndex_ >= firstLinkerIndex_;
}

// For a linker this is the class of the plug-in it links, so both parts of its list use the same
// subkey name under different roots. The remembered table goes by presetClsid_ instead. If the
// linker cannot tell its class, presetClsid_ stands.
CLSID CPresetMgr::StorageClsid() const {
    CLSID clsid = presetClsid_;
    IPluginLinker* linker = nullptr;
    if (object_ != nullptr &&
        SUCCEEDED(object_->QueryInterface(platform::com::uuidof<IPluginLinker>(),
                                          reinterpret_cast<void**>(&linker))) &&
        linker != nullptr) {
        CLSID linked = GUID_NULL;
        if (SUCCEEDED(linker->GetPlugInClass(&linked)))
            clsid = linked;
        linker->Release();
    }
    return clsid;
}

const WCHAR* CPresetMgr::RootPath(bool linkerOwn) const {
    // Keeps the built path alive after the return. The pointer holds until the next call on the
    // same thread that builds this path again.
    static thread_local CString appRoot;
    // Asked before the filter test, since a linker wrapper is a filter too and would otherwise
    // never reach its own root.
    if (IsLinker())
        return linkerOwn ? kLinkerRoot : kPlugInRoot;
    if (Answers(object_, platform::com::uuidof<IBaseFilter>()))
        return kPlugInRoot;
    if (Answers(object_, platform::com::uuidof<IMfxEventFilter>()))
        return kMidiFilterRoot;
    if (Answers(object_, kControlSurfaceIid))
        return kSurfaceRoot;
    appRoot = CString(GetAppRegKeyPath()) + u"\\Presets";
    return appRoot;
}

// Returns the index of the entry. The list is kept sorted without regard to case, and once
// firstLinkerIndex_ is set only the linker's part is searched and extended, so one name may stand
// in both parts. With "Bass" and "Lead" present, "Hall" goes in at 1.
int CPresetMgr::AddEntry(const CString& name, std::int32_t presetId) {
    std::size_t at = firstLinkerIndex_ >= 0 ? static_cast<std::size_t>(firstLinkerIndex_) : 0;
    for (std::size_t i = at; i < entries_.size(); ++i) {
        if (entries_[i].name.CompareNoCase(name) == 0) {
            // A name already listed keeps its place and takes the new id. A stored preset, added
            // later with -1, thereby replaces a factory preset of the same name.
            entries_[i].presetId = presetId;
            return static_cast<int>(i);
        }
    }
    while (at < entries_.size() && entries_[at].name.CompareNoCase(name) <= 0)
        ++at;
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), Entry{presetId, name});
    return static_cast<int>(at);
}

void CPresetMgr::AddFactoryPresets(IUnknown* source) {
    IFactoryPresets* presets = nullptr;
    if (source == nullptr ||
        FAILED(source->QueryInterface(platform::com::uuidof<IFactoryPresets>(),
                                      reinterpret_cast<void**>(&presets))) ||
        presets == nullptr)
        return;
    // Ends at the first failure or empty name, so factory presets are expected to be numbered
    // without gaps from 0. That number becomes the entry's id, which ApplyPreset hands back to
    // select it.
    for (std::uint32_t n = 0; n < kMaxFactoryPresets; ++n) {
        WCHAR name[256] = {};
        if (FAILED(presets->GetPresetName(n, name)) || name[0] == u'\0')
            break;
        // Ends the text even if the source filled the whole buffer.
        name[255] = u'\0';
        AddEntry(CString(name), static_cast<std::int32_t>(n));
        ++factoryCount_;
    }
    presets->Release();
}

// 0 when the root cannot be opened; a missing class subkey is an empty list.
int CPresetMgr::AddStoredPresets(const WCHAR* root, REFCLSID clsid, bool linkerFilter) {
    Key rootKey;
    if (!rootKey.Open(HKEY_CURRENT_USER, root))
        return 0;
    Key classKey;
    if (!classKey.Open(rootKey.get(), ClsidText(clsid)))
        return 1;
    // object_ is not tested here: the filter is requested only after LoadPresetList has found that
    // the object answers IPluginLinker.
    IPluginLinker* linker = nullptr;
    if (linkerFilter)
        object_->QueryInterface(platform::com::uuidof<IPluginLinker>(),
                                reinterpret_cast<void**>(&linker));
    for (DWORD i = 0;; ++i) {
        // Registry value names are limited to 16383 characters, so this buffer holds the longest
        // one with its terminator.
        WCHAR name[16384] = {};
        DWORD chars = 16384;
        LONG status = RegEnumValueW(classKey.get(), i, name, &chars, nullptr, nullptr, nullptr,
                                    nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // The key's unnamed default value has a length of 0 and is not a preset.
        if (status != ERROR_SUCCESS || chars == 0)
            continue;
        // A linker lists only those of its stored states that it says it can load, so each state
        // is read in full and offered to it first.
        if (linker != nullptr) {
            std::vector<std::uint8_t> bytes;
            if (!ReadStoredValue(classKey.get(), name, &bytes))
                continue;
            HGLOBAL block = BlockOf(bytes);
            std::int32_t accepted = 0;
            bool take = block != nullptr && SUCCEEDED(linker->CanLoadState(block, &accepted)) &&
                        accepted != 0;
            GlobalFree(block);
            if (!take)
                continue;
        }
        // The id -1 marks a stored preset, whose bytes are looked up by name when it is applied.
        AddEntry(CString(name), -1);
    }
    if (linker != nullptr)
        linker->Release();
    return 1;
}

// Rebuilds the list from nothing. With `restore` it also applies the preset remembered for the
// class, which changes the object's state. Returns 0 without a persist object or when the root
// cannot be opened; the factory entries found so far then stay listed and nothing is restored.
int CPresetMgr::LoadPresetList(bool restore) {
    if (persist_ == nullptr)
        return 0;
    entries_.clear();
    factoryCount_ = 0;
    firstLinkerIndex_ = -1;
    currentIndex_ = -1;
    AddFactoryPresets(object_);
    IPluginLinker* linker = nullptr;
    if (object_ != nullptr &&
        SUCCEEDED(object_->QueryInterface(platform::com::uuidof<IPluginLinker>(),
                                          reinterpret_cast<void**>(&linker))) &&
        linker != nullptr) {
        // The linked plug-in's own presets come first; the linker's follow from here on.
        IUnknown* first = nullptr;
        if (SUCCEEDED(linker->GetInstanceFilter(0, &first)))
            AddFactoryPresets(first);
        // firstLinkerIndex_ is still -1 here, so these entries are sorted in among the factory
        // ones.
        AddStoredPresets(kPlugInRoot, StorageClsid(), false);
        linker->Release();
        // Fixes the split: with 3 factory and 4 stored presets of different names it is 7, and the
        // linker's own presets are added from 7 on. It must be set before the next
        // AddStoredPresets, or they would mix with the plug-in's.
        firstLinkerIndex_ = static_cast<int>(entries_.size());
        currentIndex_ = firstLinkerIndex_;
    }
    const bool linked = firstLinkerIndex_ >= 0;
    if (AddStoredPresets(RootPath(linked), StorageClsid(), linked) == 0)
        return 0;
    currentIndex_ = -1;
    if (restore) {
        auto it = rememberedTable().find(presetClsid_);
        if (it != rememberedTable().end())
            currentIndex_ = it->second.index;
    }
    // Does nothing for -1, which is the case without `restore` or with nothing remembered.
    ApplyPreset(currentIndex_);
    return 1;
}

bool CPresetMgr::GetPresetAt(int index, CString* name, std::int32_t* presetId) const {
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return false;
    if (name != nullptr)
        *name = entries_[static_cast<std::size_t>(index)].name;
    if (presetId != nullptr)
        *presetId = entries_[static_cast<std::size_t>(index)].presetId;
    return true;
}

// The linker's own presets are whole linker states, loaded as the linker loads itself; the
// linked plug-in's presets are states of one plug-in, which go into the instance the dialog
// shows (or into every linked one).
bool CPresetMgr::LoadBlock(const std::vector<std::uint8_t>& bytes) {
    // While this is set ResetCurrentPresetIndex does nothing, so changes reported during the load
    // do not make the class forget its preset.
    applying_ = true;
    HRESULT hr = E_FAIL;
    // The linked plug-in's part: with the split at 7 and currentIndex_ at 2 the state goes through
    // LoadInstanceState, while from index 7 on it goes through persist_.
    if (firstLinkerIndex_ >= 0 && !UseLinkerRoot()) {
        IPluginLinker* linker = nullptr;
        if (SUCCEEDED(object_->QueryInterface(platform::com::uuidof<IPluginLinker>(),
                                              reinterpret_cast<void**>(&linker))) &&
            linker != nullptr) {
            HGLOBAL block = BlockOf(bytes);
            if (block != nullptr) {
                hr = linker->LoadInstanceState(block, static_cast<std::uint32_t>(GetDialogWord()),
                                               0);
                GlobalFree(block);
            }
            linker->Release();
        }
    } else {
        IStream* stream = nullptr;
        if (SUCCEEDED(platform::com::CreateMemoryStream(bytes, &stream))) {
            hr = persist_->Load(stream);
            stream->Release();
        }
    }
    applying_ = false;
    return SUCCEEDED(hr);
}

bool CPresetMgr::ApplyPreset(int index) {
    if (persist_ == nullptr || index == -1)
        return false;
    // Set before anything is looked up, since UseLinkerRoot reads it both for the registry root
    // and inside LoadBlock. It keeps the new value when applying fails, whereas the remembered
    // index changes only on success.
    currentIndex_ = index;
    CString name;
    std::int32_t presetId = 0;
    if (!GetPresetAt(index, &name, &presetId))
        return false;
    bool applied = false;
    if (presetId == -1) {
        Key rootKey;
        Key classKey;
        std::vector<std::uint8_t> bytes;
        applied = rootKey.Open(HKEY_CURRENT_USER, RootPath(UseLinkerRoot())) &&
                  classKey.Open(rootKey.get(), ClsidText(StorageClsid())) &&
                  ReadStoredValue(classKey.get(), name, &bytes) && LoadBlock(bytes);
    } else if (IsLinker()) {
        // On a linker a factory preset is chosen by its number through the linker's program
        // selection, not through IFactoryPresets.
        IPluginLinker* linker = nullptr;
        object_->QueryInterface(platform::com::uuidof<IPluginLinker>(),
                                reinterpret_cast<void**>(&linker));
        applied = linker != nullptr &&
                  SUCCEEDED(linker->SelectInstanceProgram(static_cast<std::uint32_t>(presetId)));
        if (linker != nullptr)
            linker->Release();
    } else {
        IFactoryPresets* presets = nullptr;
        if (object_ != nullptr)
            object_->QueryInterface(platform::com::uuidof<IFactoryPresets>(),
                                    reinterpret_cast<void**>(&presets));
        applied = presets != nullptr &&
                  SUCCEEDED(presets->SelectPreset(static_cast<std::uint32_t>(presetId)));
        if (presets != nullptr)
            presets->Release();
    }
    if (!applied)
        return false;
    NotifyApplied();
    // Stored after the sinks have run, so a sink that calls ResetCurrentPresetIndex during the
    // notification does not undo it.
    SetRememberedIndex(currentIndex_);
    return true;
}

// With `check`, a name already in the part being saved to must be confirmed by the user; no prompt
// object or a "no" cancels the save.
bool CPresetMgr::SavePreset(const WCHAR* name, bool check) {
    if (persist_ == nullptr)
        return false;
    const CLSID clsid = StorageClsid();
    // A linker saves its own whole state, under its own root.
    const bool linker = IsLinker();
    // Moves the current index into the linker's part, so that UseLinkerRoot agrees with the root
    // used here.
    if (linker)
        currentIndex_ = firstLinkerIndex_;
    Key rootKey;
    Key classKey;
    if (!rootKey.Create(HKEY_CURRENT_USER, RootPath(linker)) ||
        !classKey.Create(rootKey.get(), ClsidText(clsid)))
        return false;
    if (name == nullptr || name[0] == u'\0')
        return false;
    const CString fullName(name);
    if (check) {
        // A linker's save can only replace an entry of its own part, so equal names among the
        // linked plug-in's presets raise no question.
        const std::size_t from = firstLinkerIndex_ >= 0 ? firstLinkerIndex_ : 0;
        for (std::size_t i = from; i < entries_.size(); ++i) {
            if (entries_[i].name.CompareNoCase(fullName) != 0)
                continue;
            IUserPrompt* prompt = GetAudUserPrompt();
            if (prompt == nullptr ||
                !prompt->AskYesNo(u"", LoadResString(kMsgReplacePreset), PROMPT_ICON_WARNING))
                return false;
            break;
        }
    }
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(&stream)))
        return false;
    std::vector<std::uint8_t> bytes;
    // The TRUE asks the object to clear its changed mark as it saves.
    bool stored = SUCCEEDED(persist_->Save(stream, TRUE)) &&
                  SUCCEEDED(platform::com::GetMemoryStreamBytes(stream, &bytes));
    stream->Release();
    if (stored && !bytes.empty()) {
        const CString valueName = fullName.Left(kMaxNameChars);
        // Small states lie in the registry value itself. Larger ones go to a file in a folder
        // named after the class, and the value, typed REG_SZ, holds the path; ReadStoredValue
        // tells the two apart by that type.
        if (bytes.size() < kFileThreshold) {
            stored = RegSetValueExW(classKey.get(), valueName, 0, REG_BINARY, bytes.data(),
                                    static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
        } else {
            std::error_code ec;
            const std::filesystem::path folder =
                PresetsFolder() / platform::text::toUtf8(ClsidText(clsid).str());
            std::filesystem::create_directories(folder, ec);
            const std::filesystem::path file = folder / PresetFileName(valueName);
            stored = !ec && !platform::writeFileAtomically(
                                file, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                       bytes.size()));
            // The value is written only after the file, so it is not pointed at a file whose
            // writing failed.
            if (stored) {
                const std::u16string path = platform::text::fromUtf8(file.string());
                stored = RegSetValueExW(classKey.get(), valueName, 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(path.c_str()),
                                        static_cast<DWORD>((path.size() + 1) * 2)) ==
                         ERROR_SUCCESS;
            }
        }
        currentIndex_ = AddEntry(valueName, -1);
    }
    SetRememberedIndex(currentIndex_);
    NotifyListChanged();
    return stored;
}

// Takes the first entry of that name, ignoring case, so when both parts of a linker's list have it
// the linked plug-in's is meant. Factory presets cannot be deleted and only beep.
bool CPresetMgr::DeletePreset(const WCHAR* name) {
    if (name == nullptr)
        return false;
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.name.CompareNoCase(name) == 0;
    });
    if (it == entries_.end())
        return false;
    if (it->presetId != -1) {
        if (IUserPrompt* prompt = GetAudUserPrompt())
            prompt->Beep();
        return false;
    }
    // The name and the part are worked out before the erase below, which invalidates the iterator.
    const CString valueName = it->name;
    // The linker's own presets lie under its root, the linked plug-in's under the plug-in one.
    const bool linkerOwn =
        firstLinkerIndex_ >= 0 && it - entries_.begin() >= firstLinkerIndex_;
    Key rootKey;
    Key classKey;
    if (!rootKey.Create(HKEY_CURRENT_USER, RootPath(linkerOwn)) ||
        !classKey.Create(rootKey.get(), ClsidText(StorageClsid())))
        return false;
    entries_.erase(it);
    currentIndex_ = -1;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(classKey.get(), valueName, nullptr, &type, nullptr, &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        // The value is read before it is deleted, because it is the only record of where the
        // preset's file lies.
        std::u16string path(size / 2, u'\0');
        if (RegQueryValueExW(classKey.get(), valueName, nullptr, &type,
                             reinterpret_cast<BYTE*>(path.data()), &size) == ERROR_SUCCESS) {
            while (!path.empty() && path.back() == u'\0')
                path.pop_back();
            // Only a file of the Presets folder is removed, whatever the value says.
            std::vector<std::uint8_t> ignored;
            // The contents are not needed; the call serves for its test that the path is an
            // existing file inside the folder.
            if (ReadPresetFile(path, &ignored)) {
                std::error_code ec;
                std::filesystem::remove(std::filesystem::path(platform::text::toUtf8(path)), ec);
            }
        }
    }
    RegDeleteValueW(classKey.get(), valueName);
    SetRememberedIndex(-1);
    NotifyListChanged();
    return true;
}

// Adds a blank record for the class if there is none; an existing one keeps its values.
void CPresetMgr::EnsureClsidRecord() {
    rememberedTable().try_emplace(presetClsid_);
}

// Forgets the remembered preset only; currentIndex_ stays as it is.
void CPresetMgr::ResetCurrentPresetIndex() {
    if (!applying_)
        SetRememberedIndex(-1);
}

// LoadBlock passes this to the linker as the instance to load into, so a class without a stored
// word addresses 0.
std::int32_t CPresetMgr::GetDialogWord() {
    auto it = rememberedTable().find(presetClsid_);
    if (it == rememberedTable().end() || it->second.dialogWord == -1)
        return 0;
    return it->second.dialogWord;
}

void CPresetMgr::SetDialogWord(std::int32_t value) {
    // -1 stands for "not set" in the table, so it is not accepted as a value.
    if (value == -1)
        return;
    rememberedTable()[presetClsid_].dialogWord = value;
}

std::int32_t CPresetMgr::GetRememberedIndex() const {
    auto it = rememberedTable().find(presetClsid_);
    return it == rememberedTable().end() ? -1 : it->second.index;
}

void CPresetMgr::SetRememberedIndex(std::int32_t index) {
    // Creates the record if needed and leaves its dialog word untouched.
    rememberedTable()[presetClsid_].index = index;
}

void CPresetMgr::NotifyApplied() {
    // Goes through a copy, because a sink may advise or unadvise while it is called and that would
    // invalidate the iteration. A sink removed during the round can still be called in it, so it
    // must live until the round ends.
    for (IAdviseNewPreset* sink : std::vector<IAdviseNewPreset*>(sinks_))
        sink->OnPresetApplied();
}

void CPresetMgr::NotifyListChanged() {
    for (IAdviseNewPreset* sink : std::vector<IAdviseNewPreset*>(sinks_))
        sink->OnPresetListChanged();
}
