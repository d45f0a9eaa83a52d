/*
 * Checks how a bounce turns its settings and the topology into a renderer kind, a channel count, a
 * wave format, file names and a broadcast record. The format and naming tests call free functions
 * directly, with a fake topology wherever a source id has to be looked up. The later tests go
 * through a real WAVE renderer, which gets its format first, then its file targets or its record,
 * and is then asked what it holds. Output numbers come from a zero-based index, or from a counter
 * that the caller passes from one renderer to the next.
 */
#include "ui/commands/mixdown_graph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <memory>

#include "audio/data/broadcast_wave.h"
#include "audio/graph/surround_config.h"
#include "audio/media/render/wav_file_renderer.h"
#include "platform/com/unknown.h"
#include "platform/media/media_sample.h"
#include "tests/support/fake_topology_graph.h"

namespace {

using vexil_test::FakeTopologyGraph;

// Two buses whose ids serve as bounce sources. The graph has to stay the first member, because the
// ids are initialised in declaration order by calling AddBus on it. The slash in the second name
// makes the sanitising visible in file names.
struct MixdownNamingGraph {
    FakeTopologyGraph graph;
    std::int32_t busA = graph.AddBus(0, 0, u"Bus A")->id;
    std::int32_t drums = graph.AddBus(0, 0, u"Drums/1")->id;
};

// For names that must succeed: a failure is recorded but does not stop the test, and whatever the
// output string holds is returned. Cases that expect an error call MakeBounceFileName themselves.
std::u16string BounceName(const std::u16string& path, ITopologyManager* topology,
                          const BOUNCE_SETTINGS& s, std::int32_t source, std::int32_t index) {
    std::u16string out;
    EXPECT_EQ(MakeBounceFileName(&out, path, topology, s, source, index), S_OK);
    return out;
}

}  // namespace

TEST(MixdownGraph, RendererKindFollowsTheFileType) {
    // Just 4 and 5 have kinds of their own. The other listed values, including the negative one,
    // fall back to kind 2.
    const struct {
        std::int32_t fileType, kind;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 4}, {5, 3}, {6, 2}, {7, 2}, {-1, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(MixdownRendererKind(c.fileType), c.kind) << c.fileType;
}

TEST(MixdownGraph, ChannelsForKeepsSurroundOnlyInFiles) {
    BOUNCE_SETTINGS s;
    const struct {
        // Here n is the channel count going in. Format 3 depends on the destination: six channels
        // stay six for destination 1 but fold to two for destination 2, while a mono input stays
        // mono. Formats 2 and 9 keep all six even for destination 2.
        std::int32_t format, destination, n, channels;
    } cases[] = {
        {0, 1, 6, 1}, {1, 1, 6, 2}, {2, 2, 6, 6}, {3, 2, 6, 2}, {3, 1, 6, 6},
        {3, 2, 1, 1}, {3, 3, 2, 2}, {9, 2, 6, 6},
    };
    for (const auto& c : cases) {
        s.ChannelFormat = c.format;
        s.Destination = c.destination;
        EXPECT_EQ(MixdownChannelsFor(s, c.n), c.channels)
            << c.format << " " << c.destination << " " << c.n;
    }
}

TEST(MixdownGraph, FormatOfStereoAndOfAnExtensibleSurroundFile) {
    BOUNCE_SETTINGS s;
    s.SampleRate = 48000;
    s.BitDepth = 24;
    s.Destination = BOUNCE_SETTINGS::kToFiles;
    // Without a surround configuration, 24-bit stereo is plain PCM: 2 channels of 3 bytes give a 6
    // byte block, and 48000 blocks a second give 288000 bytes.
    WAVEFORMATEXTENSIBLE f = BuildMixdownFormat(s, 2, nullptr);
    EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.Format.nChannels, 2);
    EXPECT_EQ(f.Format.nBlockAlign, 6);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 288000u);
    // Plain PCM has no extension, so its size and the speaker mask both stay zero.
    EXPECT_EQ(f.Format.cbSize, 0);
    EXPECT_EQ(f.dwChannelMask, 0u);

    CSurroundConfig config;  // 5.1
    f = BuildMixdownFormat(s, 6, &config);
    EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(f.Format.nChannels, 6);
    // Six channels of 3 bytes make 18. The 22 extension bytes are the valid bits (2), the channel
    // mask (4) and the sub-format GUID (16).
    EXPECT_EQ(f.Format.nBlockAlign, 18);
    EXPECT_EQ(f.Format.cbSize, 22);
    EXPECT_EQ(f.wValidBitsPerSample, 24);
    EXPECT_EQ(f.dwChannelMask, 0x3Fu);  // front L/R/C, LFE, back L/R
    EXPECT_EQ(std::memcmp(&f.SubFormat, &MEDIASUBTYPE_PCM, 16), 0);

    // Forced extensible stereo carries the speakers of the first two channels.
    s.ExtensibleFormat = 1;
    f = BuildMixdownFormat(s, 2, &config);
    EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // The two lowest bits of the 0x3F mask above, front left and front right.
    EXPECT_EQ(f.dwChannelMask, 0x3u);
}

TEST(MixdownGraph, FormatOverTheTopologyTakesTheWidestSource) {
    MixdownNamingGraph g;
    // Only the second bus is widened, so a result of 6 shows that the format follows the widest
    // source and not just the first bus.
    g.graph.At(g.drums)->outputs[0].channels = 6;
    CSurroundConfig config;
    g.graph.surroundConfig = &config;
    BOUNCE_SETTINGS s;
    s.SampleRate = 44100;
    s.BitDepth = 16;
    s.Destination = BOUNCE_SETTINGS::kToTracks;
    s.ChannelFormat = BOUNCE_SETTINGS::kSplit;
    s.Sources = {g.busA, g.drums};
    WAVEFORMATEXTENSIBLE f{};
    ASSERT_EQ(BuildMixdownFormat(s, &g.graph, &f), S_OK);
    EXPECT_EQ(f.Format.nChannels, 6);
    // No bus has id 999. One unknown source fails the whole call, even though the other two are
    // still valid.
    s.Sources.insert(999);
    EXPECT_EQ(BuildMixdownFormat(s, &g.graph, &f), E_INVALIDARG);
}

TEST(MixdownGraph, SanitizedNamesKeepOnlyFileSafeCharacters) {
    EXPECT_EQ(SanitizeFileName(u"Drums/1"), u"Drums_1");
    EXPECT_EQ(SanitizeFileName(u"a:b*c?\"<>|\\d"), u"a_b_c______d");
    EXPECT_EQ(SanitizeFileName(u" $%'-_@~`!(){}^#&+,;=[]"), u" $%'-_@~`!(){}^#&+,;=[]");
    // Letters outside ASCII are replaced as well.
    EXPECT_EQ(SanitizeFileName(u"Bäss"), u"B_ss");
}

TEST(MixdownGraph, StarTakesTheSourceNameAndOutputNumber) {
    MixdownNamingGraph g;
    BOUNCE_SETTINGS s;
    s.SourceKind = BOUNCE_SETTINGS::kBuses;
    s.Sources = {g.busA, g.drums};
    // The star becomes a dash, the sanitised source name, another dash and the index plus one.
    // Only the inserted name is sanitised, so the colon and backslashes of the path survive.
    EXPECT_EQ(BounceName(u"C:\\Mix\\song*.wav", &g.graph, s, g.busA, 0),
              u"C:\\Mix\\song-Bus A-1.wav");
    EXPECT_EQ(BounceName(u"C:\\Mix\\song*.wav", &g.graph, s, g.drums, 1),
              u"C:\\Mix\\song-Drums_1-2.wav");
    // One source, not split: its name alone.
    s.Sources = {g.busA};
    // Each star is replaced, including one at the very start of the file part.
    EXPECT_EQ(BounceName(u"/mix/*song*.wav", &g.graph, s, g.busA, 0),
              u"/mix/-Bus Asong-Bus A.wav");
    std::u16string out;
    // An unknown source is an error rather than a file without a source name.
    EXPECT_EQ(MakeBounceFileName(&out, u"x*.wav", &g.graph, s, 999, 0), E_INVALIDARG);
}

TEST(MixdownGraph, WholeMixNamesOnlySplitChannels) {
    BOUNCE_SETTINGS s;
    s.SourceKind = BOUNCE_SETTINGS::kWholeMix;
    s.ChannelFormat = BOUNCE_SETTINGS::kStereo;
    // With one output for the whole mix, the star simply disappears. No source name is needed, so
    // the topology may be null.
    EXPECT_EQ(BounceName(u"song*.wav", nullptr, s, 0, 0), u"song.wav");
    EXPECT_EQ(BounceName(u"song.wav", nullptr, s, 0, 0), u"song.wav");
    s.ChannelFormat = BOUNCE_SETTINGS::kSplit;
    EXPECT_EQ(BounceName(u"song*.wav", nullptr, s, 0, 0), u"song-1.wav");
    EXPECT_EQ(BounceName(u"song*.wav", nullptr, s, 0, 1), u"song-2.wav");
}

TEST(MixdownGraph, SeveralOutputsWithoutStarNeverShareAFile) {
    MixdownNamingGraph g;
    BOUNCE_SETTINGS s;
    s.Sources = {g.busA, g.drums};
    // Without a star the same suffix goes in front of the extension; otherwise both buses would
    // write to one path.
    EXPECT_EQ(BounceName(u"/m/song.wav", &g.graph, s, g.busA, 0), u"/m/song-Bus A-1.wav");
    EXPECT_EQ(BounceName(u"/m/song.wav", &g.graph, s, g.drums, 1), u"/m/song-Drums_1-2.wav");
    // No extension in the file part: the suffix goes at the end.
    EXPECT_EQ(BounceName(u"/m.d/song", &g.graph, s, g.busA, 0), u"/m.d/song-Bus A-1");
    s.SourceKind = BOUNCE_SETTINGS::kWholeMix;
    s.ChannelFormat = BOUNCE_SETTINGS::kSplit;
    // A split whole mix has no source name to add, so the channel number alone keeps the files
    // apart.
    EXPECT_EQ(BounceName(u"mix.wav", nullptr, s, 0, 0), u"mix-1.wav");
    EXPECT_EQ(BounceName(u"mix.wav", nullptr, s, 0, 1), u"mix-2.wav");
}

namespace {

// Returns a real renderer, owned by the caller, with its 16-bit format already set. The split flag
// goes into SetFormat, and in split mode the renderer later takes one file name per channel.
std::unique_ptr<CWavFileRenderer> MixdownWaveRenderer(std::uint16_t channels, bool split) {
    CWavFileRenderer* made = nullptr;
    EXPECT_EQ(CreateWavFileRenderer(&made), S_OK);
    std::unique_ptr<CWavFileRenderer> r(made);
    BOUNCE_SETTINGS s;
    s.SampleRate = 44100;
    s.BitDepth = 16;
    s.Destination = BOUNCE_SETTINGS::kToFiles;
    const WAVEFORMATEXTENSIBLE f = BuildMixdownFormat(s, channels, nullptr);
    EXPECT_EQ(r->SetFormat(&f, split ? 1 : 0, 0), S_OK);
    return r;
}

// The renderer hands out a pointer to its string; the result here is a copy. A failed lookup is
// recorded and gives an empty string.
std::u16string MixdownFileAt(CWavFileRenderer* r, std::uint32_t i) {
    const std::u16string* name = nullptr;
    EXPECT_EQ(r->GetFileNameAt(i, &name), S_OK);
    return name ? *name : std::u16string();
}

}  // namespace

TEST(MixdownGraph, FileTargetsOfSplitChannelsAndOfSeveralRenderers) {
    MixdownNamingGraph g;
    BOUNCE_SETTINGS s;
    s.Destination = BOUNCE_SETTINGS::kToFiles;
    s.SourceKind = BOUNCE_SETTINGS::kWholeMix;
    s.ChannelFormat = BOUNCE_SETTINGS::kSplit;
    s.FileName = u"/m/song.wav";
    auto split = MixdownWaveRenderer(2, true);
    std::int32_t counter = 0;
    // One renderer with two split channels takes two names and moves the counter from 0 to 2. The
    // bus id passed in leaves no trace in the names, since the source is the whole mix.
    ASSERT_EQ(AssignFileTargets(split.get(), &g.graph, s, u"", g.busA, &counter), S_OK);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(MixdownFileAt(split.get(), 0), u"/m/song-1.wav");
    EXPECT_EQ(MixdownFileAt(split.get(), 1), u"/m/song-2.wav");

    // Two buses into temporary files for an external encoder: the names
    // count across the renderers and go into the audio folder.
    s.SourceKind = BOUNCE_SETTINGS::kBuses;
    s.ChannelFormat = BOUNCE_SETTINGS::kStereo;
    s.FileType = 6;
    s.FileName = u"/m/song*.mp4";
    s.Sources = {g.busA, g.drums};
    // Both renderers share this counter, so the order of the calls decides the numbers: the first
    // call leaves it at 1, and the second bus therefore gets -2.
    counter = 0;
    auto first = MixdownWaveRenderer(2, false);
    auto second = MixdownWaveRenderer(2, false);
    ASSERT_EQ(AssignFileTargets(first.get(), &g.graph, s, u"/proj/audio", g.busA, &counter), S_OK);
    ASSERT_EQ(AssignFileTargets(second.get(), &g.graph, s, u"/proj/audio", g.drums, &counter), S_OK);
    // The star is expanded first, then the folder /m is swapped for the audio folder and .TMP.WAV
    // is added after the complete name, .mp4 included.
    EXPECT_EQ(MixdownFileAt(first.get(), 0), u"/proj/audio/song-Bus A-1.mp4.TMP.WAV");
    EXPECT_EQ(MixdownFileAt(second.get(), 0), u"/proj/audio/song-Drums_1-2.mp4.TMP.WAV");
    EXPECT_EQ(AssignFileTargets(nullptr, &g.graph, s, u"", g.busA, &counter), E_INVALIDARG);
}

namespace {

// The text fields have a fixed width and may be filled without a terminator, so the search for the
// end stops at the field size.
std::string MixdownBwfText(const CBroadcastWave& record, std::size_t at, std::size_t size) {
    const auto* bytes = reinterpret_cast<const char*>(record.Bytes() + at);
    return std::string(bytes, strnlen(bytes, size));
}

// The value is stored low byte first. Reading from byte 7 down to byte 0 rebuilds it whatever the
// byte order of the host.
std::uint64_t MixdownBwfTimeReference(const CBroadcastWave& record) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | record.Bytes()[CBroadcastWave::kTimeReference + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

// A broadcast WAVE bounce hands its WAVE renderer a record naming the project
// (its file's stem, else its title), the range start and the author; a plain
// WAVE bounce hands none.
TEST(MixdownGraph, ABroadcastBounceGivesItsWaveRendererTheProjectsRecord) {
    struct Case {
        std::int32_t fileType;
        std::u16string path;
        const char* description;  // null: no record
    };
    // Only the last extension is dropped, so "Late Set.v2.prj" keeps its ".v2". An empty path
    // falls back to the title, and type 1 gets no record even with a path.
    for (const Case& c : {Case{2, u"/songs/Late Set.v2.prj", "Late Set.v2"}, Case{2, u"", "The Title"},
                          Case{1, u"/songs/Late Set.prj", nullptr}}) {
        SCOPED_TRACE(c.fileType);
        auto renderer = MixdownWaveRenderer(2, false);
        BOUNCE_SETTINGS s;
        s.FileType = c.fileType;
        MixdownBroadcastSource source;
        source.projectPath = c.path;
        source.title = u"The Title";
        source.author = u"A. Writer";
        // Just above 32 bits, so a record that kept only the low half would read back as 4410.
        source.startSamples = (std::int64_t{1} << 32) + 4410;
        ASSERT_EQ(ConfigureMixdownRenderer(renderer.get(), s, source), S_OK);
        platform::com::ComPtr<IUnknown> object;
        ASSERT_EQ(renderer->GetProperties(object.GetAddressOf()), S_OK);
        platform::com::ComPtr<IWavFileRendererProps> props;
        object.As(&props);
        ASSERT_TRUE(props);
        CBroadcastWave record;
        const HRESULT got = props->GetBroadcastInfo(&record);
        if (c.description == nullptr) {
            // Asking a renderer that was given no record is refused, not answered with an empty
            // one.
            EXPECT_EQ(got, E_ACCESSDENIED);
            continue;
        }
        ASSERT_EQ(got, S_OK);
        EXPECT_EQ(MixdownBwfText(record, CBroadcastWave::kDescription, 256), c.description);
        EXPECT_EQ(MixdownBwfText(record, CBroadcastWave::kOriginator, 32), "A. Writer");
        EXPECT_EQ(MixdownBwfTimeReference(record), (std::uint64_t{1} << 32) + 4410);
    }
}
