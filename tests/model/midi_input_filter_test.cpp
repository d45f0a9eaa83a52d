// A track's MIDI input filter: channel masks per input port, what it accepts
// with and without engine input ports, the reset to the engine's devices, and
// its stored form.
#include <gtest/gtest.h>

#include "model/seq/midi_input_filter.h"
#include "tests/model/project_record_io.h"
#include "tests/support/fake_midi_engine.h"

namespace {

using namespace project_records_test;
using vexil_test::FakeMidiInPorts;

constexpr std::uint16_t kFilterId = 0x101a;

TEST(MidiInputFilter, WithoutEngineInputPortsEverythingIsAccepted) {
    CMidiInputFilter filter;
    EXPECT_TRUE(filter.IsAllInputs());
    EXPECT_TRUE(filter.Accepts(5, 3));
    EXPECT_FALSE(filter.IsAnyPortEnabled());
    FakeMidiInPorts ports;  // registered, but with no ports
    EXPECT_TRUE(filter.Accepts(5, -1));
}

class MidiInputFilterWithPorts : public ::testing::Test {
protected:
    MidiInputFilterWithPorts() { engine.ports = {{3, 0}, {7, 0}}; }
    FakeMidiInPorts engine;
    CMidiInputFilter filter;
};

TEST_F(MidiInputFilterWithPorts, ChannelMasks) {
    EXPECT_FALSE(filter.Accepts(3, 0));  // a new filter takes nothing
    filter.AddChannel(3, 3);
    EXPECT_TRUE(filter.Accepts(3, 3));
    EXPECT_FALSE(filter.Accepts(3, 4));
    EXPECT_TRUE(filter.Accepts(3, -1));
    EXPECT_FALSE(filter.Accepts(7, 3));

    filter.SetChannelMask(7, 0x1FFFF);
    EXPECT_EQ(filter.GetChannelMask(7), 0xFFFFu);
    filter.RemoveChannel(7, 15);
    EXPECT_EQ(filter.GetChannelMask(7), 0x7FFFu);
    filter.AddChannel(7, -1);
    EXPECT_EQ(filter.GetChannelMask(7), 0xFFFFu);
    EXPECT_FALSE(filter.IsAllInputs());  // port 3 has only channel 3

    filter.RemoveChannel(3, 3);
    filter.RemoveChannel(7, -1);
    EXPECT_TRUE(filter.HasPort(7));  // the entry stays, with no channels
    EXPECT_EQ(filter.GetChannelMask(7), 0u);
    EXPECT_FALSE(filter.IsAnyPortEnabled());
    EXPECT_EQ(filter.GetChannelMask(99), 0u);
}

TEST_F(MidiInputFilterWithPorts, EnablingAllInputsAcceptsEveryPort) {
    filter.SetChannelMask(42, 0x0001);  // not an engine port: left alone
    filter.EnableAllInputs();
    EXPECT_EQ(filter.GetChannelMask(3), 0xFFFFu);
    EXPECT_EQ(filter.GetChannelMask(7), 0xFFFFu);
    EXPECT_EQ(filter.GetChannelMask(42), 0x0001u);
    EXPECT_TRUE(filter.IsAllInputs());
    EXPECT_TRUE(filter.Accepts(99, 9));  // all inputs: any port goes
}

TEST_F(MidiInputFilterWithPorts, ResetToInputPorts) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> before;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> after;
    };
    // Devices 1 (state 0), 2 and 3 (state set).
    engine.devices = {{1, u"a", 0}, {2, u"b", 1}, {3, u"c", 5}};
    const Case cases[] = {
        {"shared channels go to the live devices",
         {{1, 0xFFFF}, {4, 0x00F0}, {5, 0x0030}},
         {{2, 0x0030}, {3, 0x0030}, {4, 0x00F0}, {5, 0x0030}}},
        {"nothing shared: only the removal", {{1, 0x1}, {4, 0x1}, {5, 0x2}}, {{4, 0x1}, {5, 0x2}}},
        {"nothing left: all channels", {{1, 0x1}}, {{2, 0xFFFF}, {3, 0xFFFF}}},
    };
    for (const Case& c : cases) {
        CMidiInputFilter f;
        for (const auto& [port, mask] : c.before)
            f.SetChannelMask(port, mask);
        f.ResetToInputPorts();
        EXPECT_EQ(f.GetPortCount(), c.after.size()) << c.what;
        for (const auto& [port, mask] : c.after) {
            EXPECT_TRUE(f.HasPort(port)) << c.what << " " << port;
            EXPECT_EQ(f.GetChannelMask(port), mask) << c.what << " " << port;
        }
    }
}

TEST(MidiInputFilterPersist, TwoPortsAndANameInTwoVersionChunks) {
    CMidiInputFilter filter;
    filter.SetChannelMask(7, 0xFFFF);
    filter.SetChannelMask(3, 0x0005);
    filter.SetName(CString(u"Keys"));

    Bytes expected;
    Header(expected, 32 + 21, kFilterId, 1);
    Header(expected, 20, kFilterId, 0).u32(2).u32(3).u32(0x0005).u32(7).u32(0xFFFF);
    Header(expected, 9, kFilterId, 1).u32(5).text("Keys").u8(0);
    const Image saved = SaveImage(&filter);
    EXPECT_EQ(saved, expected.data());

    // Loading adds to what the map holds; a copy takes map and name.
    CMidiInputFilter loaded;
    loaded.SetChannelMask(9, 0x2);
    ASSERT_EQ(LoadImage(&loaded, saved), S_OK);
    CMidiInputFilter copy;
    copy = loaded;
    EXPECT_EQ(copy.GetPortCount(), 3u);
    EXPECT_EQ(copy.GetChannelMask(3), 0x0005u);
    EXPECT_EQ(copy.GetChannelMask(9), 0x2u);
    EXPECT_EQ(copy.GetName(), CString(u"Keys"));
}

TEST_F(MidiInputFilterWithPorts, EnableAndDisableMakeTheEntry) {
    filter.EnableChannel(9, 2);
    EXPECT_EQ(filter.GetChannelMask(9), 0x0004u);
    filter.DisableChannel(11, 4);
    EXPECT_TRUE(filter.HasPort(11));
    EXPECT_EQ(filter.GetChannelMask(11), 0u);
    filter.EnableChannel(11, -1);
    EXPECT_EQ(filter.GetChannelMask(11), 0xFFFFu);
    filter.DisableChannel(9, -1);
    EXPECT_EQ(filter.GetChannelMask(9), 0u);
}

TEST(MidiInputFilterPersist, AnEmptyFilterWritesACountOfZeroAndAnEmptyName) {
    // The empty name goes out as the string exchange writes every text: its
    // terminating zero counted.
    CMidiInputFilter filter;
    Bytes expected;
    Header(expected, 12 + 4 + 12 + 5, kFilterId, 1);
    Header(expected, 4, kFilterId, 0).u32(0);
    Header(expected, 5, kFilterId, 1).u32(1).u8(0);
    EXPECT_EQ(SaveImage(&filter), expected.data());
}

TEST(MidiInputFilterPersist, AnOlderChunkWithoutANameRestoresTheMap) {
    Bytes image;
    Header(image, 12, kFilterId, 0).u32(1).u32(4).u32(0x0100);
    CMidiInputFilter filter;
    ASSERT_EQ(LoadImage(&filter, image), S_OK);
    EXPECT_EQ(filter.GetChannelMask(4), 0x0100u);
    EXPECT_TRUE(filter.GetName().IsEmpty());
}

}  // namespace
