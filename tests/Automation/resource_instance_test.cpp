// Where the automation library takes its strings from: the resource library
// in the program's own folders, never one found elsewhere.
#include "Automation/resource_instance.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/platform/com/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kResourceLibrary = VEXIL_TEST_RESOURCE_LIBRARY;

// A copy of the stand-in resource library, removed again afterwards.
class PlacedCopy {
public:
    PlacedCopy(const fs::path& folder, const std::string& name) : m_path(folder / name) {
        fs::copy_file(kResourceLibrary, m_path, fs::copy_options::overwrite_existing);
    }
    ~PlacedCopy() {
        std::error_code ec;
        fs::remove(m_path, ec);
    }

private:
    fs::path m_path;
};

class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) : m_saved(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

const std::string kName = "vexil-test-resources-" + std::to_string(::getpid()) + ".DLL";

TEST(ResourceInstance, ALibraryOutsideTheProgramsFoldersIsNotTaken) {
    vexil_test::TempFolder elsewhere;
    PlacedCopy planted(elsewhere.path(), kName);
    CurrentFolder cd(elsewhere.path());
    const CResourceInstance resources{fs::path(kName)};
    EXPECT_FALSE(resources.IsResourceLibrary());
    // Without it there are no strings (the library has none of its own).
    WCHAR buffer[16] = {u'?'};
    EXPECT_EQ(resources.LoadString(27662, buffer, 16), 0);
    EXPECT_EQ(buffer[0], 0);
    // Nor is one the loader's search path would find.
    EXPECT_FALSE(CResourceInstance{fs::path("libm.so.6")}.IsResourceLibrary());
}

TEST(ResourceInstance, TheResourceLibraryInTheProgramsFolderServesStrings) {
    PlacedCopy placed(platform::executableFolder(), kName);
    const CResourceInstance resources{fs::path(kName)};
    ASSERT_TRUE(resources.IsResourceLibrary());

    WCHAR buffer[16];
    EXPECT_EQ(resources.LoadString(27662, buffer, 16), 5);
    EXPECT_EQ(std::u16string(buffer), u"Track");
    EXPECT_EQ(resources.LoadString(27662, buffer, 3), 2);
    EXPECT_EQ(std::u16string(buffer), u"Tr");
    EXPECT_EQ(resources.LoadString(4242, buffer, 16), 0);
    EXPECT_EQ(buffer[0], 0);
    // A library that overstates its count or leaves the text unterminated
    // still gives a terminated string inside the buffer.
    WCHAR guarded[6] = {};
    EXPECT_EQ(resources.LoadString(1, guarded, 5), 4);
    EXPECT_EQ(std::u16string(guarded), u"xxxx");
    EXPECT_EQ(guarded[5], 0);
    EXPECT_EQ(resources.LoadString(27662, nullptr, 16), 0);
}

}  // namespace
