// Device names grouped into driver profiles, and the enabled-device tables
// built from the device maps, on simulated devices.
#include "audio/engine/device_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/engine/device_names.h"
#include "platform/system/format.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/fake_wave_core.h"

namespace {

using vexil_test::FakeWaveCore;

// Each name becomes an entry that holds a value. The functions under test drop a name by emptying
// its entry, so positions stay comparable with the expected flags.
CCharPtrArray NameList(std::vector<std::u16string> names) {
    return CCharPtrArray(names.begin(), names.end());
}

// Two names merge when the tokens they share score high enough. The pairs that merge here score 3
// and 4, while a score of 1 leaves both names in place. The later name of a pair is the one
// dropped.
TEST(DeviceNames, ChannelPairsMergeAndRepeatsGo) {
    struct Case {
        bool merge;  // channel pairs, else repeats
        std::vector<std::u16string> names;
        // One flag for each name in order: true where the entry must still hold its value
        // afterwards.
        std::vector<bool> kept;
    } cases[] = {
        // Out = Out (1), 3/4 continues 1/2 (1), Delta-66 ends in a digit (2): 4.
        {true, {u"Out 1/2 Delta-66", u"Out 3/4 Delta-66"}, {true, false}},
        {true, {u"Speakers", u"Line Out"}, {true, true}},
        // 'Line' (1), 5 two on from 3 (1), 'Card' (1); 'Mic 9 Card' only 1.
        {true, {u"Line 3 Card", u"Line 5 Card", u"Mic 9 Card"}, {true, false, true}},
        // One word alone scores 1: not enough.
        {true, {u"Card", u"Card"}, {true, true}},
        {false, {u"Card A", u"Card A", u"Card B", u"Card A"}, {true, false, true, true}},
        // Compared with the list as it stood: the third repeats the second.
        {false, {u"X", u"X", u"X"}, {true, false, false}},
    };
    for (const Case& c : cases) {
        CCharPtrArray list = NameList(c.names);
        // Both functions edit the list in place and keep its length, which is why the list is
        // built anew for each case.
        EXPECT_EQ(c.merge ? MergeChannelPairNames(list) : RemoveRepeatedNames(list), S_OK);
        for (size_t n = 0; n < list.size(); ++n) {
            EXPECT_EQ(list[n].has_value(), c.kept[n]) << platform::text::toUtf8(c.names[0]) << n;
        }
    }
}

// The shared part keeps only some of the tokens both names have. The leading 1 of '1 Line In' and
// the pair 1/2 are left out, yet the 2 that follows 'Card' stays.
TEST(DeviceNames, CommonNamesAndBusStreams) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        const char16_t* common;
    } cases[] = {
        {u"1 Line In", u"1 Line Out", u"Line"},
        {u"In 1/2 Delta-66", u"Out 1/2 Delta-66", u"Delta-66"},
        {u"Card 2 Out", u"Card 2 In", u"Card 2"},
        // Matched better from the end: shared tokens are written last first.
        {u"Front Mic Card X", u"Card X", u"X Card"},
        {u"Speakers", u"Microphone", u""},
    };
    for (const Case& c : cases) {
        // The old content makes the last case meaningful: names with nothing in common must yield
        // an empty string, not leave the caller's text standing.
        std::u16string out = u"junk";
        EXPECT_EQ(CommonDeviceName(c.a, c.b, out), S_OK);
        EXPECT_EQ(out, c.common) << platform::text::toUtf8(c.a);
    }

    // INSTREAM and OUTSTREAM both shrink to STREAM, so the two directions of one bus become
    // comparable. This happens only in names with the MLAN_BUS marker, which is found in either
    // letter case and keeps its own spelling.
    std::u16string in = u"MLAN_BUS 1 INSTREAM 2";
    std::u16string out = u"mlan_bus 1 OUTSTREAM 2";
    std::u16string other = u"MLAN 1 INSTREAM 2";
    NormalizeDeviceName(in);
    NormalizeDeviceName(out);
    NormalizeDeviceName(other);
    EXPECT_EQ(in, u"MLAN_BUS 1 STREAM 2");
    EXPECT_EQ(out, u"mlan_bus 1 STREAM 2");
    EXPECT_EQ(other, u"MLAN 1 INSTREAM 2");
}

// Spaces, colons, commas and parentheses end a token and leave none of their own. A hyphen stays
// inside its word, and a slash joins two numbers into one token.
TEST(DeviceNames, TokensOfANameAndTheirLimit) {
    std::vector<NameToken> tokens;
    ASSERT_EQ(TokenizeDeviceName(u"  Out 3/4:: Delta-66 7, (R)", tokens), S_OK);
    // The count is asserted rather than expected because the lines below index the vector up to 4.
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].text, u"Out");
    EXPECT_EQ(tokens[1].kind, kNameTokenKindNumber);
    EXPECT_EQ(tokens[1].number, 3);
    EXPECT_EQ(tokens[1].secondNumber, 4);
    EXPECT_EQ(tokens[2].text, u"Delta-66");
    EXPECT_EQ(tokens[2].weight, 2);
    // A separator without digits after it reads as 0.
    EXPECT_EQ(tokens[3].number, 7);
    EXPECT_EQ(tokens[3].secondNumber, 0);
    EXPECT_EQ(tokens[4].text, u"R");

    std::u16string many;
    // Sixty-three one-letter words are the most a name may hold. Adding 'b' makes the sixty-fourth
    // token, and the call fails instead of cutting the name short.
    for (int n = 0; n < 63; ++n) {
        many += u"a ";
    }
    EXPECT_EQ(TokenizeDeviceName(many, tokens), S_OK);
    EXPECT_EQ(tokens.size(), 63u);
    // Discards a code left by earlier calls, so the one taken after the failing call must come
    // from it.
    TakeLastAudioError();
    EXPECT_EQ(TokenizeDeviceName(many + u"b", tokens), E_OUTOFMEMORY);
    EXPECT_EQ(TakeLastAudioError(), E_OUTOFMEMORY);
    // One name beyond the limit fails the whole merge, even though the other name is fine.
    CCharPtrArray list = NameList({u"x", many + u"b"});
    EXPECT_EQ(MergeChannelPairNames(list), E_OUTOFMEMORY);
}

class DeviceTablesTest : public vexil_test::AudIniTest {
protected:
    // Besides collecting the names in table order, this checks for each caller that a profile's
    // section name equals its display name.
    static std::vector<std::u16string> ProfileNames(const CDeviceTables& t) {
        std::vector<std::u16string> names;
        for (const auto& p : t.profiles) {
            names.push_back(p->displayName);
            EXPECT_EQ(p->sectionName, p->displayName);
        }
        return names;
    }
    // The table has a fixed size, so only the first count entries mean anything. Each pair holds a
    // device index, counted from 0, and a profile number, counted from 1.
    static std::vector<std::pair<std::int32_t, std::int32_t>> Enabled(
        const std::array<EnabledDevice, kMaxDeviceEntries>& table, std::int32_t count) {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (std::int32_t n = 0; n < count; ++n) {
            out.emplace_back(table[static_cast<size_t>(n)].device,
                             table[static_cast<size_t>(n)].profile);
        }
        return out;
    }
    // The current wave core is shared beyond this fixture. The previous one is kept and put back
    // in TearDown, because the fake core dies with the fixture and must not stay installed.
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
    }
    void TearDown() override { SetCurrentWaveCore(previous_); }
    FakeWaveCore core;

private:
    CWaveCore* previous_ = nullptr;
};

TEST_F(DeviceTablesTest, WaveModelGroupsChannelPairsAndMapsEnableDevices) {
    // The two Delta-66 outputs merge as a channel pair, and the input shares 'Delta-66' with them,
    // which gives one profile with 1 in and 2 out. 'Speakers' matches nothing and stands alone.
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Out 1/2 Delta-66"),
                    FakeWaveCore::Caps(kCoreKindWave, u"Out 3/4 Delta-66"),
                    FakeWaveCore::Caps(kCoreKindWave, u"Speakers")};
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"In 1/2 Delta-66")};
    // Each map switches off a different output, but only one of them applies to this
    // configuration: output 1 is the sole device missing from the enabled table below.
    Write("[DriverMap.NT]\nUseWaveOut2=0\n[DriverMap.WDM]\nUseWaveOut1=0\n");
    CConfig config;
    ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
    const CDeviceTables& t = config.Tables();
    EXPECT_EQ(ProfileNames(t),
              (std::vector<std::u16string>{u"Delta-66 (1 in, 2 out)", u"Speakers (0 in, 1 out)"}));
    EXPECT_EQ(t.outputDeviceCount, 3);
    EXPECT_EQ(t.inputDeviceCount, 1);
    using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
    EXPECT_EQ(Enabled(t.enabledOutputs, t.enabledOutputCount), (Pairs{{0, 1}, {2, 2}}));
    EXPECT_EQ(Enabled(t.enabledInputs, t.enabledInputCount), (Pairs{{0, 1}}));
    EXPECT_EQ(t.distinctOutputDrivers, 2);
    EXPECT_EQ(t.distinctInputDrivers, 1);
    // The result is not a device index: the output of profile 2 is device 2, which sits at
    // position 1 among the enabled outputs. A profile without an enabled device gives -1.
    EXPECT_EQ(t.FindFirstOutputOfProfile(2), 1);
    EXPECT_EQ(t.FindFirstInputOfProfile(2), -1);

    // All on: two outputs of the first driver form one run.
    Write("");
    // Building again replaces the earlier tables of the same configuration. With no map in the
    // file the outputs become {0, 1}, {1, 1} and {2, 2}.
    ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
    EXPECT_EQ(config.Tables().enabledOutputCount, 3);
    EXPECT_EQ(config.Tables().distinctOutputDrivers, 2);
    // A value none of the queries should return, so a call that succeeds without writing its
    // result is noticed.
    std::int32_t v = -9;
    EXPECT_EQ(config.GetOutputDriverOrdinal(1, &v), S_OK);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(config.GetOutputDriverAt(0, &v), S_OK);
    EXPECT_EQ(v, 0);
    // Only two drivers exist, yet an index past them succeeds and still names an existing driver.
    EXPECT_EQ(config.GetOutputDriverAt(7, &v), S_OK);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(config.GetEnabledOutputDevice(4, &v), S_OK);  // modulo 3
    EXPECT_EQ(v, 1);
    // Drivers are counted from 0 here, one below the profile numbers: enabled output 2 belongs to
    // profile 2 and answers 1.
    EXPECT_EQ(config.GetEnabledOutputDriver(2, &v), S_OK);
    EXPECT_EQ(v, 1);
    // A negative index needs its own handling, since -1 % 3 is -1 in C++. It is answered with the
    // first device.
    EXPECT_EQ(config.GetEnabledOutputDevice(-1, &v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(config.GetInputDriverAt(0, &v), S_OK);
    EXPECT_EQ(v, 0);
    std::int32_t count = 0;
    EXPECT_EQ(config.GetOutputDriverCount(&count), S_OK);
    EXPECT_EQ(count, 2);
}

// Profiles take the last of the three names given to a device. Square brackets become parentheses,
// because the display name also serves as an INI section name, where a bracket would clash with
// those of the header.
TEST_F(DeviceTablesTest, KernelStreamingNamesProfilesByDriverAndBrackets) {
    core.outputs = {
        FakeWaveCore::Caps(kCoreKindKernelStreaming, u"Out A1", u"Card A", u"Card A Wave"),
        FakeWaveCore::Caps(kCoreKindKernelStreaming, u"Out A2", u"Card A", u"Card A Wave"),
        FakeWaveCore::Caps(kCoreKindKernelStreaming, u"Out B", u"Card B", u"Card B Wave")};
    core.inputs = {
        FakeWaveCore::Caps(kCoreKindKernelStreaming, u"In A", u"Card A", u"Card A Wave"),
        FakeWaveCore::Caps(kCoreKindKernelStreaming, u"In U", u"Card [USB]", u"Card [USB]")};
    CConfig config(nullptr, ProfileModel::KernelStreaming);
    ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
    // Card B's output does not match the USB input: it stands alone.
    EXPECT_EQ(
        ProfileNames(config.Tables()),
        (std::vector<std::u16string>{u"Card A Wave (1 in, 2 out)", u"Card B Wave (0 in, 1 out)",
                                     u"Card (USB) (1 in, 0 out)"}));

    // Under ASIO the profile is named after the driver, not after the device name '1', and an
    // input and an output with the same driver name share one profile.
    core.outputs = {FakeWaveCore::Caps(kCoreKindAsio, u"1", u"Card [USB]")};
    core.inputs = {FakeWaveCore::Caps(kCoreKindAsio, u"1", u"Card [USB]")};
    CConfig asio(nullptr, ProfileModel::Asio);
    ASSERT_EQ(BuildDeviceTables(core, asio), S_OK);
    EXPECT_EQ(ProfileNames(asio.Tables()),
              (std::vector<std::u16string>{u"Card (USB) (1 in, 1 out)"}));
}

TEST_F(DeviceTablesTest, NameTooLongFailsTheBuildKeepingProfilesMade) {
    std::u16string many;
    // Sixty-four words, one more than a name may hold.
    for (int n = 0; n < 64; ++n) {
        many += u"w ";
    }
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Speakers"),
                    FakeWaveCore::Caps(kCoreKindWave, many.c_str())};
    CConfig wave;
    TakeLastAudioError();
    EXPECT_EQ(BuildDeviceTables(core, wave), E_OUTOFMEMORY);
    EXPECT_EQ(TakeLastAudioError(), E_OUTOFMEMORY);
    // The wave model tokenizes the names before it makes profiles, so the valid 'Speakers' in
    // front of the long name leaves nothing behind either.
    EXPECT_EQ(wave.Tables().ProfileCount(), 0);

    // Kernel streaming tokenizes only to share a name: the first profile stays.
    core.outputs = {FakeWaveCore::Caps(kCoreKindKernelStreaming, u"", u"A", u"A"),
                    FakeWaveCore::Caps(kCoreKindKernelStreaming, u"", u"B", many.c_str())};
    // Both sides of card A carry the same name, so nothing needs tokenizing. The two names of card
    // B differ, and finding their common part runs into the long one after A's profile is already
    // in the table.
    core.inputs = {FakeWaveCore::Caps(kCoreKindKernelStreaming, u"", u"A", u"A"),
                   FakeWaveCore::Caps(kCoreKindKernelStreaming, u"", u"B", u"b")};
    CConfig ks(nullptr, ProfileModel::KernelStreaming);
    EXPECT_EQ(BuildDeviceTables(core, ks), E_OUTOFMEMORY);
    EXPECT_EQ(TakeLastAudioError(), E_OUTOFMEMORY);
    EXPECT_EQ(ProfileNames(ks.Tables()), (std::vector<std::u16string>{u"A (1 in, 1 out)"}));
}

TEST_F(DeviceTablesTest, TablesStopAt128ProfilesAndDevices) {
    // The names run from 'Card Aa' for 0 to 'Card Ez' for 129 (129 / 26 = 4, 129 % 26 = 25). They
    // are all distinct, so each device would need a profile of its own.
    for (int n = 0; n < 130; ++n) {
        const std::u16string name = std::u16string(u"Card ") +
                                    static_cast<char16_t>(u'A' + n / 26) +
                                    static_cast<char16_t>(u'a' + n % 26);
        core.outputs.push_back(FakeWaveCore::Caps(kCoreKindAsio, u"", name.c_str()));
    }
    CConfig config(nullptr, ProfileModel::Asio);
    // Under ASIO only the first device's driver may be on; the others stay off.
    ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
    EXPECT_EQ(config.Tables().ProfileCount(), 128);
    EXPECT_EQ(config.Tables().enabledOutputCount, 1);
    std::int32_t on = -1;
    // Device 129 lies beyond the tables. Asking about it succeeds and answers off, while trying to
    // set it is refused as a bad argument.
    EXPECT_EQ(config.GetOutputDeviceEnabled(129, &on), S_OK);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(config.SetOutputDeviceEnabled(129, 1), E_INVALIDARG);
    // Device 1 is a valid index, but its driver differs from that of device 0, which is still on.
    // Once device 0 is off, the same call succeeds.
    EXPECT_EQ(config.SetOutputDeviceEnabled(1, 1), E_FAIL);
    EXPECT_EQ(config.SetOutputDeviceEnabled(0, 0), S_OK);
    EXPECT_EQ(config.SetOutputDeviceEnabled(1, 1), S_OK);

    // The configuration's model sets the rule, not the kind of the devices: the same ASIO devices
    // under the default model are all enabled until the table is full. It fills in device order,
    // so devices 128 and 129 are the ones left out.
    CConfig wave;
    ASSERT_EQ(BuildDeviceTables(core, wave), S_OK);
    EXPECT_EQ(wave.Tables().enabledOutputCount, 128);
    EXPECT_EQ(wave.Tables().enabledOutputs[127].device, 127);
}

}  // namespace
