// CPresetMgr: the named presets of one stream-persistable object (a plug-in, the surround
// linker, a MIDI effect, a settings object). Factory presets are the object's own, applied by
// number; stored presets are snapshots of its saved state kept in the registry store, or in a
// file below the configuration folder's "Presets" folder when they are large. The manager
// remembers per class which preset is in effect, for as long as the program runs.
// User-interface thread; only the reference count is changed atomically.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/system/cstring.h"

struct IPersistStream;
class CPresetMgrDict;
class CSeq;

// Told by a preset manager after a preset was applied and after its list changed.
class IAdviseNewPreset {
public:
    virtual void OnPresetApplied() = 0;
    virtual void OnPresetListChanged() = 0;

protected:
    ~IAdviseNewPreset() = default;
};

class CPresetMgr {
public:
    // Stored states of this many bytes or more go to a file; smaller ones stay in the registry.
    static constexpr std::uint32_t kFileThreshold = 1024;
    // At most this many factory presets are listed.
    static constexpr std::uint32_t kMaxFactoryPresets = 1024;
    // Longest value name of a stored preset.
    static constexpr int kMaxNameChars = 255;

    struct Entry {
        std::int32_t presetId;  // factory preset number, or -1 for a stored preset
        CString name;
    };

    // The project's manager for `persist` with a reference added, or a new one entered in the
    // project's dictionary; without a dictionary a new unshared manager. A given sink is
    // advised. Null when `persist` is null. A manager that outlives its project's dictionary
    // is left unshared.
    static CPresetMgr* GetPresetMgr(CPresetMgrDict* owner, REFCLSID presetClsid,
                                    IAdviseNewPreset* sink, IPersistStream* persist,
                                    IUnknown* object);
    // The same, shared through the project's dictionary; without a project, unshared.
    static CPresetMgr* GetPresetMgr(CSeq* seq, REFCLSID presetClsid, IAdviseNewPreset* sink,
                                    IPersistStream* persist, IUnknown* object);
    // Without a project: a new unshared manager.
    static CPresetMgr* GetPresetMgr(std::nullptr_t, REFCLSID presetClsid, IAdviseNewPreset* sink,
                                    IPersistStream* persist, IUnknown* object) {
        return GetPresetMgr(static_cast<CPresetMgrDict*>(nullptr), presetClsid, sink, persist,
                            object);
    }
    // Unadvises a given sink and gives back one reference; the last one destroys the manager,
    // which leaves its project's dictionary.
    static void ReleasePresetMgr(CPresetMgr* manager, IAdviseNewPreset* sink);

    CPresetMgr(REFCLSID presetClsid, IPersistStream* persist, IUnknown* object);
    virtual ~CPresetMgr();
    CPresetMgr(const CPresetMgr&) = delete;
    CPresetMgr& operator=(const CPresetMgr&) = delete;

    HRESULT Advise(IAdviseNewPreset* sink);
    HRESULT Unadvise(IAdviseNewPreset* sink);

    // Builds the list: factory presets, then the stored ones in registry order, sorted by name.
    // With `restore` the class's remembered preset is applied again. 1 on success, 0 without a
    // persistable object or when the registry root cannot be opened.
    int LoadPresetList(bool restore);
    bool GetPresetAt(int index, CString* name, std::int32_t* presetId) const;
    bool ApplyPreset(int index);
    // Saves the object's state under `name`. With `check`, an existing name is replaced only
    // when the user confirms (a program without a prompt answers no).
    bool SavePreset(const WCHAR* name, bool check);
    // Removes a stored preset; a factory preset cannot be removed (the prompt beeps).
    bool DeletePreset(const WCHAR* name);

    void EnsureClsidRecord();
    void ResetCurrentPresetIndex();
    std::int32_t GetDialogWord();
    void SetDialogWord(std::int32_t value);

    int GetPresetCount() const { return static_cast<int>(entries_.size()); }
    int GetCurrentIndex() const { return currentIndex_; }
    std::uint32_t GetFactoryCount() const { return factoryCount_; }
    // The class's remembered list index (-1 when none or no record).
    std::int32_t GetRememberedIndex() const;

private:
    int AddEntry(const CString& name, std::int32_t presetId);
    void AddFactoryPresets(IUnknown* source);
    int AddStoredPresets(const WCHAR* root, REFCLSID clsid, bool linkerFilter);
    bool LoadBlock(const std::vector<std::uint8_t>& bytes);
    bool IsLinker() const;
    bool UseLinkerRoot() const;
    CLSID StorageClsid() const;
    const WCHAR* RootPath(bool linkerOwn) const;
    void SetRememberedIndex(std::int32_t index);
    void NotifyApplied();
    void NotifyListChanged();

    std::vector<IAdviseNewPreset*> sinks_;
    CLSID presetClsid_;
    IUnknown* object_;
    IPersistStream* persist_;
    std::uint32_t factoryCount_ = 0;
    bool applying_ = false;
    std::vector<Entry> entries_;
    int currentIndex_ = -1;
    std::atomic<std::int32_t> refCount_{0};
    CPresetMgrDict* owner_ = nullptr;
    int firstLinkerIndex_ = -1;
};
