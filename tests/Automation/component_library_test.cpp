// The automation library as the program meets it: a shared library found
// through the registry, creating its three classes by class identifier.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "interfaces/automation.h"
#include "platform/com/class_registry.h"
#include "platform/com/marshal.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "tests/Automation/library_registry.h"

namespace {

namespace fs = std::filesystem;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

// The path is made absolute once, when the test program starts. The same text is then compared
// with the registered module path and with the path of the module that holds an object's code, so
// it must not depend on a later working directory.
const fs::path kPelmoxa = fs::absolute(VEXIL_PELMOXA_LIBRARY);

// -------------------------------------------------------- registry helpers

void setText(const std::u16string& path, const char16_t* name, const std::u16string& value) {
    // A null name sets the key's default value. A failed ASSERT returns from this helper alone,
    // and the calling test then fails at its comparison of the registry.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating zero. The 8 characters of "other.so" are
    // stored as (8 + 1) * 2 = 18 bytes.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Every key ("K path") and string value ("V path|name=value", '@' for the
// default value) below HKEY_CLASSES_ROOT.
void dumpKey(HKEY key, const std::string& path, std::set<std::string>* out) {
    // The root is passed with an empty path and gets no entry of its own, so an empty registry
    // gives an empty set.
    if (!path.empty())
        out->insert("K " + path);
    for (DWORD i = 0;; ++i) {
        WCHAR name[512];
        // The enumeration call replaces the capacity with the length it found, so the capacity has
        // to be set again for each item. The same holds for the data size below.
        DWORD nameChars = 512;
        DWORD type = 0;
        WCHAR data[2048] = {};
        // Two bytes are kept back from the zero-filled buffer, so the data ends in a zero
        // character even when the stored value has none.
        DWORD size = sizeof(data) - 2;
        const LONG rc = RegEnumValueW(key, i, name, &nameChars, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        std::u16string value(data, size / 2);
        // A stored string may or may not count its terminator in its size. Removing trailing zeros
        // makes both forms compare equal.
        while (!value.empty() && value.back() == u'\0')
            value.pop_back();
        // A default value is enumerated with an empty name, which is written as '@' here.
        const std::string valueName = nameChars ? platform::text::toUtf8(name) : "@";
        out->insert("V " + path + "|" + valueName + "=" + platform::text::toUtf8(value));
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[512];
        DWORD nameChars = 512;
        const LONG rc = RegEnumKeyExW(key, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        HKEY sub = nullptr;
        ASSERT_EQ(RegOpenKeyExW(key, name, 0, KEY_READ, &sub), ERROR_SUCCESS);
        const std::string subName = platform::text::toUtf8(name);
        // A child of the root takes its bare name, so that no path begins with a backslash. The
        // recursion finishes a whole subtree before the next sibling is read.
        dumpKey(sub, path.empty() ? subName : path + "\\" + subName, out);
        RegCloseKey(sub);
    }
}

// A set makes the comparison independent of the order of enumeration. Comparing whole snapshots
// catches entries that should not be there as well as entries that are missing.
std::set<std::string> classesRoot() {
    std::set<std::string> out;
    dumpKey(HKEY_CLASSES_ROOT, "", &out);
    return out;
}

// What one class's registration script writes.
void addScript(std::set<std::string>* out, const std::string& progId, const std::string& text,
               const std::string& clsid) {
    // The versioned name adds ".4" to the plain one, as in Automation.NamedGuids.4. Each of the
    // two names has its own keys, and CurVer leads from the plain name to the versioned one.
    const std::string v = progId + ".4";
    const std::string c = "CLSID\\" + clsid;
    const std::string module = kPelmoxa.string();
    // The shared parent key CLSID is left out, because it belongs to no single class. The caller's
    // expected set must hold it already.
    for (const std::string& k :
         {v, v + "\\CLSID", progId, progId + "\\CLSID", progId + "\\CurVer", c, c + "\\ProgID",
          c + "\\VersionIndependentProgID", c + "\\InprocServer32", c + "\\TypeLib"}) {
        out->insert("K " + k);
    }
    out->insert("V " + v + "|@=" + text);
    out->insert("V " + v + "\\CLSID|@=" + clsid);
    out->insert("V " + progId + "|@=" + text);
    out->insert("V " + progId + "\\CLSID|@=" + clsid);
    out->insert("V " + progId + "\\CurVer|@=" + v);
    out->insert("V " + c + "|@=" + text);
    out->insert("V " + c + "\\ProgID|@=" + v);
    out->insert("V " + c + "\\VersionIndependentProgID|@=" + progId);
    out->insert("V " + c + "\\InprocServer32|@=" + module);
    out->insert("V " + c + "\\InprocServer32|ThreadingModel=Both");
    // The letter case matters, since entries are compared as plain text. The script writes this
    // identifier with a lower-case "e8", while the type library key in the test below has it in
    // upper case.
    out->insert("V " + c + "\\TypeLib|@={4B19EC1B-8A57-41e8-B763-D0E06A1126A2}");
}

// ----------------------------------------------------------------- fixture

// Each test starts with an empty registry of its own and leaves the library
// unloaded and the process on a fresh registry.
class PelmoxaTest : public testing::Test {
protected:
    // The test's own handle is dropped first, because the library cannot be unmapped while it is
    // open. The call with a delay of zero then lets the loader release what it holds at once.
    void TearDown() override {
        entry_.unload();
        CoFreeUnusedLibrariesEx(0, 0);
    }

    // Calls one of the library's entry points through a handle of the test's
    // own (which keeps the library mapped until TearDown or DropHandle).
    template <class F, class... Args>
    HRESULT Call(const char* entry, Args... args) {
        // The library is loaded on first use and stays loaded for later calls. The checks are
        // EXPECT because gtest's ASSERT cannot be used in a function that returns a value; a
        // missing entry point therefore gives E_UNEXPECTED.
        if (!entry_.isLoaded()) {
            EXPECT_TRUE(entry_.load(kPelmoxa)) << entry_.error();
        }
        auto fn = entry_.function<F>(entry);
        EXPECT_NE(fn, nullptr) << entry;
        return fn ? fn(args...) : E_UNEXPECTED;
    }
    // Asking opens the test's handle if it is closed. A test that wants to see the library really
    // leave the process must call DropHandle after its last question.
    HRESULT CanUnloadNow() { return Call<DllCanUnloadNowFn>("DllCanUnloadNow"); }
    void Register() {
        ASSERT_EQ(Call<DllRegisterServerFn>("DllRegisterServer"), S_OK);
        // The library works on a private copy of the registry code, so what it wrote has to be
        // read again before this process sees it.
        platform::registry::reloadFromConfigFolder();
    }
    void DropHandle() { entry_.unload(); }

    static bool Loaded() {
        // RTLD_NOLOAD gives a handle only if the library is already mapped, so asking does not
        // load it. A handle obtained this way still counts as a reference and must be closed
        // again.
        void* h = ::dlopen(kPelmoxa.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            ::dlclose(h);
        return h != nullptr;
    }

    // The registry is declared first and so is destroyed last, after the library handle.
    automation_test::LibraryRegistry registry_;
    platform::DynamicLibrary entry_;
};

// An outer object that aggregates one inner object and answers everything
// the inner one answers.
class Outer : public ComObject<Outer, IUnknown> {
public:
    // The outer object owns the inner one through this pointer, so releasing the last reference to
    // the outer object also frees the inner one.
    ComPtr<IUnknown> inner;

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        // Until the inner object is set, requests that reach this method are refused. This matters
        // because creation receives the outer object before inner has a value.
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
};

constexpr CLSID kAllClasses[] = {CLSID_AutomationDoc, CLSID_AutomationTransport, CLSID_NamedGuids};

// ------------------------------------------------------------------- tests

TEST_F(PelmoxaTest, RegisterWritesTheScriptKeysAndUnregisterRemovesThem) {
    // Entries of others, which must survive; and a type library registration
    // that unregistering removes.
    setText(u"CLSID\\{0D1E2F30-4A5B-4C6D-8E9F-A0B1C2D3E4F5}\\InprocServer32", nullptr, u"other.so");
    setText(u"TypeLib\\{4B19EC1B-8A57-41E8-B763-D0E06A1126A2}\\4.0", nullptr, u"Automation");
    const std::set<std::string> others = {
        "K CLSID",
        "K CLSID\\{0D1E2F30-4A5B-4C6D-8E9F-A0B1C2D3E4F5}",
        "K CLSID\\{0D1E2F30-4A5B-4C6D-8E9F-A0B1C2D3E4F5}\\InprocServer32",
        "V CLSID\\{0D1E2F30-4A5B-4C6D-8E9F-A0B1C2D3E4F5}\\InprocServer32|@=other.so",
    };
    const std::set<std::string> typeLib = {
        "K TypeLib",
        "K TypeLib\\{4B19EC1B-8A57-41E8-B763-D0E06A1126A2}",
        "K TypeLib\\{4B19EC1B-8A57-41E8-B763-D0E06A1126A2}\\4.0",
        "V TypeLib\\{4B19EC1B-8A57-41E8-B763-D0E06A1126A2}\\4.0|@=Automation",
    };

    // This runs after the foreign entries are written, so the comparison also shows that
    // registering leaves them as they were.
    Register();
    std::set<std::string> expected = others;
    expected.insert(typeLib.begin(), typeLib.end());
    addScript(&expected, "Automation.AutomationDoc", "AutomationDoc Class",
              "{9600E01B-E5BD-43df-87C1-3D7905871B12}");
    addScript(&expected, "Automation.AutomationTransport", "AutomationTransport Class",
              "{CF64B382-62B1-4D0D-8084-034E92548351}");
    addScript(&expected, "Automation.NamedGuids", "NamedGuids Class",
              "{9D978B5D-6028-4001-B740-598267C559B9}");
    EXPECT_EQ(classesRoot(), expected);

    // Registering again changes nothing.
    Register();
    EXPECT_EQ(classesRoot(), expected);

    ASSERT_EQ(Call<DllUnregisterServerFn>("DllUnregisterServer"), S_OK);
    platform::registry::reloadFromConfigFolder();
    // "TypeLib" itself stays, like "CLSID": only what was registered goes.
    std::set<std::string> left = others;
    left.insert("K TypeLib");
    EXPECT_EQ(classesRoot(), left);
    // Nothing left to remove is not a failure.
    EXPECT_EQ(Call<DllUnregisterServerFn>("DllUnregisterServer"), S_OK);
}

TEST_F(PelmoxaTest, LibraryExportsOnlyItsEntryPoints) {
    // The library is loaded directly and without registration, because only its symbol table is
    // examined.
    ASSERT_TRUE(entry_.load(kPelmoxa)) << entry_.error();
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
        EXPECT_NE(entry_.symbol(name), nullptr) << name;
    }
    // Its own code and its private copy of the foundation stay inside (they
    // would otherwise bind to the program's copies).
    for (const char* name : {"_Z10GuidToAtomRK4GUID", "_Z10InternNamePKDs",
                             "_ZN10persist_io9ReadExactEP7IStreamPvj"}) {
        // The names are given in their mangled C++ form, since a symbol lookup needs the exact
        // link name. Null means that the symbol is not exported.
        EXPECT_EQ(entry_.symbol(name), nullptr) << name;
    }
}

TEST_F(PelmoxaTest, EachClassIsCreatedByClassIdentifierFromTheSharedLibrary) {
    Register();
    // Register left the test's handle open. Without dropping it the library would already be
    // mapped, and creation could not be shown to load it through the registry.
    DropHandle();
    ASSERT_FALSE(Loaded());
    for (const CLSID& clsid : kAllClasses) {
        SCOPED_TRACE(platform::com::formatGuid(clsid));
        ComPtr<IUnknown> object;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(object.ReleaseAndGetAddressOf())),
                  S_OK);
        ASSERT_TRUE(object);
        // The object's code is the library's, not a copy linked into the test.
        const void* vtable = *reinterpret_cast<void* const*>(object.Get());
        EXPECT_EQ(platform::modulePathOf(vtable), kPelmoxa);
        // Every object aggregates the free-threaded marshaler, which answers
        // for the object's identity.
        ComPtr<IMarshal> marshal;
        ASSERT_EQ(object.As(&marshal), S_OK);
        ComPtr<IUnknown> identity;
        ASSERT_EQ(marshal.As(&identity), S_OK);
        // COM compares identity through IUnknown alone. Going to IMarshal and back must give the
        // same pointer, or the marshaler would pass for a separate object.
        EXPECT_EQ(identity.Get(), object.Get());
    }
    // The objects are gone and the test's handle is closed, but the loader keeps the library
    // mapped until it is asked to free unused ones.
    EXPECT_TRUE(Loaded());
}

TEST_F(PelmoxaTest, ClassObjectsAnswerUnknownClassesAndNullPointers) {
    ComPtr<IClassFactory> factory;
    // The value is a mark that is not null, so the later check for null shows that the failing
    // call cleared the output.
    void* p = reinterpret_cast<void*>(0x1);
    // Call takes its arguments by value, so the identifiers are wrapped with std::cref to reach
    // the entry point as references to the originals.
    EXPECT_EQ(Call<DllGetClassObjectFn>("DllGetClassObject", std::cref(CLSID_AutomationTransport),
                                        std::cref(uuidof<IClassFactory>()), nullptr),
              E_POINTER);
    EXPECT_EQ(Call<DllGetClassObjectFn>("DllGetClassObject", std::cref(LIBID_Automation),
                                        std::cref(uuidof<IClassFactory>()), &p),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    for (const CLSID& clsid : kAllClasses) {
        ASSERT_EQ(Call<DllGetClassObjectFn>("DllGetClassObject", std::cref(clsid),
                                            std::cref(uuidof<IClassFactory>()),
                                            ppvArg(factory.ReleaseAndGetAddressOf())),
                  S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, uuidof<IUnknown>(), nullptr), E_POINTER);
        p = reinterpret_cast<void*>(0x1);
        // An instance does not answer for its factory's interface. The request fails after the
        // pointer check, and the output is cleared, for all three classes.
        EXPECT_EQ(factory->CreateInstance(nullptr, uuidof<IClassFactory>(), &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
}

TEST_F(PelmoxaTest, NamedGuidsIsOneSharedObjectAndRefusesAggregation) {
    Register();
    ComPtr<IUnknown> first, second;
    ASSERT_EQ(CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(first.GetAddressOf())),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(second.GetAddressOf())),
              S_OK);
    // Both references are held at this point, so equal addresses mean one object and not memory
    // used again after a release.
    EXPECT_EQ(first.Get(), second.Get());

    ComPtr<Outer> outer = platform::com::MakeComObject<Outer>();
    // IUnknown is the one interface that an aggregating caller may ask for. Refusing it as well
    // shows that aggregation itself is refused, not just the interface.
    for (const IID& iid : {uuidof<IUnknown>(), uuidof<IMarshal>()}) {
        void* p = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CoCreateInstance(CLSID_NamedGuids, outer->GetControllingUnknown(),
                                   CLSCTX_INPROC_SERVER, iid, &p),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(p, nullptr);
    }
}

TEST_F(PelmoxaTest, DocumentAndTransportCanBeAggregated) {
    Register();
    for (const CLSID& clsid : {CLSID_AutomationDoc, CLSID_AutomationTransport}) {
        SCOPED_TRACE(platform::com::formatGuid(clsid));
        ComPtr<Outer> outer = platform::com::MakeComObject<Outer>();
        IUnknown* outerUnknown = outer->GetControllingUnknown();

        // Only the inner unknown may be asked for when aggregating.
        void* p = reinterpret_cast<void*>(0x1);
        // The outer object must receive the inner object's own IUnknown to control its lifetime. A
        // request for another interface is therefore refused before anything is created.
        EXPECT_EQ(
            CoCreateInstance(clsid, outerUnknown, CLSCTX_INPROC_SERVER, uuidof<IMarshal>(), &p),
            CLASS_E_NOAGGREGATION);
        EXPECT_EQ(p, nullptr);

        ASSERT_EQ(CoCreateInstance(clsid, outerUnknown, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(outer->inner.GetAddressOf())),
                  S_OK);
        EXPECT_NE(outer->inner.Get(), outerUnknown);
        // The inner object's interfaces belong to the outer object's identity.
        ComPtr<IMarshal> marshal;
        // The outer object does not know IMarshal, so the request goes through QueryOtherInterface
        // to the inner object. Asking the result for IUnknown must then lead back to the outer
        // object.
        ASSERT_EQ(outerUnknown->QueryInterface(IID_PPV_ARGS(marshal.GetAddressOf())), S_OK);
        ComPtr<IUnknown> identity;
        ASSERT_EQ(marshal.As(&identity), S_OK);
        EXPECT_EQ(identity.Get(), outerUnknown);
        EXPECT_EQ(CanUnloadNow(), S_FALSE);
        // Interfaces of the inner object count their references on the outer one. Both must be
        // released first, or resetting outer would not be the last release and the library would
        // stay in use. The outer class itself is compiled into the test and does not count for the
        // library.
        marshal.Reset();
        identity.Reset();
        outer.Reset();  // takes the inner object with it
        EXPECT_EQ(CanUnloadNow(), S_OK);
    }
}

TEST_F(PelmoxaTest, UnloadIsRefusedWhileAnObjectOrLockLives) {
    Register();
    // Registration leaves nothing alive in the library, so a later S_FALSE can be put down to the
    // holder under test.
    EXPECT_EQ(CanUnloadNow(), S_OK);

    // Each holder keeps the library; letting go of it allows unloading again.
    struct Holder {
        const char* what;
        CLSID clsid;
        bool classObject;  // hold the class object instead of an instance
        bool lockServer;   // hold a LockServer lock (with the class object released)
    };
    const Holder holders[] = {
        {"document", CLSID_AutomationDoc, false, false},
        {"transport", CLSID_AutomationTransport, false, false},
        {"named GUID table", CLSID_NamedGuids, false, false},
        {"document class object", CLSID_AutomationDoc, true, false},
        {"named GUID class object", CLSID_NamedGuids, true, false},
        {"server lock", CLSID_AutomationTransport, false, true},
    };
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.what);
        ComPtr<IUnknown> held;
        {
            // The factory is released at the end of this block. What remains is the chosen holder
            // alone: an instance, the class object, or a lock with no object at all.
            ComPtr<IClassFactory> factory;
            ASSERT_EQ(CoGetClassObject(h.clsid, CLSCTX_INPROC_SERVER, nullptr,
                                       IID_PPV_ARGS(factory.GetAddressOf())),
                      S_OK);
            if (h.lockServer) {
                ASSERT_EQ(factory->LockServer(TRUE), S_OK);
            } else if (h.classObject) {
                // This second reference keeps the class object alive past the block, without an
                // instance having been created.
                held = factory;
            } else {
                ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(held.GetAddressOf())),
                          S_OK);
            }
        }
        EXPECT_EQ(CanUnloadNow(), S_FALSE);
        // The loader keeps the library too, even when asked to unload at once.
        CoFreeUnusedLibrariesEx(0, 0);
        EXPECT_TRUE(Loaded());

        if (h.lockServer) {
            // The lock is released through a class object fetched anew, since the one that took it
            // is gone. The lock therefore has to be counted for the library and not in the class
            // object.
            ComPtr<IClassFactory> factory;
            ASSERT_EQ(CoGetClassObject(h.clsid, CLSCTX_INPROC_SERVER, nullptr,
                                       IID_PPV_ARGS(factory.GetAddressOf())),
                      S_OK);
            ASSERT_EQ(factory->LockServer(FALSE), S_OK);
        }
        // For the lock case the pointer is already null and this does nothing. For the named GUID
        // table it drops the last reference, and the S_OK below shows that the shared object does
        // not keep the library in use by itself.
        held.Reset();
        EXPECT_EQ(CanUnloadNow(), S_OK);
    }

    // With nothing alive the library is unloaded, and comes back afresh.
    DropHandle();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(Loaded());
    ComPtr<IUnknown> again;
    // Creation needs no new registration, because the registry entries outlive the unloaded
    // library. The shared table is made again in the newly loaded copy.
    ASSERT_EQ(CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(again.GetAddressOf())),
              S_OK);
    EXPECT_TRUE(Loaded());
    again.Reset();
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
