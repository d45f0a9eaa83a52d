/*
 * Checks how COM classes are found, created and let go, both classes the program registers itself
 * and those served by a shared library named in the registry. A library server is looked up under
 * its class identifier, mapped when first needed and unmapped by a sweep once nothing of it is
 * held; the tests watch this by asking the dynamic loader. The registry and the loaded libraries
 * belong to the whole process, so the fixture points the registry at a new folder before a test
 * and sweeps the libraries after it. The last test needs neither and counts COM initialisation per
 * thread.
 */
#include "platform/com/class_registry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/marshal.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/platform/com/test_counter.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;
namespace fs = std::filesystem;

const fs::path kServer = VEXIL_TEST_INPROC_SERVER;

// Each test gets an empty registry in a folder of its own.
class ClassRegistryTest : public testing::Test {
protected:
    // The variable must be set before the reload, which would otherwise go by the folder of the
    // test before; the 1 lets setenv replace that older value.
    void SetUp() override {
        ::setenv("VEXIL_HOME", home_.path().c_str(), 1);
        platform::registry::reloadFromConfigFolder();
    }
    // Sweeps with no delay, so that a server left idle by one test is not still mapped when the
    // next one expects to start without it.
    void TearDown() override { CoFreeUnusedLibrariesEx(0, 0); }

    // Whether the dynamic loader still has the server mapped.
    static bool serverLoaded() {
        // RTLD_NOLOAD gives a handle only if the library is already mapped, so asking does not
        // load it. A handle it does give adds a reference, and without the dlclose the question
        // itself would keep the library in memory.
        void* h = ::dlopen(kServer.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            ::dlclose(h);
        return h != nullptr;
    }

    vexil_test::TempFolder home_;
};

// ------------------------------------------------- classes of the program

struct IGreeter : IUnknown {
    VEXIL_INTERFACE_ID(IGreeter, "1A4F0C3E-77B2-4E61-8D05-6B9C2E3F4A10");
    virtual int Greet() = 0;
};
constexpr CLSID kGreeterClass = platform::com::guidOf("1A4F0C3E-77B2-4E61-8D05-6B9C2E3F4A11");

class Greeter : public ComObject<Greeter, IGreeter> {
public:
    int Greet() override { return 42; }
};

TEST_F(ClassRegistryTest, ProgramClassesAreCreatedByClassIdentifier) {
    ComPtr<IGreeter> g;
    // Nothing is registered yet, so even with every context allowed there is no class to find.
    EXPECT_EQ(CoCreateInstance(kGreeterClass, nullptr, CLSCTX_ALL, IID_PPV_ARGS(g.GetAddressOf())),
              REGDB_E_CLASSNOTREG);
    {
        // The registration lasts as long as this object, hence the inner block: its end revokes
        // the class, and the checks after it rely on that.
        platform::com::ClassRegistration<Greeter> reg(kGreeterClass);
        ASSERT_EQ(reg.result(), S_OK);
        // One class identifier takes one registration at a time. The refused second one leaves the
        // first in force, as the creation below shows.
        platform::com::ClassRegistration<Greeter> again(kGreeterClass);
        EXPECT_EQ(again.result(), CO_E_OBJISREG);

        ASSERT_EQ(CoCreateInstance(kGreeterClass, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(g.GetAddressOf())),
                  S_OK);
        EXPECT_EQ(g->Greet(), 42);

        // The class object, and its aggregation rules.
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(kGreeterClass, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_PPV_ARGS(factory.GetAddressOf())),
                  S_OK);
        ComPtr<IUnknown> inner;
        IGreeter* refused = nullptr;
        // An aggregated object must be asked for as IUnknown, because the outer object needs the
        // inner one's own IUnknown to control it. With g as the outer object, IGreeter is refused
        // and IUnknown is granted. The inner pointer belongs to this block and so is released
        // before g.
        EXPECT_EQ(factory->CreateInstance(g.Get(), uuidof<IGreeter>(), ppvArg(&refused)),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(
            factory->CreateInstance(g.Get(), uuidof<IUnknown>(), ppvArg(inner.GetAddressOf())),
            S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, uuidof<IGreeter>(), nullptr), E_POINTER);
    }
    // Revoked with the registration object; objects already made live on.
    ComPtr<IGreeter> after;
    EXPECT_EQ(
        CoCreateInstance(kGreeterClass, nullptr, CLSCTX_ALL, IID_PPV_ARGS(after.GetAddressOf())),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(g->Greet(), 42);
    // The registration object has already revoked the class, so a revocation by hand finds nothing
    // left.
    EXPECT_EQ(platform::com::RevokeClassFactory(kGreeterClass), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(platform::com::RegisterClassFactory(kGreeterClass, nullptr), E_POINTER);
}

// ----------------------------------------------------- in-process servers

TEST_F(ClassRegistryTest, InprocServerIsLoadedCalledAndUnloaded) {
    // Registered by hand, with the identifier in lower case as registration
    // scripts may write it: key names compare without regard to case.
    std::u16string keyPath = u"CLSID\\" + platform::com::formatGuidW(CLSID_TestCounter);
    for (auto& c : keyPath)
        c = platform::text::foldCase(c);
    keyPath += u"\\InprocServer32";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string path = platform::text::fromUtf8(kServer.string());
    // The size is in bytes and includes the terminator: a path of 10 characters is stored as (10 +
    // 1) * 2 = 22 bytes. The value without a name is the one that holds the library's path.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Registering only writes the registry; the library is not mapped until a class is asked for.
    ASSERT_FALSE(serverLoaded());

    ComPtr<ITestCounter> counter;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(counter.GetAddressOf())),
              S_OK);
    EXPECT_TRUE(serverLoaded());
    EXPECT_EQ(counter->Add(5), S_OK);
    EXPECT_EQ(counter->Add(-2), S_OK);
    int total = 0;
    EXPECT_EQ(counter->Get(&total), S_OK);
    EXPECT_EQ(total, 3);
    // The object aggregates the free-threaded marshaler.
    EXPECT_TRUE(counter.As<IMarshal>());

    // A second object comes from the library already loaded.
    ComPtr<ITestCounter> second;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL,
                               IID_PPV_ARGS(second.GetAddressOf())),
              S_OK);
    // The total still holds 3 from the first object, so reading 0 shows both that the call wrote
    // it and that the objects do not share their count.
    second->Get(&total);
    EXPECT_EQ(total, 0);

    // Live objects keep the library; the last release lets it go, at once
    // when asked without delay, not before the default delay otherwise.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(serverLoaded());
    counter.Reset();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(serverLoaded());
    second.Reset();
    // The default delay has not run out since the last release, so this sweep leaves the library
    // mapped; the next one, with a delay of 0, does not wait.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded());
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(serverLoaded());

    // A held class object keeps it as well, and creation works after a reload.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr,
                               IID_PPV_ARGS(factory.GetAddressOf())),
              S_OK);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded());
    ASSERT_EQ(
        factory->CreateInstance(nullptr, uuidof<ITestCounter>(), ppvArg(counter.GetAddressOf())),
        S_OK);
    // Both pointers must be empty before the sweep. Releasing an object runs code inside the
    // library, which has to be mapped for it.
    factory.Reset();
    counter.Reset();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(serverLoaded());
}

// Four threads make 200 objects each, 800 in all, while a fifth sweeps without pause. Failures are
// added to an atomic counter and compared once after the joins, since a fatal assertion inside a
// thread's function would leave only that function.
TEST_F(ClassRegistryTest, ConcurrentCreationFromManyThreads) {
    ASSERT_EQ(platform::com::RegisterInprocServer(CLSID_TestCounter, kServer, u"Both"), S_OK);
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    // Idle-time unloading runs alongside; with its delay it never pulls the
    // library from under a thread that has just released an object.
    std::thread sweeper([&] {
        while (!stop.load())
            CoFreeUnusedLibraries();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ComPtr<ITestCounter> c;
                if (FAILED(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(c.GetAddressOf())))) {
                    ++failures;
                    // Without an object there is nothing to call, so the rest of the turn is
                    // skipped.
                    continue;
                }
                ComPtr<ITestCounter> shared = c;  // counted from two places
                c->Add(i);
                // Starts at a value no turn expects, so that a Get that writes nothing is not
                // taken for the correct 0 of the first turn. The object is new, so its total after
                // one Add(i) is i.
                int v = -1;
                shared->Get(&v);
                if (v != i)
                    ++failures;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    // The sweeper is stopped only after the workers are done, so that it runs beside all of their
    // creations, and joined before the checks, so that the sweep with no delay below is the one
    // that unmaps the library.
    stop = true;
    sweeper.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(serverLoaded());
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(serverLoaded());
}

TEST_F(ClassRegistryTest, CreationFailuresAreReportedNotCrashed) {
    const fs::path notALibrary = home_.path() / "not-a-library.so";
    // The stream is a temporary, so the text is written out and the file closed at the end of this
    // statement, before anything tries to load it.
    std::ofstream(notALibrary) << "plain text";

    struct Case {
        const char* what;
        fs::path registered;  // empty: not registered at all
        DWORD context;
        HRESULT expected;
    };
    // All rows ask for CLSID_TestUnserved, which the test server does not offer. The last two
    // register the same library and differ only in context: if the last one consulted the library
    // it would report CLASS_E_CLASSNOTAVAILABLE, as the row above does.
    const Case cases[] = {
        {"unregistered class", {}, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"missing library file", home_.path() / "missing.so", CLSCTX_INPROC_SERVER,
         CO_E_DLLNOTFOUND},
        {"bare name not in the program's folders", "libvexil-no-such-server.so",
         CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"file that is no library", notALibrary, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {"library without the class", kServer, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
        {"context without in-process servers", kServer, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.registered.empty()) {
            ASSERT_EQ(platform::com::RegisterInprocServer(CLSID_TestUnserved, c.registered, u""),
                      S_OK);
        }
        // Starts as a non-null value that is never followed, so that the null check below proves
        // that a failed creation clears the caller's pointer.
        ITestCounter* out = reinterpret_cast<ITestCounter*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_TestUnserved, nullptr, c.context, IID_PPV_ARGS(&out)),
                  c.expected);
        EXPECT_EQ(out, nullptr);
        // Removes the row's registration, so that the next row starts without one.
        platform::com::UnregisterInprocServer(CLSID_TestUnserved);
    }
    // The class is not registered in this test, so these codes show that the arguments are checked
    // before the lookup, which would give REGDB_E_CLASSNOTREG. A missing result pointer is
    // E_POINTER here but E_INVALIDARG from CoGetClassObject, which also refuses a reserved
    // argument that is not null.
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, uuidof<ITestCounter>(), nullptr),
        E_POINTER);
    void* p = nullptr;
    EXPECT_EQ(
        CoGetClassObject(CLSID_TestCounter, CLSCTX_ALL, nullptr, uuidof<IClassFactory>(), nullptr),
        E_INVALIDARG);
    EXPECT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_ALL, &p, uuidof<IClassFactory>(), &p),
              E_INVALIDARG);
}

// Goes the whole way round: the server writes its own registration, the program creates an object
// through it, and the server takes it away again. After each of the two steps the program reloads
// the registry to see the change.
TEST_F(ClassRegistryTest, ServerRegistersAndUnregistersItself) {
    {
        platform::DynamicLibrary lib;
        ASSERT_TRUE(lib.load(kServer)) << lib.error();
        auto reg = lib.function<DllRegisterServerFn>("DllRegisterServer");
        ASSERT_NE(reg, nullptr) << lib.error();
        ASSERT_EQ(reg(), S_OK);
        // Only the entry points are exported.
        EXPECT_EQ(lib.symbol("_ZN8platform3com10formatGuidERK4GUID"), nullptr);
    }
    // The library wrote the store's file; read it as it is now.
    platform::registry::reloadFromConfigFolder();
    const std::u16string keyPath =
        u"CLSID\\" + platform::com::formatGuidW(CLSID_TestCounter) + u"\\InprocServer32";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    WCHAR value[1024] = {};
    // Leaves out the last character of the zeroed array: 2048 - 2 = 2046 bytes may be filled, so
    // the text stays terminated whatever is stored.
    DWORD size = sizeof(value) - sizeof(WCHAR);
    ASSERT_EQ(
        RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(fs::path(platform::text::toUtf8(value)), fs::absolute(kServer));
    // The query above replaced the size with the number of bytes it returned, so the full room has
    // to be given again.
    size = sizeof(value) - sizeof(WCHAR);
    ASSERT_EQ(RegQueryValueExW(key, u"ThreadingModel", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(value), u"Both");
    RegCloseKey(key);

    ComPtr<ITestCounter> counter;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(counter.GetAddressOf())),
              S_OK);
    // Releases the object while its library is mapped and leaves the pointer empty for the last
    // creation, which must fail.
    counter.Reset();

    {
        platform::DynamicLibrary lib;
        ASSERT_TRUE(lib.load(kServer)) << lib.error();
        auto unreg = lib.function<DllUnregisterServerFn>("DllUnregisterServer");
        ASSERT_NE(unreg, nullptr);
        ASSERT_EQ(unreg(), S_OK);
    }
    platform::registry::reloadFromConfigFolder();
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(counter.GetAddressOf())),
              REGDB_E_CLASSNOTREG);
}

TEST(ComInitializationTest, CountsPerThreadAndKeepsTheModel) {
    // The first call on a thread gives S_OK and a repeat with the same model S_FALSE, and both
    // count. The call for the other model is refused and does not count, so two calls of
    // CoUninitialize balance the three attempts.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    std::thread([] {
        // Another thread starts afresh and may choose its own model.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    // Fully uninitialised: the next call is a first one again.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

}  // namespace
