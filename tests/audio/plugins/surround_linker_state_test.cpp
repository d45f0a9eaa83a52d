// The surround linker's saved state: its exact bytes, a load into a fresh wrapper (channels,
// copies, instance states kept back until applied), the checks made before a state is used,
// damaged counts, and plug-in states loaded into chosen instances.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/graph/surround_config.h"
#include "audio/plugins/instance/preset_mgr.h"
#include "audio/plugins/linker/linker_filter.h"
#include "platform/com/stream.h"
#include "platform/system/registry.h"
#include "tests/audio/plugins/linker_test_plugin.h"
#include "tests/support/config_folder_fixture.h"

namespace surround_linker_state_test {

using platform::com::ComPtr;
using platform::com::uuidof;
using vexil_test::gLinkerTestLog;
using Bytes = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;

using vexil_test::Face;

using HostCallback = vexil_test::LinkerHostLog;

// Little-endian writer for the expected bytes.
struct Image {
    Bytes bytes;
    Image& U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Image& U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        return U32(static_cast<std::uint32_t>(v >> 32));
    }
    Image& F32(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Image& Guid(const GUID& g) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&g);
        bytes.insert(bytes.end(), p, p + 16);
        return *this;
    }
    // The length field counts its own 8 bytes and the 4-byte tag as well as the body, so a channel
    // entry with two 32-bit words is written with length 20. The offsets in the damaged-count test
    // rely on this.
    Image& Chunk(std::uint32_t tag, const Image& body) {
        U64(body.bytes.size() + 12).U32(tag);
        bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
        return *this;
    }
};

// The result is a movable block that belongs to the caller, who either frees it or hands it to a
// stream created with TRUE. An empty image skips the copy, since an empty vector may have no data
// pointer to copy from.
HGLOBAL BlockOf(const Bytes& bytes) {
    HGLOBAL block = GlobalAlloc(GHND, bytes.size());
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

// A wrapper on its own bus with a host callback.
struct Wrapper {
    explicit Wrapper(std::int32_t format) {
        EXPECT_EQ(CreateFilterInstance(made.GetAddressOf()), S_OK);
        linker = Face<IPluginLinker>(made.Get());
        props = Face<ILinkerProperties>(made.Get());
        params = Face<IMediaParams>(made.Get());
        persist = Face<IPersistStream>(made.Get());
        bus.SetFormat(format);
        linker->SetSurroundConfig(&bus);
        linker->SetCallback(&host);
    }
    // The callback is detached while the host log is still alive, because the members are
    // destroyed only after this body has run.
    ~Wrapper() { linker->SetCallback(nullptr); }
    Bytes Save() {
        ComPtr<IStream> stream;
        // A null handle makes the stream allocate its own growing block, and TRUE frees that block
        // with the stream, so the bytes have to be copied out before this method returns.
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()), S_OK);
        EXPECT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
        return Read(stream.Get());
    }
    HRESULT Load(const Bytes& bytes) {
        HGLOBAL block = BlockOf(bytes);
        ComPtr<IStream> stream;
        // The stream takes over the block, so it is freed when the stream goes at the end of this
        // call and must not be freed here.
        CreateStreamOnHGlobal(block, TRUE, stream.GetAddressOf());
        return persist->Load(stream.Get());
    }
    static Bytes Read(IStream* stream) {
        ULARGE_INTEGER size{};
        LARGE_INTEGER zero{};
        // Saving leaves the position behind the last byte. Seeking to the end gives the size, and
        // the second seek rewinds so that the read covers the whole stream.
        stream->Seek(zero, STREAM_SEEK_END, &size);
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        Bytes bytes(size.QuadPart);
        ULONG read = 0;
        EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
        return bytes;
    }
    float Value(std::uint32_t instance, std::uint32_t param) {
        IUnknown* filter = nullptr;
        linker->GetInstanceFilter(instance, &filter);
        // The pointer goes back through IBaseFilter because a class with several interfaces can
        // hold more than one IUnknown part, and the cast has to follow the one branch the pointer
        // belongs to.
        return static_cast<vexil_test::LinkerTestPlugIn*>(static_cast<IBaseFilter*>(filter))->Value(param);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Channels() {
        return static_cast<CFilter*>(linker.Get())->ChannelConfig();
    }

    // The bus and the host log are declared ahead of the interface pointers, so they are destroyed
    // after them. The linker was given the addresses of both, and this order keeps them valid
    // until the last pointer is released.
    CSurroundConfig bus;
    HostCallback host;
    ComPtr<IUnknown> made;
    ComPtr<IPluginLinker> linker;
    ComPtr<ILinkerProperties> props;
    ComPtr<IMediaParams> params;
    ComPtr<IPersistStream> persist;
};

class SurroundLinkerStateTest : public ::testing::Test {
protected:
    // Four instances on 5.1, back-left swapped onto the first instance, copies of parameter 0
    // for instance 1 and of parameter 1 for instance 3, instance 2 bypassed, and values set.
    void Populate(Wrapper& w) {
        ASSERT_EQ(w.linker->Init(vexil_test::CLSID_LinkerTestPlugIn, &w.bus), S_OK);
        std::uint32_t backLeft = 0;
        ASSERT_EQ(w.bus.GetSpeakerChannel(kSpeakerBackLeft, &backLeft), S_OK);
        ASSERT_EQ(w.props->AssignChannel(0, 0, backLeft), S_OK);
        // These two values are set while every instance is still linked, so all four receive 3 and
        // 2. Setting them after the unlinking would leave the unlinked instances without them.
        w.params->SetParam(0, 3.0f);
        w.params->SetParam(1, 2.0f);
        ASSERT_EQ(w.props->UnlinkParam(1, 0), S_OK);
        ASSERT_EQ(w.props->UnlinkParam(3, 1), S_OK);
        // The plug-in has parameters 0 and 1, so the copies made above are numbered 2 and 3 in the
        // order of the unlinking. Index 2 therefore reaches parameter 0 of instance 1, and index 3
        // reaches parameter 1 of instance 3.
        w.params->SetParam(2, 5.0f);
        w.params->SetParam(3, 7.0f);
        w.props->SetInstanceBypass(2, 1);
    }
    vexil_test::LinkerTestClass plugInClass;
};

TEST_F(SurroundLinkerStateTest, SavesFormatClassChannelsCopiesAndEveryInstanceAsNestedChunks) {
    Wrapper w(15);
    Populate(w);
    std::uint32_t mask = 0;
    w.bus.GetChannelMask(&mask);

    Image body;
    // In order: format, plug-in class, channel mask, the fixed-linking word (0 here) and the
    // number of channel entries that follow.
    body.U32(15).Guid(vexil_test::CLSID_LinkerTestPlugIn).U32(mask).U32(0).U32(4);
    // The swap shows in the first two rows: 0x10 has moved to the first instance and 0x1 has taken
    // its place in the second. Instances with a single channel carry 0 in the second word.
    const std::uint32_t channels[4][2] = {{0x10, 0x2}, {0x1, 0x20}, {0x4, 0}, {0x8, 0}};
    for (const auto& c : channels)
        body.Chunk(2u << 16, Image().U32(c[0]).U32(c[1]));
    // The number of copies comes first, then one chunk for each, holding the instance and then the
    // parameter it was made from. Their order is that of the unlinking, which also fixes their
    // parameter numbers after a load.
    body.U32(2).Chunk(3u << 16, Image().U32(1).U32(0)).Chunk(3u << 16, Image().U32(3).U32(1));
    const float values[4][2] = {{3, 2}, {5, 2}, {3, 2}, {3, 7}};
    // A 1 means the parameter is still linked. The two zeros are the copies made for instance 1,
    // parameter 0, and instance 3, parameter 1.
    const std::uint32_t flags[4][2] = {{1, 1}, {0, 1}, {1, 1}, {1, 0}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        Image record;
        // Each record holds the class, the bypass word and a flag count with its flags, then the
        // byte size of the plug-in's state and the state itself. With two flags and two floats it
        // takes 56 bytes including its header.
        record.Guid(vexil_test::CLSID_LinkerTestPlugIn).U32(i == 2 ? 1 : 0).U32(2);
        record.U32(flags[i][0]).U32(flags[i][1]).U32(8).F32(values[i][0]).F32(values[i][1]);
        body.Chunk(1u << 16, record);
    }
    const Bytes expected = Image().Chunk(0, body).bytes;
    EXPECT_EQ(w.Save(), expected);
    // The size reported must be exact and not just an upper bound: 392 bytes for this state.
    ULARGE_INTEGER size{};
    ASSERT_EQ(w.persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, expected.size());
}

TEST_F(SurroundLinkerStateTest, AFreshWrapperComesBackWithChannelsCopiesAndStatesAppliedOnlyWhenAsked) {
    Bytes saved;
    {
        Wrapper w(15);
        Populate(w);
        saved = w.Save();
    }
    Wrapper fresh(15);
    gLinkerTestLog.paramCalls.clear();
    ASSERT_EQ(fresh.Load(saved), S_OK);
    // The two copies are announced under their parameter numbers before the host hears that the
    // plug-in changed.
    EXPECT_EQ(fresh.host.journal, (std::vector<std::string>{"added 2", "added 3", "plug-in changed"}));
    std::uint32_t count = 0;
    fresh.linker->GetInstanceCount(&count);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(fresh.Channels(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {0x10, 0x2}, {0x1, 0x20}, {0x4, 0}, {0x8, 0}}));
    std::int32_t bypassed = 0;
    fresh.linker->GetInstanceBypass(2, &bypassed);
    EXPECT_EQ(bypassed, 1);
    EXPECT_TRUE(gLinkerTestLog.paramCalls.empty()) << "states wait for the host";
    EXPECT_EQ(fresh.Value(1, 0), 0.0f);

    // Saving before the host applies them keeps the waiting states.
    EXPECT_EQ(fresh.Save(), saved);
    ASSERT_EQ(fresh.linker->ApplyPendingStates(), S_OK);
    // The fresh wrapper's instances are the fifth to eighth plug-ins made.
    EXPECT_EQ(gLinkerTestLog.paramCalls, (Calls{"4<", "5<", "6<", "7<"}));
    EXPECT_EQ(fresh.Value(1, 0), 5.0f);
    EXPECT_EQ(fresh.Value(3, 1), 7.0f);
    gLinkerTestLog.paramCalls.clear();
    // The first call used the waiting states up, so a second one succeeds without touching any
    // plug-in.
    EXPECT_EQ(fresh.linker->ApplyPendingStates(), S_OK);
    EXPECT_TRUE(gLinkerTestLog.paramCalls.empty());

    // A load into an initialised wrapper applies the states at once.
    ASSERT_EQ(fresh.Load(saved), S_OK);
    EXPECT_EQ(gLinkerTestLog.paramCalls, (Calls{"4<", "5<", "6<", "7<"}));
}

TEST_F(SurroundLinkerStateTest, AFixedLinkingComesBackWithItsCopies) {
    Bytes saved;
    {
        Wrapper w(15);
        Populate(w);
        // Fixing comes after the unlinking in Populate, so the saved state has both the copies and
        // the fixed word set. A load has to recreate the copies even though the linking ends up
        // fixed.
        w.linker->FixLinking();
        saved = w.Save();
    }
    Wrapper fresh(15);
    ASSERT_EQ(fresh.Load(saved), S_OK);
    std::uint32_t copies = 0;
    fresh.props->GetUnlinkedParamCount(&copies);
    EXPECT_EQ(copies, 2u);
    std::int32_t fixed = 0;
    fresh.props->IsLinkingFixed(&fixed);
    EXPECT_EQ(fixed, 1);
}

TEST_F(SurroundLinkerStateTest, ChecksBeforeUseTellAnotherFormatAndAMissingPlugIn) {
    Bytes saved;
    {
        Wrapper w(15);
        Populate(w);
        saved = w.Save();
    }
    // One block serves all the queries below. They leave it with the caller, so it is freed once
    // at the end of the test.
    HGLOBAL block = BlockOf(saved);
    std::int32_t answer = -1;

    Wrapper same(15);
    // A missing place for the answer is an error, whereas a state that does not fit is reported as
    // S_OK with the answer 0. Callers need to look at both.
    EXPECT_EQ(same.linker->CanLoadState(block, nullptr), E_FAIL);
    EXPECT_EQ(same.linker->CanLoadState(block, &answer), S_OK);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(same.linker->IsPlugInMissing(block, &answer), S_OK);
    EXPECT_EQ(answer, 0);

    Wrapper other(14);
    EXPECT_EQ(other.linker->CanLoadState(block, &answer), S_OK);
    EXPECT_EQ(answer, 0);
    // S_FALSE marks a state that was read but not taken over, as opposed to a damaged one, which
    // gives a failure code. The empty journal shows that the host was told of no change.
    EXPECT_EQ(other.Load(saved), S_FALSE);
    EXPECT_TRUE(other.host.journal.empty());
    // A stream that continues after the refused state is read on from the right place.
    Bytes twice = saved;
    twice.insert(twice.end(), saved.begin(), saved.end());
    HGLOBAL both = BlockOf(twice);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(both, TRUE, stream.GetAddressOf()), S_OK);
    EXPECT_EQ(other.persist->Load(stream.Get()), S_FALSE);
    EXPECT_EQ(other.persist->Load(stream.Get()), S_FALSE);

    // The class is revoked last because the earlier checks expect it to be found.
    platform::com::RevokeClassFactory(vexil_test::CLSID_LinkerTestPlugIn);
    Wrapper unregistered(15);
    EXPECT_EQ(unregistered.linker->IsPlugInMissing(block, &answer), S_OK);
    EXPECT_EQ(answer, 1);
    GlobalFree(block);
}

TEST_F(SurroundLinkerStateTest, AWrapperThatNeverHeldAPlugInSavesAStateThatLoadsBackEmpty) {
    Bytes saved;
    {
        Wrapper empty(15);
        saved = empty.Save();
    }
    Wrapper fresh(15);
    EXPECT_TRUE(SUCCEEDED(fresh.Load(saved)));
    EXPECT_EQ(fresh.Save(), saved);
    EXPECT_TRUE(fresh.host.journal.empty());
}

TEST_F(SurroundLinkerStateTest, DamagedCountsAreRefusedWithoutReadingPastTheBytes) {
    Bytes saved;
    {
        Wrapper w(15);
        Populate(w);
        saved = w.Save();
    }
    // Each patch starts from a new copy of the good state, so a case differs from it in one 32-bit
    // word only.
    auto patched = [&](std::size_t offset, std::uint32_t value) {
        Bytes copy = saved;
        std::memcpy(copy.data() + offset, &value, 4);
        return copy;
    };
    // Offsets from the start: outer header 12, format 4, class 16, mask 4, fixed 4.
    const std::size_t channelCount = 12 + 4 + 16 + 4 + 4;
    // Each chunk of two words takes 20 bytes, header included. The channel count therefore lies at
    // 40, the copy count at 40 + 4 + 80 = 124, the first record at 168, its flag count at 200 and
    // its state size at 212.
    const std::size_t copyCount = channelCount + 4 + 4 * 20;
    const std::size_t firstRecord = copyCount + 4 + 2 * 20;
    const std::size_t flagCount = firstRecord + 12 + 16 + 4;
    const std::size_t stateSize = flagCount + 4 + 8;
    // The values are chosen to upset size arithmetic as well as to exceed the data. For example,
    // 0x40000000 flags of 4 bytes make 2^32 bytes, which is 0 in 32 bits and would pass a check
    // done in that width.
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    } cases[] = {
        {"channel entries", channelCount, 0xFFFFFFFFu},
        {"copies", copyCount, 0x10000000u},
        {"link flags", flagCount, 0x40000000u},
        {"state size", stateSize, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        Wrapper fresh(15);
        EXPECT_TRUE(FAILED(fresh.Load(patched(c.offset, c.value)))) << c.what;
    }
    // Every cut short of the whole is refused.
    for (std::size_t length = 0; length < saved.size(); ++length) {
        Wrapper fresh(15);
        EXPECT_TRUE(FAILED(fresh.Load(Bytes(saved.begin(), saved.begin() + length)))) << length;
    }
    // The same cuts with the chunk's own length made to agree, so that the body is read up to
    // the cut.
    for (std::size_t length = 12; length < saved.size(); ++length) {
        Bytes cut(saved.begin(), saved.begin() + length);
        const std::uint64_t chunk = length;
        std::memcpy(cut.data(), &chunk, 8);
        Wrapper fresh(15);
        EXPECT_TRUE(FAILED(fresh.Load(cut))) << length;
    }
}

TEST_F(SurroundLinkerStateTest, LinkFlagsOfParametersThePlugInNoLongerHasAreSkipped) {
    Wrapper fresh(15);
    std::uint32_t mask = 0;
    fresh.bus.GetChannelMask(&mask);
    Image body;
    // The mask is taken from the wrapper's own bus so that the format check passes. Both counts
    // are 0, so the four records follow directly.
    body.U32(15).Guid(vexil_test::CLSID_LinkerTestPlugIn).U32(mask).U32(0).U32(0).U32(0);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Three flags for a plug-in that now has two parameters; the third would unlink.
        body.Chunk(1u << 16,
                   Image().Guid(vexil_test::CLSID_LinkerTestPlugIn).U32(0).U32(3).U32(1).U32(1).U32(0).U32(0));
    }
    ASSERT_EQ(fresh.Load(Image().Chunk(0, body).bytes), S_OK);
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::int32_t state = -1;
        // State 0 stands for an instance with nothing unlinked. The surplus flag is 0, so counting
        // it would have changed this answer.
        fresh.props->GetInstanceLinkState(i, &state);
        EXPECT_EQ(state, 0) << i;
    }
    std::uint32_t count = 0;
    fresh.linker->GetInstanceCount(&count);
    EXPECT_EQ(count, 4u);
}

TEST_F(SurroundLinkerStateTest, ARecordWithoutPlugInStateLeavesNothingWaiting) {
    Bytes saved;
    {
        Wrapper w(15);
        Populate(w);
        // The switch is in a log shared by all the plug-ins, so it is on only during the save and
        // is turned off again before the load.
        gLinkerTestLog.emptyState = true;
        saved = w.Save();
        gLinkerTestLog.emptyState = false;
    }
    Wrapper fresh(15);
    ASSERT_EQ(fresh.Load(saved), S_OK);
    gLinkerTestLog.paramCalls.clear();
    EXPECT_EQ(fresh.linker->ApplyPendingStates(), S_OK);
    EXPECT_TRUE(gLinkerTestLog.paramCalls.empty());
}

TEST_F(SurroundLinkerStateTest, APresetGoesToTheUnlinkedInstanceAloneOrToEveryLinkedOne) {
    Wrapper w(15);
    ASSERT_EQ(w.linker->Init(vexil_test::CLSID_LinkerTestPlugIn, &w.bus), S_OK);
    ASSERT_EQ(w.props->UnlinkAllParams(1), S_OK);
    // Instance 2 loses only one link and still counts as linked below, unlike instance 1, which
    // has none left.
    ASSERT_EQ(w.props->UnlinkParam(2, 0), S_OK);
    // This is the plug-in's own state, two bare floats without any wrapper header or chunk.
    const Bytes preset = Image().F32(4).F32(6).bytes;
    HGLOBAL block = BlockOf(preset);
    EXPECT_EQ(w.linker->LoadInstanceState(nullptr, 0, 0), E_POINTER);

    // Index 1 is fully unlinked and is loaded alone. Index 2 takes the linked group with it and
    // leaves instance 1 out. The all flag overrides the index, and an index beyond the last
    // instance, such as 9, also reaches everyone.
    struct Case {
        std::uint32_t index;
        std::int32_t all;
        Calls loaded;
    } cases[] = {
        {1, 0, {"1<"}},
        {2, 0, {"0<", "2<", "3<"}},
        {0, 1, {"0<", "1<", "2<", "3<"}},
        {9, 0, {"0<", "1<", "2<", "3<"}},
    };
    for (const Case& c : cases) {
        gLinkerTestLog.paramCalls.clear();
        EXPECT_EQ(w.linker->LoadInstanceState(block, c.index, c.all), S_OK);
        EXPECT_EQ(gLinkerTestLog.paramCalls, c.loaded) << c.index << " " << c.all;
    }
    EXPECT_EQ(w.Value(1, 1), 6.0f);
    GlobalFree(block);  // still the caller's
}

TEST_F(SurroundLinkerStateTest, AProgramIsSelectedInEveryInstanceOrTheCallFails) {
    Wrapper w(14);
    EXPECT_EQ(w.linker->SelectInstanceProgram(0), E_FAIL);  // no instances yet
    ASSERT_EQ(w.linker->Init(vexil_test::CLSID_LinkerTestPlugIn, &w.bus), S_OK);
    gLinkerTestLog.paramCalls.clear();
    EXPECT_EQ(w.linker->SelectInstanceProgram(1), S_OK);
    // Format 14 gives three instances here. Each entry reads as plug-in number, colon, program.
    EXPECT_EQ(gLinkerTestLog.paramCalls, (Calls{"0:1", "1:1", "2:1"}));
    gLinkerTestLog.paramCalls.clear();
    // Program 2 does not exist in the plug-in, and the empty log shows that no instance was
    // switched before the call failed.
    EXPECT_EQ(w.linker->SelectInstanceProgram(2), E_FAIL);
    EXPECT_TRUE(gLinkerTestLog.paramCalls.empty());
}

// The preset list of a wrapper: the linked plug-in's factory and stored presets, then the
// wrapper's own stored states that fit its format; each kind is applied its own way.
TEST_F(SurroundLinkerStateTest, PresetsOfTheLinkedPlugInComeFirstThenTheWrappersOwnThatFit) {
    vexil_test::ScopedConfigFolder folder;
    // The reload follows the folder switch, so the registry contents come from the test's own
    // folder.
    platform::registry::reloadFromConfigFolder();
    Wrapper w(15);
    Populate(w);
    const auto channels = w.Channels();
    // This wrapper is filled after the first one, so plug-ins 0 to 3 in the log below belong to w.
    // It exists to supply a state in another format.
    Wrapper other(14);
    ASSERT_EQ(other.linker->Init(vexil_test::CLSID_LinkerTestPlugIn, &other.bus), S_OK);

    WCHAR clsid[40] = {};
    StringFromGUID2(vexil_test::CLSID_LinkerTestPlugIn, clsid, 40);
    const std::u16string plugInRoot = u"SOFTWARE\\Quorvane Music Software\\ActiveMovie\\Presets";
    // A preset is a binary value named after it, under a key made of the root and the class in
    // text form. The wrapper's own states use the same scheme one level deeper, which keeps the
    // two kinds apart.
    auto store = [&](const std::u16string& root, const WCHAR* name, const Bytes& bytes) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (root + u"\\" + clsid).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    };
    store(plugInRoot, u"Plain", Image().F32(4).F32(6).bytes);
    store(plugInRoot + u"\\SurroundLinker", u"Quad", other.Save());  // another format

    CPresetMgr* mgr = CPresetMgr::GetPresetMgr(nullptr, vexil_test::CLSID_LinkerTestPlugIn,
                                               nullptr, w.persist.Get(), w.made.Get());
    // The preset is saved while the swapped channel layout is in place, and the last step of the
    // test depends on that.
    ASSERT_TRUE(mgr->SavePreset(u"Five one", false));
    ASSERT_EQ(mgr->LoadPresetList(false), 1);
    std::vector<std::pair<std::u16string, std::int32_t>> listed;
    for (int i = 0; i < mgr->GetPresetCount(); ++i) {
        CString name;
        std::int32_t id = 0;
        mgr->GetPresetAt(i, &name, &id);
        listed.emplace_back(name.str(), id);
    }
    // Factory programs carry their program number as id and stored presets carry -1. The entry
    // "Quad" is absent because its format is 14.
    EXPECT_EQ(listed, (std::vector<std::pair<std::u16string, std::int32_t>>{
                          {u"A", 0}, {u"B", 1}, {u"Plain", -1}, {u"Five one", -1}}));

    gLinkerTestLog.paramCalls.clear();
    // The argument is a position in the list, not an id: 1 is "B", which is applied by selecting
    // program 1 in every instance.
    ASSERT_TRUE(mgr->ApplyPreset(1));
    EXPECT_EQ(gLinkerTestLog.paramCalls, (Calls{"0:1", "1:1", "2:1", "3:1"}));
    gLinkerTestLog.paramCalls.clear();
    ASSERT_TRUE(mgr->ApplyPreset(2));  // a state of one plug-in, into every linked instance
    EXPECT_EQ(gLinkerTestLog.paramCalls, (Calls{"0<", "1<", "2<", "3<"}));

    // The wrapper's own preset is a whole wrapper state: its channel layout comes back.
    ASSERT_EQ(w.props->AssignChannel(0, 0, 0), S_OK);
    // Without this check the last comparison could pass even if the preset restored nothing.
    ASSERT_NE(w.Channels(), channels);
    ASSERT_TRUE(mgr->ApplyPreset(3));
    EXPECT_EQ(w.Channels(), channels);
    CPresetMgr::ReleasePresetMgr(mgr, nullptr);
}

}  // namespace surround_linker_state_test
