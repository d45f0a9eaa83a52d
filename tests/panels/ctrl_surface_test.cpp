// The control-surface host: the list of connected surfaces with their names, ports and
// attachment, the channel claims of their port filters, the warning for ports that went away,
// the registered surfaces' entries, and the state file the list is saved to and restored from.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panels/surfaces/ctrl_surface.h"
#include "panels/surfaces/registered_surfaces.h"
#include "platform/com/task_mem.h"
#include "resources/string_table.h"
#include "tests/panels/surface_test_kit.h"
#include "tests/support/kept_messages.h"
#include "tests/support/registry_folder.h"

namespace {

using surface_test::kNoClass;
using surface_test::kSurfaceA;
using surface_test::kSurfaceB;
using surface_test::ListPorts;
using surface_test::Log;

// Each test gets a host of its own over three input and two output names, with messages kept in a
// list and the state file below the test's registry folder. The surfaces record their calls in the
// shared Log(), whose fields also steer them: the result of Attach, the filter and the next state
// byte. Members are destroyed in reverse order, so host_ goes before the ports and messages it was
// given.
class CtrlSurfaceHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ports_.inputs = {u"In 1", u"In 2", u"In 3"};
        ports_.outputs = {u"Out 1", u"Out 2"};
        host_.SetStateFolders(registry_.path() / "user", registry_.path() / "program");
    }
    // The surfaces are let go while the classes, ports and messages still exist. An empty host
    // answers S_OK too, so tests may release earlier themselves.
    void TearDown() override { EXPECT_EQ(host_.ReleaseAll(), S_OK); }
    // A name that cannot be read marks the test as failed but does not stop it; the caller then
    // compares an empty string.
    CString Name(std::int32_t index) {
        CString name;
        EXPECT_TRUE(host_.GetSurfaceDisplayName(index, &name));
        return name;
    }
    std::vector<std::uint8_t> StateFileBytes() {
        std::ifstream in(host_.StateFilePath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    vexil_test::ScopedRegistryFolder registry_;
    surface_test::SurfaceClasses classes_;
    vexil_test::KeptMessages messages_;
    ListPorts ports_;
    CCtrlSurface host_{ports_, &messages_};
};

TEST_F(CtrlSurfaceHostTest, DisplayNamesCountEarlierSurfacesOfTheClassAndBracketAnUnattachedOne) {
    const std::int32_t a = host_.AddSurface(kSurfaceA, u"Fader Box");
    const std::int32_t b = host_.AddSurface(kNoClass, u"Gone Box");
    const std::int32_t a2 = host_.AddSurface(kSurfaceA, u"Fader Box");
    EXPECT_EQ(host_.ConnectSurface(a, 0, 0), S_OK);
    // The connect fails, but the record stays in the list: it keeps its index and its name, which
    // is then shown in brackets.
    EXPECT_TRUE(FAILED(host_.ConnectSurface(b, 0, 0))) << "no class behind it";
    EXPECT_EQ(host_.ConnectSurface(a2, 1, 1), S_OK);
    EXPECT_EQ(Name(a), CString(u"Fader Box"));
    EXPECT_EQ(Name(b), CString(u"(Gone Box)"));
    // The number is the instance plus one: one earlier surface of the class gives instance 1 and
    // "- 2". The first has instance 0 and no number, and the record of another class in between is
    // not counted.
    EXPECT_EQ(Name(a2), CString(u"Fader Box - 2"));
    std::int32_t instance = -1;
    // The null argument is allowed; just the instance number is asked for.
    EXPECT_EQ(host_.GetSurfaceInfo(a2, nullptr, &instance), S_OK);
    EXPECT_EQ(instance, 1);
    EXPECT_FALSE(host_.IsSurfaceAttached(b));
    EXPECT_EQ(host_.GetSurfaceAt(b), nullptr);
    // The toolbar reads an attached surface's status line through the host.
    ICtrlSurface* shown = host_.FindSurface(a);
    ASSERT_NE(shown, nullptr);
    char text[16] = {};
    EXPECT_EQ(shown->GetStatusText(text, sizeof text), S_OK);
    EXPECT_STREQ(text, "state 0");
    shown->Release();
    CString none;
    // Three records have the indices 0 to 2, so 3 is the first one outside.
    EXPECT_FALSE(host_.GetSurfaceDisplayName(3, &none));
    EXPECT_EQ(host_.ConnectSurface(3, 0, 0), E_INVALIDARG);
    EXPECT_EQ(host_.RemoveSurface(-1), E_INVALIDARG);
}

TEST_F(CtrlSurfaceHostTest, ConnectingTakesPortsModuloThePortsPresentAndClaimsTheFilteredChannels) {
    // The first four numbers are the ports asked for and the ports present; the last two are what
    // the host should keep, with -1 for none.
    struct Case {
        std::int32_t input, output, inputs, outputs;
        std::int32_t wantInput, wantOutput;
    };
    // In the first case 5 mod 3 = 2 and 7 mod 2 = 1. None stays -1 and is not wrapped round, and
    // with no ports present the result is -1 as well, since there is nothing to divide by.
    const Case cases[] = {
        {5, 7, 3, 2, 2, 1},    // beyond the ports: modulo their number
        {-1, 1, 3, 2, -1, 1},  // none stays none
        {2, 4, 0, 2, -1, 0},   // no inputs at all
        {0, 0, 3, 0, 0, -1},   // no outputs at all
    };
    Log().filterChannels = 0x0201;
    Log().filterFlag = 1;
    for (const Case& c : cases) {
        // Only the number of ports matters here, so they all carry the same name. No surface is
        // connected at this point, because each pass removes its own.
        ports_.inputs.assign(c.inputs, u"In");
        ports_.outputs.assign(c.outputs, u"Out");
        const std::int32_t index = host_.AddSurface(kSurfaceA, u"Box");
        EXPECT_EQ(host_.ConnectSurface(index, c.input, c.output), S_OK);
        std::int32_t input = 9, output = 9;
        EXPECT_EQ(host_.GetSurfacePorts(index, &input, &output), S_OK);
        EXPECT_EQ(input, c.wantInput) << c.input << " of " << c.inputs;
        EXPECT_EQ(output, c.wantOutput) << c.output << " of " << c.outputs;
        // Only a surface with an input port claims channels, on its own ports.
        const std::vector<ListPorts::Claim> want =
            c.wantInput == -1 ? std::vector<ListPorts::Claim>{}
                              : std::vector<ListPorts::Claim>{{c.wantInput, c.wantOutput, 0x0201, TRUE}};
        // The full list is compared, so a claim left over from an earlier pass would show up too.
        EXPECT_EQ(ports_.claims, want) << c.input << " of " << c.inputs;
        EXPECT_EQ(host_.RemoveSurface(index), S_OK);
        EXPECT_TRUE(ports_.claims.empty()) << "a surface that went claims nothing";
    }
}

TEST_F(CtrlSurfaceHostTest, ARefusedAttachLeavesTheRecordUnattachedAndRemovingMovesTheOthersDown) {
    const std::int32_t first = host_.AddSurface(kSurfaceA, u"One");
    const std::int32_t second = host_.AddSurface(kSurfaceB, u"Two");
    // The result applies to any surface that is attached from now on, so it has to be set back
    // before the second one is connected.
    Log().attachResult = E_FAIL;
    EXPECT_EQ(host_.ConnectSurface(first, 0, 0), E_FAIL);
    EXPECT_FALSE(host_.IsSurfaceAttached(first));
    EXPECT_EQ(Log().alive, 0) << "a surface whose Attach fails is released";
    Log().attachResult = S_OK;
    EXPECT_EQ(host_.ConnectSurface(second, 1, 1), S_OK);
    EXPECT_EQ(host_.AttachSurface(second), S_FALSE) << "attached already";
    EXPECT_EQ(host_.DetachSurface(first), S_FALSE) << "was not attached";
    // Removing closes the gap, so "Two" moves from index 1 to 0. An index kept from before, like
    // second, must not be used after this.
    EXPECT_EQ(host_.RemoveSurface(first), S_OK);
    ASSERT_EQ(host_.GetSurfaceCount(), 1);
    EXPECT_EQ(Name(0), CString(u"Two"));
    EXPECT_TRUE(host_.IsSurfaceAttached(0));
    ISurfacePlugIn* surface = nullptr;
    ASSERT_EQ(host_.GetSurface(0, &surface), S_OK);
    EXPECT_EQ(host_.FindSurfaceIndex(surface), 0);
    // It starts at -2 because -1 is a proper answer, no output, and could not be told from an
    // untouched value.
    std::int32_t output = -2;
    EXPECT_EQ(host_.GetSurfaceOutPort(surface, &output), S_OK);
    EXPECT_EQ(output, 1);
    // The reference from GetSurface must be given back before the check that no surface is alive
    // after ReleaseAll.
    surface->Release();
    Log().calls.clear();
    EXPECT_EQ(host_.ReleaseAll(), S_OK);
    // A single detach: the record removed earlier was never attached and adds nothing to the log.
    EXPECT_EQ(Log().calls, std::vector<std::string>{"detach"});
    EXPECT_EQ(Log().alive, 0);
    EXPECT_EQ(host_.GetSurfaceCount(), 0);
}

TEST_F(CtrlSurfaceHostTest, PortsThatWentAwayAreTakenFromTheirSurfacesWithAWarning) {
    Log().filterChannels = 0x0004;
    const std::int32_t kept = host_.AddSurface(kSurfaceA, u"Kept");
    const std::int32_t lost = host_.AddSurface(kSurfaceB, u"Lost");
    ASSERT_EQ(host_.ConnectSurface(kept, 0, -1), S_OK);
    // Input 2 is the last of three and output 1 the last of two, so with two of each left it is
    // the input that is missing.
    ASSERT_EQ(host_.ConnectSurface(lost, 2, 1), S_OK);
    EXPECT_EQ(host_.CheckSurfacePortsInUse(2, 2), 0);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_NE(messages_.texts[0].find(u"\"Lost\""), std::u16string::npos) << "names the surface";
    std::int32_t input = 0, output = 0;
    host_.GetSurfacePorts(lost, &input, &output);
    // Both ports are taken away, although output 1 would still exist: losing one of them costs the
    // surface the pair.
    EXPECT_EQ(input, -1);
    EXPECT_EQ(output, -1);
    EXPECT_TRUE(host_.IsSurfaceAttached(lost)) << "it stays attached";
    // The claim of the surface that lost its ports is gone, and the other one's is unchanged, with
    // -1 for the output it never had.
    EXPECT_EQ(ports_.claims, (std::vector<ListPorts::Claim>{{0, -1, 0x0004, FALSE}}));
}

// Saving writes the count and one block per surface (class, instance number, ports, 16 reserved
// bytes, the end offset, the surface's own state); loading appends the saved surfaces, a block
// whose surface is no longer registered is told and skipped by its end offset.
TEST_F(CtrlSurfaceHostTest, SavedSurfacesComeBackInOrderWithTheirPortsAndState) {
    // The entries are not needed to connect, but loading looks them up: an unregistered class is
    // skipped, and the name comes from there.
    surface_test::RegisterSurfaceEntry(kSurfaceA, u"Registered A");
    surface_test::RegisterSurfaceEntry(kSurfaceB, u"Registered B");
    // Each surface takes the state byte set just before it is connected, so 7, 8 and 9 tell the
    // three blocks apart later.
    Log().nextState = 7;
    ASSERT_EQ(host_.ConnectSurface(host_.AddSurface(kSurfaceA, u"A"), 1, 0), S_OK);
    Log().nextState = 8;
    ASSERT_EQ(host_.ConnectSurface(host_.AddSurface(kSurfaceB, u"B"), -1, 1), S_OK);
    Log().nextState = 9;
    ASSERT_EQ(host_.ConnectSurface(host_.AddSurface(kSurfaceA, u"A"), 2, 1), S_OK);
    ASSERT_EQ(host_.PersistAll(TRUE), S_OK);

    const std::vector<std::uint8_t> bytes = StateFileBytes();
    // 4 + three blocks of 52 bytes and one state byte each.
    ASSERT_EQ(bytes.size(), 4u + 3u * 53u);
    const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 4 + 53);
    // The fields add up to 16 + 4 + 4 + 4 + 16 + 8 = 52 bytes. The end offset counts from the
    // start of the file, not of the block: 4 + 52 + 1 = 57.
    const std::vector<std::uint8_t> want = {
        3, 0, 0, 0,                                                              // three blocks
        0x01, 0x00, 0x1E, 0x5A, 0x11, 0x11, 0x22, 0x42,                          // class A
        0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01,                          //
        0, 0, 0, 0,                                                              // instance 0
        1, 0, 0, 0,                                                              // input 1
        0, 0, 0, 0,                                                              // output 0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // reserved
        57, 0, 0, 0, 0, 0, 0, 0,                                                 // ends at 57
        7};                                                                      // its state
    EXPECT_EQ(head, want);
    // The second block starts at 57, where the first one ends, and its input lies 20 bytes in.
    EXPECT_EQ(bytes[57 + 20], 0xFF) << "no input is -1";
    EXPECT_EQ(bytes[110 + 16], 1) << "the second A is instance 1";
    // The third block starts at 57 + 53 = 110, and its end offset lies 44 bytes in: 110 + 53 =
    // 163, which is also 4 + 3 * 53 and still fits in one byte.
    EXPECT_EQ(bytes[110 + 44], 163) << "the last block ends at the file's end";

    // The first block's class has gone from the registry since.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::u16string(kCtrlSurfacesKey) + u"\\" +
                                                 platform::com::formatGuidW(kSurfaceA)).c_str()),
              ERROR_SUCCESS);
    ListPorts ports;
    ports.inputs = {u"In 1", u"In 2", u"In 3"};
    ports.outputs = {u"Out 1", u"Out 2"};
    // A second host with the same folders reads the file the first one wrote. It is declared after
    // its ports, so it is destroyed before them.
    CCtrlSurface loaded(ports, &messages_);
    loaded.SetStateFolders(registry_.path() / "user", registry_.path() / "program");
    Log().loadedStates.clear();
    ASSERT_EQ(loaded.PersistAll(FALSE), S_OK);
    // Both blocks of class A are passed over by their end offsets, from 4 to 57 and from 110 to
    // 163, so the middle block is still found at its proper place.
    ASSERT_EQ(loaded.GetSurfaceCount(), 1);
    CString name;
    loaded.GetSurfaceDisplayName(0, &name);
    EXPECT_EQ(name, CString(u"Registered B")) << "the registry's description";
    std::int32_t input = 0, output = 0;
    loaded.GetSurfacePorts(0, &input, &output);
    EXPECT_EQ(input, -1);
    EXPECT_EQ(output, 1);
    EXPECT_EQ(Log().loadedStates, std::vector<std::uint8_t>{8});
    const std::u16string* notInstalled = resources::strings().find(CCtrlSurface::kIdsSurfaceNotInstalled);
    ASSERT_NE(notInstalled, nullptr);
    // One message per skipped block: the same class was saved twice and is told twice.
    EXPECT_EQ(messages_.texts, (std::vector<std::u16string>{*notInstalled, *notInstalled}));

    // With A registered again, a second load appends all three after what is there.
    surface_test::RegisterSurfaceEntry(kSurfaceA, u"Registered A");
    Log().loadedStates.clear();
    ASSERT_EQ(loaded.PersistAll(FALSE), S_OK);
    // The one already there and the three from the file make four, in the order B, A, B, A. The
    // last is thus the second A, and its number is counted in this list.
    ASSERT_EQ(loaded.GetSurfaceCount(), 4);
    loaded.GetSurfaceDisplayName(3, &name);
    EXPECT_EQ(name, CString(u"Registered A - 2"));
    EXPECT_EQ(Log().loadedStates, (std::vector<std::uint8_t>{7, 8, 9}));
    // TearDown releases just the fixture's host, so this one has to let go of its surfaces here.
    EXPECT_EQ(loaded.ReleaseAll(), S_OK);
}

TEST_F(CtrlSurfaceHostTest, WithoutAStateFileInEitherFolderNothingLoads) {
    // A missing file is no error and gives no message, so a first start stays quiet.
    EXPECT_EQ(host_.PersistAll(FALSE), S_FALSE);
    EXPECT_EQ(host_.GetSurfaceCount(), 0);
    EXPECT_TRUE(messages_.texts.empty());
    // A cut file keeps what loaded before the cut: a surface whose block header is whole is
    // added, even when its own state is cut short.
    surface_test::RegisterSurfaceEntry(kSurfaceA, u"A");
    ASSERT_EQ(host_.ConnectSurface(host_.AddSurface(kSurfaceA, u"A"), 0, 0), S_OK);
    ASSERT_EQ(host_.ConnectSurface(host_.AddSurface(kSurfaceA, u"A"), 0, 0), S_OK);
    ASSERT_EQ(host_.PersistAll(TRUE), S_OK);
    std::vector<std::uint8_t> bytes = StateFileBytes();
    ASSERT_EQ(bytes.size(), 110u);
    const struct {
        std::size_t cut;
        std::int32_t surfaces;
    } cuts[] = {{2, 0}, {30, 0}, {55, 0}, {56, 1}, {80, 1}, {108, 1}, {109, 2}};
    for (const auto [cut, surfaces] : cuts) {
        {
            // The inner braces close the stream, which writes its bytes out, before the host opens
            // the same file.
            std::ofstream out(host_.StateFilePath(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(cut));
        }
        ListPorts ports;
        ports.inputs = {u"In"};
        ports.outputs = {u"Out"};
        CCtrlSurface loaded(ports, &messages_);
        loaded.SetStateFolders(registry_.path() / "user", registry_.path() / "program");
        // A cut file still answers S_OK, even at 2 bytes, where the count itself is incomplete.
        // Just the number of surfaces tells how much was read.
        EXPECT_EQ(loaded.PersistAll(FALSE), S_OK) << cut;
        EXPECT_EQ(loaded.GetSurfaceCount(), surfaces) << cut;
        EXPECT_EQ(loaded.ReleaseAll(), S_OK);
    }
}

TEST(RegisteredSurfacesTest, EntriesAreReadOnlyAsPlainStringsUnderTheirClassNames) {
    vexil_test::ScopedRegistryFolder registry;
    EXPECT_EQ(CountRegisteredSurfaces(), 0);
    CLSID clsid{};
    // With no key at all the answer is S_FALSE, whereas an index past the last entry of an
    // existing key gives E_FAIL, as the end of the test shows.
    EXPECT_EQ(EnumRegisteredSurface(0, &clsid, nullptr, nullptr), S_FALSE) << "no key";
    EXPECT_EQ(EnumRegisteredSurface(0, nullptr, nullptr, nullptr), E_POINTER);
    surface_test::RegisterSurfaceEntry(kSurfaceA, u"Good");
    surface_test::RegisterSurfaceEntry(kSurfaceB, std::u16string(130, u'x'));  // 262 bytes with its end
    HKEY bad = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::u16string(kCtrlSurfacesKey) + u"\\not a class").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(bad);
    // Counting takes every subkey as it is, so the number is an upper bound for the entries that
    // can be read: three here, of which one is good.
    ASSERT_EQ(CountRegisteredSurfaces(), 3);
    int good = 0, failed = 0;
    for (std::int32_t j = 0; j < 3; ++j) {
        // Both start as null, and a failed read leaves the description null. They can therefore be
        // freed below in either case.
        WCHAR* description = nullptr;
        WCHAR* help = nullptr;
        const HRESULT hr = EnumRegisteredSurface(j, &clsid, &description, &help);
        if (hr == S_OK) {
            ++good;
            EXPECT_EQ(clsid, kSurfaceA);
        } else {
            ++failed;
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(description, nullptr);
        }
        CoTaskMemFree(description);
        CoTaskMemFree(help);
    }
    // The good entry has no help path: asked for, it fails; not asked for, the entry reads.
    EXPECT_EQ(good, 0);
    EXPECT_EQ(failed, 3);
    // The help path is not asked for this time. All indices are tried and the entry is known by
    // its text, since its place among the three is not relied on.
    for (std::int32_t j = 0; j < 3; ++j) {
        WCHAR* description = nullptr;
        if (EnumRegisteredSurface(j, &clsid, &description, nullptr) == S_OK) {
            ++good;
            EXPECT_EQ(std::u16string(description), u"Good");
        }
        // The string belongs to the caller and is freed once it has been compared.
        CoTaskMemFree(description);
    }
    EXPECT_EQ(good, 1) << "the long description and the bad name are refused";
    EXPECT_EQ(EnumRegisteredSurface(3, &clsid, nullptr, nullptr), E_FAIL);
}

}  // namespace
