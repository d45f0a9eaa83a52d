/*
 * Serves the registry calls from three in-memory key trees, one per root, each with its own file
 * in the settings folder. To read or change a key, a call locks the one Store, resolves the
 * handle, which loads the files on first use, works on the tree and, after a change, has Store
 * save that root before returning. Apart from the destructor, Store's methods take no lock, so
 * callers hold mutex() for as long as they use a Key pointer. Open handles share ownership of
 * their key, which is how a handle to a deleted key is still recognised.
 */
#include "platform/system/registry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/system/config_folder.h"
#include "platform/system/registry_format.h"
#include "platform/system/text.h"

namespace platform::registry {
namespace detail {
// Only the addresses count: resolve and close compare a handle with &predefinedKeys[i], and the
// index is also that of the root's tree and file.
HKEY__ predefinedKeys[3];
}

namespace {
namespace fs = std::filesystem;

using format::kMaxClassChars;
using format::kMaxDepth;
using format::kMaxKeyNameChars;
using format::kMaxValueNameChars;
constexpr int kRootCount = 3;
const char* const kRootFiles[kRootCount] = {kClassesRootFile, kCurrentUserFile, kLocalMachineFile};
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                            "HKEY_LOCAL_MACHINE"};

// A null name or path reads as empty, so a null value name reaches the same value as an empty one.
std::u16string_view viewOf(LPCWSTR s) {
    return s == nullptr ? std::u16string_view() : std::u16string_view(s);
}

class Store {
public:
    ~Store() {
        std::lock_guard lock(mu_);
        saveDirty();
    }

    std::mutex& mutex() { return mu_; }

    void ensureLoaded() {
        if (!loaded_) {
            load();
        }
    }

    // Dirty roots are saved before their trees are dropped, as loading starts from the files
    // again. Handles opened earlier answer ERROR_BADKEY afterwards; nextToken_ is not reset, so a
    // new handle does not take the value of an old one.
    void reload() {
        saveDirty();
        handles_.clear();
        for (auto& r : roots_) {
            if (r) {
                markDeleted(*r);
            }
            r.reset();
        }
        loaded_ = false;
        load();
    }

    // The key behind a handle, or null with the error to answer.
    format::Key* resolve(HKEY h, LONG& err) {
        ensureLoaded();
        for (int i = 0; i < kRootCount; ++i) {
            if (h == &detail::predefinedKeys[i]) {
                return roots_[i].get();
            }
        }
        auto it = handles_.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == handles_.end()) {
            err = ERROR_BADKEY;
            return nullptr;
        }
        // The handle's shared pointer keeps the key object alive after deletion, so the flag can
        // still be read here.
        if (it->second->deleted) {
            err = ERROR_KEY_DELETED;
            return nullptr;
        }
        return it->second.get();
    }

    HKEY newHandle(format::Key* key) {
        // Tokens are odd and start at 3 (1 << 1 | 1), then 5, 7; the counter only grows, so a
        // closed handle does not come to name another key.
        std::uintptr_t token = (nextToken_++ << 1) | 1u;
        handles_.emplace(token, key->shared_from_this());
        return reinterpret_cast<HKEY>(token);
    }

    LONG close(HKEY h) {
        // Predefined handles are not in handles_ and need no closing, so they succeed and stay
        // usable.
        for (auto& k : detail::predefinedKeys) {
            if (h == &k) {
                return ERROR_SUCCESS;
            }
        }
        // Closing is allowed for the handle of a deleted key too.
        return handles_.erase(reinterpret_cast<std::uintptr_t>(h)) == 1 ? ERROR_SUCCESS
                                                                        : ERROR_BADKEY;
    }

    // After every change: the root's file is rewritten at once.
    void changed(const format::Key& key) {
        dirty_[key.root] = true;
        save(key.root);
    }

    LONG flush(const format::Key& key) {
        if (dirty_[key.root]) {
            save(key.root);
        }
        return dirty_[key.root] ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
    }

    // Detaches the key and everything below it. Keys may live on through open handles, so each is
    // flagged before the lists that own them are cleared; parent is nulled because the parent may
    // be freed first.
    static void markDeleted(format::Key& key) {
        key.deleted = true;
        key.parent = nullptr;
        for (auto& c : key.children) {
            markDeleted(*c);
        }
        key.children.clear();
        key.values.clear();
    }

private:
    void load() {
        folder_ = configFolder();
        for (int i = 0; i < kRootCount; ++i) {
            roots_[i] = std::make_shared<format::Key>();
            roots_[i]->root = i;
            dirty_[i] = false;
            unwritable_[i] = false;
            // Without a folder the root stays an empty tree that lives only in memory; save
            // returns early for it too.
            if (folder_.empty()) {
                continue;
            }
            fs::path file = folder_ / kRootFiles[i];
            // Writers killed before their rename left temporaries behind.
            removeStaleTemporaries(file);
            // A settings store is small; a file beyond this is damaged and only
            // its beginning is read.
            std::string bytes;
            ReadStatus status = readSettingsFile(file, size_t(64) << 20, bytes);
            if (status == ReadStatus::Failed) {
                // Never replace a file that could not be read: its changes
                // stay in memory and flushing reports the failure.
                unwritable_[i] = true;
            }
            if (status == ReadStatus::Missing || status == ReadStatus::Failed) {
                continue;
            }
            format::ParseReport report;
            format::parse(bytes, *roots_[i], report);
            if (report.badLines > 0 || report.truncated || status == ReadStatus::TooLarge) {
                // The next write drops what could not be read; keep the
                // original beside it so that nothing is lost for good.
                std::error_code ec;
                // An older .corrupt copy is overwritten, and a failed copy is ignored, so loading
                // goes on with what was parsed.
                fs::copy_file(file, fs::path(file).concat(".corrupt"),
                              fs::copy_options::overwrite_existing, ec);
            }
        }
        loaded_ = true;
    }

    void save(int root) {
        if (folder_.empty() || unwritable_[root]) {
            return;
        }
        std::error_code ec;
        fs::create_directories(folder_, ec);
        std::string bytes = format::serialize(*roots_[root], kRootNames[root]);
        if (!writeFileAtomically(folder_ / kRootFiles[root], bytes)) {
            dirty_[root] = false;
        }
    }

    void saveDirty() {
        for (int i = 0; i < kRootCount; ++i) {
            // Roots are null until the first load, so ending or reloading before any key was used
            // writes nothing.
            if (roots_[i] && dirty_[i]) {
                save(i);
            }
        }
    }

    std::mutex mu_;
    bool loaded_ = false;
    fs::path folder_;
    std::shared_ptr<format::Key> roots_[kRootCount];
    bool dirty_[kRootCount] = {};
    bool unwritable_[kRootCount] = {};
    // Open handles by token; several tokens may share one key, as each open adds its own entry.
    std::unordered_map<std::uintptr_t, std::shared_ptr<format::Key>> handles_;
    std::uint64_t nextToken_ = 1;
};

Store& store() {
    static Store s;
    return s;
}

// Splits a subkey path into key names; the status says why it is refused.
LONG splitPath(std::u16string_view path, std::vector<std::u16string_view>& names) {
    names.clear();
    if (!path.empty() && path.front() == u'\\') {
        return ERROR_BAD_PATHNAME;
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) {
            end = path.size();
        }
        std::u16string_view name = path.substr(start, end - start);
        if (!name.empty()) {
            if (name.size() > kMaxKeyNameChars) {
                return ERROR_INVALID_PARAMETER;
            }
            names.push_back(name);
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// An empty list gives the key itself, which is how opening with a null or empty path yields a
// second handle to the same key.
format::Key* walk(format::Key* key, const std::vector<std::u16string_view>& names) {
    for (auto name : names) {
        key = key->child(name);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

// Copies `src` into a caller's character buffer of `*chars` capacity
// (terminator included); 234 with the length needed when it does not fit.
LONG copyName(const std::u16string& src, LPWSTR dst, LPDWORD chars) {
    if (dst == nullptr || chars == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Room for the terminator is required but not counted in the answer: "Run" needs *chars of 4,
    // and with 3 the call fails and reports 3, so a caller must add one before trying again.
    if (src.size() + 1 > *chars) {
        *chars = static_cast<DWORD>(src.size());
        return ERROR_MORE_DATA;
    }
    std::copy(src.begin(), src.end(), dst);
    dst[src.size()] = 0;
    *chars = static_cast<DWORD>(src.size());
    return ERROR_SUCCESS;
}

// With data null only type and size are reported; with size null as well, only the type. A short
// buffer gets no partial data, just the needed size, and by then the type is already set.
LONG copyData(const format::Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data != nullptr && size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (type != nullptr) {
        *type = v.type;
    }
    if (size == nullptr) {
        return ERROR_SUCCESS;
    }
    const DWORD stored = static_cast<DWORD>(v.data.size());
    if (data == nullptr) {
        *size = stored;
        return ERROR_SUCCESS;
    }
    if (stored > *size) {
        *size = stored;
        return ERROR_MORE_DATA;
    }
    // An empty value has no bytes and its data pointer may be null, which memcpy must not get.
    if (stored > 0) {
        std::memcpy(data, v.data.data(), stored);
    }
    *size = stored;
    return ERROR_SUCCESS;
}

// A root has no parent and so depth 0; a deleted key has none either, but resolve refuses those
// first.
size_t depthOf(const format::Key* key) {
    size_t d = 0;
    for (; key->parent != nullptr; key = key->parent) {
        ++d;
    }
    return d;
}

}  // namespace

void reloadFromConfigFolder() {
    Store& s = store();
    std::lock_guard lock(s.mutex());
    s.reload();
}

}  // namespace platform::registry

using platform::registry::format::Key;
using platform::registry::format::Value;
namespace reg = platform::registry;

LONG RegOpenKeyExW(HKEY hkey, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    std::vector<std::u16string_view> names;
    if ((err = reg::splitPath(reg::viewOf(subKey), names)) != ERROR_SUCCESS) {
        return err;
    }
    Key* found = reg::walk(key, names);
    if (found == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    *result = s.newHandle(found);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
    return RegOpenKeyExW(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LONG RegCreateKeyExW(HKEY hkey, LPCWSTR subKey, DWORD, LPWSTR keyClass, DWORD, REGSAM, const void*,
                     PHKEY result, LPDWORD disposition) {
    if (result == nullptr || subKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    std::vector<std::u16string_view> names;
    if ((err = reg::splitPath(reg::viewOf(subKey), names)) != ERROR_SUCCESS) {
        return err;
    }
    // The limits are checked before the first key is added, so a refused path leaves no partial
    // branch. The sum is the depth of the last key: from a key at depth 2, three names end at
    // depth 5.
    if (reg::depthOf(key) + names.size() > reg::kMaxDepth ||
        reg::viewOf(keyClass).size() > reg::kMaxClassChars) {
        return ERROR_INVALID_PARAMETER;
    }
    bool created = false;
    // A new key has no children, so once one name is missing the rest are created too, and key
    // ends on a new key exactly when created is set.
    for (auto name : names) {
        Key* child = key->child(name);
        if (child == nullptr) {
            child = &key->addChild(std::u16string(name));
            created = true;
        }
        key = child;
    }
    // Only the last key gets the class, and a key that already existed keeps its own.
    if (created && keyClass != nullptr) {
        key->className = keyClass;
    }
    // One save covers the whole new branch; merely opening existing keys writes nothing.
    if (created) {
        s.changed(*key);
    }
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = s.newHandle(key);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hkey) {
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    return s.close(hkey);
}

LONG RegQueryValueExW(HKEY hkey, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    const Value* v = key->value(reg::viewOf(name));
    if (v == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    return reg::copyData(*v, type, data, size);
}

LONG RegSetValueExW(HKEY hkey, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (data == nullptr && size != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::u16string_view valueName = reg::viewOf(name);
    if (valueName.size() > reg::kMaxValueNameChars) {
        return ERROR_INVALID_PARAMETER;
    }
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    // Type and bytes are stored as given, with no check that they fit each other; data may be null
    // here, but only with size 0.
    Value& v = key->setValue(valueName);
    v.type = type;
    v.data.assign(data, data + size);
    s.changed(*key);
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY hkey, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR keyClass,
                   LPDWORD classChars, void* lastWriteTime) {
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    // The index counts in the list as it is now and nothing is kept between calls, so adding or
    // deleting keys during an enumeration can shift the later ones.
    if (index >= key->children.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const Key& child = *key->children[index];
    if (keyClass != nullptr && classChars == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if ((err = reg::copyName(child.name, name, nameChars)) != ERROR_SUCCESS) {
        return err;
    }
    // The name has been copied by now, so a class buffer that is too small fails with the name
    // already filled in.
    if (keyClass != nullptr &&
        (err = reg::copyName(child.className, keyClass, classChars)) != ERROR_SUCCESS) {
        return err;
    }
    if (keyClass == nullptr && classChars != nullptr) {
        *classChars = static_cast<DWORD>(child.className.size());
    }
    if (lastWriteTime != nullptr) {
        // No write times are kept; 8 bytes is the size of a FILETIME.
        std::memset(lastWriteTime, 0, 8);
    }
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY hkey, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD size) {
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    if (index >= key->values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const Value& v = key->values[index];
    if (data != nullptr && size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Both parts are checked before either is copied, so that 234 always
    // carries the needed data size.
    LONG nameErr = reg::copyName(v.name, name, nameChars);
    if (nameErr == ERROR_INVALID_PARAMETER) {
        return nameErr;
    }
    // The data is handled even when the name did not fit, so one call can report both sizes; the
    // name's error is then the one returned.
    LONG dataErr = reg::copyData(v, type, data, size);
    return nameErr != ERROR_SUCCESS ? nameErr : dataErr;
}

LONG RegDeleteValueW(HKEY hkey, LPCWSTR name) {
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    if (!key->removeValue(reg::viewOf(name))) {
        return ERROR_FILE_NOT_FOUND;
    }
    s.changed(*key);
    return ERROR_SUCCESS;
}

namespace {
// Deletes the key at `subKey` below `hkey`: without subkeys unless `tree`.
LONG deleteKey(HKEY hkey, LPCWSTR subKey, bool tree) {
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    // Without a subkey the tree delete empties the key but leaves it in place, so the handle stays
    // valid; an already empty key is not saved again.
    if (tree && subKey == nullptr) {
        if (key->children.empty() && key->values.empty()) {
            return ERROR_SUCCESS;
        }
        for (auto& c : key->children) {
            reg::Store::markDeleted(*c);
        }
        key->children.clear();
        key->values.clear();
        s.changed(*key);
        return ERROR_SUCCESS;
    }
    std::vector<std::u16string_view> names;
    if ((err = reg::splitPath(reg::viewOf(subKey), names)) != ERROR_SUCCESS) {
        return err;
    }
    // An empty path would mean the handle's own key, which is not deleted here; past this check
    // target lies below key and so has a parent.
    if (names.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    Key* target = reg::walk(key, names);
    if (target == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (!tree && !target->children.empty()) {
        return ERROR_ACCESS_DENIED;
    }
    // The parent is read first because markDeleted nulls it, and keep holds the key meanwhile,
    // since the tree's own reference is gone after removeChild.
    Key* parent = target->parent;
    std::shared_ptr<Key> keep = parent->removeChild(*target);
    reg::Store::markDeleted(*keep);
    s.changed(*parent);
    return ERROR_SUCCESS;
}
}  // namespace

LONG RegDeleteKeyW(HKEY hkey, LPCWSTR subKey) {
    return deleteKey(hkey, subKey, false);
}

LONG RegDeleteTreeW(HKEY hkey, LPCWSTR subKey) {
    return deleteKey(hkey, subKey, true);
}

LONG RegQueryInfoKeyW(HKEY hkey, LPWSTR keyClass, LPDWORD classChars, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values,
                      LPDWORD maxValueNameChars, LPDWORD maxValueBytes,
                      LPDWORD securityDescriptorBytes, void* lastWriteTime) {
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    const Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    // A failure here, a buffer with null classChars included, returns before any other output is
    // written.
    if (keyClass != nullptr &&
        (err = reg::copyName(key->className, keyClass, classChars)) != ERROR_SUCCESS) {
        return err;
    }
    // Longest names and classes are counted in characters without the terminator, longest data in
    // bytes; they stay 0 for an empty list. A caller sizing a name buffer for RegEnumKeyExW
    // therefore adds one.
    DWORD maxName = 0, maxClass = 0, maxValueName = 0, maxData = 0;
    for (const auto& c : key->children) {
        maxName = std::max(maxName, static_cast<DWORD>(c->name.size()));
        maxClass = std::max(maxClass, static_cast<DWORD>(c->className.size()));
    }
    for (const auto& v : key->values) {
        maxValueName = std::max(maxValueName, static_cast<DWORD>(v.name.size()));
        maxData = std::max(maxData, static_cast<DWORD>(v.data.size()));
    }
    if (keyClass == nullptr && classChars != nullptr) {
        *classChars = static_cast<DWORD>(key->className.size());
    }
    if (subKeys != nullptr) {
        *subKeys = static_cast<DWORD>(key->children.size());
    }
    if (maxSubKeyChars != nullptr) {
        *maxSubKeyChars = maxName;
    }
    if (maxClassChars != nullptr) {
        *maxClassChars = maxClass;
    }
    if (values != nullptr) {
        *values = static_cast<DWORD>(key->values.size());
    }
    if (maxValueNameChars != nullptr) {
        *maxValueNameChars = maxValueName;
    }
    if (maxValueBytes != nullptr) {
        *maxValueBytes = maxData;
    }
    if (securityDescriptorBytes != nullptr) {
        *securityDescriptorBytes = 0;
    }
    if (lastWriteTime != nullptr) {
        std::memset(lastWriteTime, 0, 8);
    }
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY hkey) {
    reg::Store& s = reg::store();
    std::lock_guard lock(s.mutex());
    LONG err = ERROR_SUCCESS;
    const Key* key = s.resolve(hkey, err);
    if (key == nullptr) {
        return err;
    }
    // Acts on the whole root that the key belongs to, not on this key alone.
    return s.flush(*key);
}
