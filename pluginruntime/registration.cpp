// Registration of the runtime's classes: in-process servers, filters in the
// filter mapper, and the program's two plug-in lists.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/guid.h"
#include "platform/media/filter_mapper.h"
#include "platform/media/media_sample.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "pluginruntime/factory_tables.h"
#include "pluginruntime/registration.h"

namespace brindlor {
namespace {

constexpr std::uint32_t kPlugInMerit = 0x200000;
constexpr std::size_t kMaxNameBytes = 128;
// A registry key name has at most 255 characters; one more holds the terminator.
constexpr DWORD kKeyNameChars = 256;

// Writing and deleting both build the path here, so they reach the same key. A kind other than
// kKindSynth goes to the effect list.
std::u16string ListKey(std::int32_t kind, const std::u16string& clsidText) {
    return std::u16string(kind == kKindSynth ? kSynthListKey : kEffectListKey) + u"\\" +
           clsidText;
}

// The registry counts REG_SZ data in bytes with the terminator: "Both" is 5 characters, so 10
// bytes. A null name sets the key's default value.
LONG SetText(HKEY key, const WCHAR* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// The display name as the ANSI registry functions store it: converted, at
// most 127 bytes and the terminator.
std::u16string AnsiName(const WCHAR* name) {
    // A null name is stored as an empty text. The limit below counts ANSI bytes, so a 200-byte
    // name keeps its first 127.
    std::string ansi = platform::text::toAnsi(name ? std::u16string_view(name) : u"");
    if (ansi.size() > kMaxNameBytes - 1)
        ansi.resize(kMaxNameBytes - 1);
    return platform::text::fromAnsi(ansi);
}

// After a failure the remaining writes are skipped through `ok`, while the keys already opened are
// still closed. Values written before it stay in the registry.
bool WriteServerKeys(const std::u16string& clsidText, const WCHAR* name,
                     const std::u16string& path) {
    HKEY classKey = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsidText).c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &classKey, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = SetText(classKey, nullptr, AnsiName(name)) == ERROR_SUCCESS;
    HKEY server = nullptr;
    ok = ok && RegCreateKeyExW(classKey, u"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                               &server, nullptr) == ERROR_SUCCESS;
    if (server) {
        // The default value of InprocServer32 is the file COM loads for the class.
        ok = ok && SetText(server, nullptr, path) == ERROR_SUCCESS;
        // "Both" lets COM create the object directly in the caller's apartment, single-threaded or
        // multithreaded.
        ok = ok && SetText(server, u"ThreadingModel", u"Both") == ERROR_SUCCESS;
        RegCloseKey(server);
    }
    RegCloseKey(classKey);
    return ok;
}

// A null description or help path is no failure: the value is just not written. As an existing key
// is opened rather than replaced, a value from an earlier registration then remains.
bool WriteListKey(std::int32_t kind, const std::u16string& clsidText,
                  IPlugInDescription* description) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, ListKey(kind, clsidText).c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    if (const char* text = description->GetDescription())
        ok = ok && SetText(key, u"Description", platform::text::fromAnsi(text)) == ERROR_SUCCESS;
    if (const char* help = description->GetHelpFilePath())
        ok = ok && SetText(key, u"HelpFilePath", platform::text::fromAnsi(help)) == ERROR_SUCCESS;
    const DWORD topic = description->GetHelpTopic();
    ok = ok && RegSetValueExW(key, u"HelpFileTopic", 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&topic), sizeof topic) ==
                   ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

HRESULT RegisterFilterEntry(const FactoryTables& t, int i) {
    return platform::media::RegisterFilter(t.clsids[i], t.names[i], kPlugInMerit,
                                           {{false, MEDIATYPE_Audio, GUID_NULL},
                                            {true, MEDIATYPE_Audio, GUID_NULL}});
}

// Which module an address lies in, by file.
std::filesystem::path ModuleOf(const void* address) {
    // An empty path for a null address is what RegisterServer answers with E_INVALIDARG.
    return address ? platform::modulePathOf(address) : std::filesystem::path();
}

}  // namespace
}  // namespace brindlor

using namespace brindlor;

// `module` is an address inside the module to register. Its file path both selects the table
// entries and becomes their server path. The first failure ends the loop and leaves earlier
// classes registered; a repeated call writes the same keys again. If no entry matches, nothing is
// written and the result is S_OK.
HRESULT CActiveMovieManager::RegisterServer(const void* module) {
    const std::filesystem::path path = ModuleOf(module);
    if (path.empty())
        return E_INVALIDARG;
    const std::u16string widePath = path.u16string();
    FactoryTables& t = Tables();
    HRESULT status = S_OK;
    for (int i = 0; i < t.templateCount; ++i) {
        // Only the classes that module added: another loaded module's
        // classes are served by that module's file.
        if (ModuleOf(t.factories[i]) != path)
            continue;
        const std::u16string clsidText = platform::com::formatGuidW(t.clsids[i]);
        if (!WriteServerKeys(clsidText, t.names[i], widePath))
            return E_FAIL;
        // A class without a description gets its server keys only, with no mapper entry and no
        // list key.
        if (!t.descriptions[i])
            continue;
        status = RegisterFilterEntry(t, i);
        if (FAILED(status))
            return status;
        if (!WriteListKey(t.kinds[i], clsidText, t.descriptions[i]))
            return E_FAIL;
    }
    return status;
}

// Takes no module and goes through every entry the tables hold. A mapper failure returns at once,
// before that class's keys are deleted, while the classes ahead of it stay removed.
HRESULT CActiveMovieManager::UnregisterServer() {
    FactoryTables& t = Tables();
    HRESULT status = S_OK;
    for (int i = 0; i < t.templateCount; ++i) {
        const std::u16string clsidText = platform::com::formatGuidW(t.clsids[i]);
        if (t.descriptions[i]) {
            // A class the mapper does not hold counts as removed.
            status = platform::media::UnregisterFilter(t.clsids[i]);
            if (FAILED(status))
                return status;
            status = S_OK;
            // The result is not looked at, so a list key that is already gone does not stop the
            // removal.
            DeleteRegKeyTree(HKEY_CLASSES_ROOT, ListKey(t.kinds[i], clsidText).c_str());
        }
        // Pages too: registration wrote their class keys.
        DeleteRegKeyTree(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsidText).c_str());
    }
    return status;
}

// RegDeleteKeyW refuses a key that still has subkeys, so the children are deleted first, by
// recursion.
LONG DeleteRegKeyTree(HKEY parent, const WCHAR* name) {
    HKEY key = nullptr;
    if (const LONG rc = RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, &key); rc != ERROR_SUCCESS)
        return rc;
    for (;;) {
        WCHAR child[kKeyNameChars] = {};
        // Set anew in each pass, because RegEnumKeyExW overwrites it with the length of the name
        // it found.
        DWORD chars = kKeyNameChars;
        // The index stays 0 because each pass deletes the child it found and the rest move up.
        // With a, b and c, index 1 after deleting a would give c and skip b.
        if (RegEnumKeyExW(key, 0, child, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // A child that cannot be deleted must end the loop, or index 0 would return it forever.
        if (const LONG rc = DeleteRegKeyTree(key, child); rc != ERROR_SUCCESS) {
            RegCloseKey(key);
            return rc;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name);
}

// Loads a module just long enough to run its DllRegisterServer. The answer is 1 only when that
// call succeeds; a null path, a failed load or a missing entry point gives 0.
extern "C" int RegisterAX(const char* path) {
    if (!path)
        return 0;
    CoInitialize(nullptr);
    // What the tables hold now: the module's own additions go with it, and
    // whatever other modules added stays.
    std::unique_ptr<FactoryTables> saved(SnapshotTables());
    // Without a snapshot the tables could not be put back, so the module is not even loaded.
    if (!saved)
        return 0;
    void* module = platform::loadLibrary(path, nullptr);
    if (!module)
        return 0;
    int result = 0;
    if (auto entry = reinterpret_cast<DllRegisterServerFn>(
            platform::findSymbol(module, "DllRegisterServer", nullptr)))
        result = SUCCEEDED(entry()) ? 1 : 0;
    platform::freeLibrary(module, nullptr);
    // Restored after the unload, so the tables keep no pointers into a module that is gone.
    RestoreTables(*saved);
    return result;
}
