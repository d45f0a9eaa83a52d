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
    CPresetMgr* FindPresetMgr(IPersistStream* persist) const {
        auto it = managers_.find(persist);
        return it == managers_.end() ? nullptr : it->second;
    }
    // A second manager for the same object replaces nothing: the first one stays.
    bool AddPresetMgr(IPersistStream* persist, CPresetMgr* manager) {
        return managers_.emplace(persist, manager).second;
    }
    // Removes the entry only when it names this manager.
    void RemovePresetMgr(IPersistStream* persist, CPresetMgr* manager) {
        auto it = managers_.find(persist);
        if (it != managers_.end() && it->second == manager)
            managers_.erase(it);
    }
    bool IsEmpty() const { return managers_.empty(); }

private:
    std::map<IPersistStream*, CPresetMgr*> managers_;
};
