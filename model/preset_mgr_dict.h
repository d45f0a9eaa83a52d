// CPresetMgrDict: a project's preset managers, one per persistable object, so that every
// dialog showing the same object's presets shares one list and one current preset. The
// project owns the dictionary; the managers enter and leave it themselves. Managers are only
// forward-declared: the dictionary neither creates nor destroys them. User-interface thread.
#pragma once

#include <map>

struct IPersistStream;
class CPresetMgr;

class CPresetMgrDict {
public:
    CPresetMgrDict() = default;
    CPresetMgrDict(const CPresetMgrDict&) = delete;
    CPresetMgrDict& operator=(const CPresetMgrDict&) = delete;
    // A manager can outlive its project (a dialog still holding it): every owner slot handed
    // in is cleared here, so such a manager no longer reaches back into freed memory.
    ~CPresetMgrDict() {
        for (auto& [persist, entry] : managers_)
            if (entry.ownerSlot != nullptr)
                *entry.ownerSlot = nullptr;
    }

    CPresetMgr* FindPresetMgr(IPersistStream* persist) const {
        auto it = managers_.find(persist);
        return it == managers_.end() ? nullptr : it->second.manager;
    }
    // A second manager for the same object replaces nothing: the first one stays. `ownerSlot`,
    // when given, is the manager's pointer back to this dictionary, cleared when it goes.
    bool AddPresetMgr(IPersistStream* persist, CPresetMgr* manager,
                      CPresetMgrDict** ownerSlot = nullptr) {
        return managers_.emplace(persist, Entry{manager, ownerSlot}).second;
    }
    // Removes the entry only when it names this manager.
    void RemovePresetMgr(IPersistStream* persist, CPresetMgr* manager) {
        auto it = managers_.find(persist);
        if (it != managers_.end() && it->second.manager == manager)
            managers_.erase(it);
    }
    bool IsEmpty() const { return managers_.empty(); }

private:
    struct Entry {
        CPresetMgr* manager;
        CPresetMgrDict** ownerSlot;
    };
    std::map<IPersistStream*, Entry> managers_;
};
