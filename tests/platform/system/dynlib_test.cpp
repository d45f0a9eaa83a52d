#include "platform/system/dynlib.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::DynamicLibrary;

// The C library is always loaded, so links to it can be "loaded" again
// without bringing a second copy of anything into the process.
fs::path cLibrary() {
    return platform::modulePathOf(reinterpret_cast<const void*>(&::getpid));
}

class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        const fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(root);
        std::string tmpl = (root / "dynlib-XXXXXX").string();
        EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
        path = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

TEST(DynamicLibraryTest, LoadsByPathAndFindsSymbols) {
    const fs::path libc = cLibrary();
    ASSERT_FALSE(libc.empty());
    ASSERT_TRUE(libc.is_absolute());

    DynamicLibrary lib;
    ASSERT_TRUE(lib.load(libc)) << lib.error();
    EXPECT_TRUE(lib.isLoaded());
    EXPECT_EQ(lib.path(), libc);
    auto getpidFn = lib.function<pid_t (*)()>("getpid");
    ASSERT_NE(getpidFn, nullptr);
    EXPECT_EQ(getpidFn(), ::getpid());

    EXPECT_EQ(lib.symbol("vexil_no_such_symbol"), nullptr);
    EXPECT_NE(lib.error().find("vexil_no_such_symbol"), std::string::npos) << lib.error();

    // Moving hands the library over; the moved-from object is empty.
    DynamicLibrary other = std::move(lib);
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_TRUE(other.isLoaded());
    EXPECT_NE(other.symbol("getpid"), nullptr);
    EXPECT_TRUE(other.unload());
    EXPECT_FALSE(other.isLoaded());
    EXPECT_EQ(other.symbol("getpid"), nullptr);
    EXPECT_TRUE(other.unload());  // unloading nothing is fine
}

TEST(DynamicLibraryTest, FailuresCarryTheLoadersMessage) {
    ScratchFolder tmp;
    DynamicLibrary lib;
    const fs::path missing = tmp.path / "missing.so";
    EXPECT_FALSE(lib.load(missing));
    EXPECT_NE(lib.error().find("missing.so"), std::string::npos) << lib.error();

    const fs::path text = tmp.path / "text.so";
    {
        std::FILE* f = std::fopen(text.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not elf", f);
        std::fclose(f);
    }
    EXPECT_FALSE(lib.load(text));
    EXPECT_FALSE(lib.error().empty());
    EXPECT_FALSE(lib.isLoaded());

    std::string error;
    EXPECT_EQ(platform::loadLibrary("", &error), nullptr);
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_EQ(platform::findSymbol(nullptr, "getpid", &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(platform::freeLibrary(nullptr, &error));
}

TEST(DynamicLibraryTest, BareNamesAreSearchedOnlyInTheProgramsFolders) {
    const fs::path libc = cLibrary();
    ASSERT_FALSE(libc.empty());

    // A system library by its bare name is not looked up on the system's path.
    DynamicLibrary lib;
    EXPECT_FALSE(lib.load(libc.filename()));
    EXPECT_NE(lib.error().find("program's folders"), std::string::npos) << lib.error();

    // Nor in the current directory; a path with a folder is taken as given.
    ScratchFolder tmp;
    fs::create_symlink(libc, tmp.path / "libvexil-cwd-test.so");
    const fs::path before = fs::current_path();
    fs::current_path(tmp.path);
    EXPECT_FALSE(lib.load("libvexil-cwd-test.so"));
    EXPECT_TRUE(lib.load("./libvexil-cwd-test.so")) << lib.error();
    fs::current_path(before);
    lib.unload();

    // The "lib" folder beside the executable is searched.
    const fs::path exeFolder = platform::executableFolder();
    ASSERT_FALSE(exeFolder.empty());
    EXPECT_TRUE(fs::exists(exeFolder / "vexil_platform_system_tests"));
    const fs::path libFolder = exeFolder / "lib";
    const bool madeFolder = fs::create_directories(libFolder);
    const fs::path link = libFolder / "libvexil-dynlib-test.so";
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(libc, link);
    EXPECT_EQ(platform::resolveLibraryPath("libvexil-dynlib-test.so"), link);
    EXPECT_TRUE(lib.load("libvexil-dynlib-test.so")) << lib.error();
    EXPECT_EQ(lib.path(), link);
    lib.unload();
    fs::remove(link, ec);
    if (madeFolder)
        fs::remove(libFolder, ec);
}

TEST(DynamicLibraryTest, ModulePathOfAddresses) {
    EXPECT_EQ(platform::modulePathOf(reinterpret_cast<const void*>(&::getpid))
                  .filename()
                  .string()
                  .rfind("libc", 0),
              0u);
    int onTheStack = 0;
    EXPECT_TRUE(platform::modulePathOf(&onTheStack).empty());
    EXPECT_TRUE(platform::modulePathOf(nullptr).empty());
}

}  // namespace
