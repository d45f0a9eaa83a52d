// The interchange reader over hand-built files of both versions and both byte
// orders: the walk of mobs, tracks, segments and timecode, sound media
// embedded and external, and refusal of files whose references loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <tuple>

#include "platform/omf/omf_reader.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/omf_test_files.h"
#include "tests/support/omf_walk.h"

using namespace platform::omf;

namespace {

// The walk prints an id as its three numbers joined by dots, as in 1.2.3, but a clip's source as
// the last number alone, as in "from 10". The last numbers differ so that the expected text tells
// the three mobs apart.
constexpr test_omf::Uid kComposition{1, 2, 3};
constexpr test_omf::Uid kMaster{1, 2, 10};
constexpr test_omf::Uid kFile{1, 2, 20};

// 100 stereo frames of 16-bit samples, each frame distinct.
test_omf::Bytes readerTestSamples(int frames = 100) {
    // Frames are interleaved, left then right, four bytes each, so the default 100 frames make 400
    // bytes.
    test_omf::Bytes s;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) {
            // The cast wraps negative values modulo 65536 so that plain shifts give the two's
            // complement bytes. The first sample is -9000, which becomes 56536 or 0xDCD8 and is
            // stored low byte first as D8 DC. The last is 99 * 300 + 7 - 9000 = 20707, still
            // inside the signed 16-bit range.
            const auto v = static_cast<std::uint16_t>(f * 300 + c * 7 - 9000);
            s.push_back(static_cast<std::uint8_t>(v));
            s.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    return s;
}

// The defaults give a scene that needs nothing outside its own bytes. With embedded off, only the
// locators or a locate callback can lead to the sound.
struct SceneOptions {
    bool effect = true;
    bool embedded = true;
    // Passed to the builder with the embedded wave. It must not affect what is read, which the
    // sample test checks with 1, 2 and 7.
    int pieces = 3;
    // Kind and path of each locator, in the order in which the reader hands them back.
    std::vector<std::pair<std::string, std::string>> locators;
};

// One composition (a sound track of filler, clip and effect; a timecode
// track) over one master mob whose file mob's wave data is in the file.
test_omf::Bytes readerTestScene(int version, bool little, const SceneOptions& o = {}) {
    // Clips name their source by id and not by builder handle, so the composition can be built
    // before the master and file mobs it leads to.
    test_omf::OmfBuilder b(version, little);
    const auto video = std::make_pair(25, 1);
    const auto audio = std::make_pair(48000, 1);
    const auto comp = b.mob("CMOB", kComposition, "Song");
    // Lengths are in edit units of 25 per second: 10 of filler and 25 of clip, which starts 5
    // units into track 1 of the master.
    std::vector<std::uint32_t> parts{b.component("FILL", "Sound", 10, video),
                                     b.sourceClip("Sound", 25, video, kMaster, 1, 5)};
    // The nested clip is the effect's rendered result. It goes to the builder for both versions,
    // though the reader reports it for version 2 alone.
    if (o.effect)
        parts.push_back(b.effect(20, video, b.sourceClip("Sound", 20, video, kMaster, 1, 0)));
    // The sequence length has to equal the sum of its parts: 10 + 25 + 20 = 55 with the effect, 35
    // without it.
    b.track(comp, 1, video, "Vox", b.sequence("Sound", o.effect ? 55 : 35, video, parts));
    // This track runs at 30 units per second beside a sound track at 25, so a reader that took one
    // rate for the whole mob would be caught.
    b.track(comp, 2, {30, 1}, "TC", b.timecode(1000, {30, 1}, 90000, 30, true));
    const auto master = b.mob("MMOB", kMaster, "Take 1");
    b.track(master, 1, audio, "T1", b.sourceClip("Sound", 100, audio, kFile, 1, 0));
    b.fileMob(kFile, "WAVD", 48000, o.locators);
    // The media is tied to its file mob by the shared id, so it must be embedded under kFile, the
    // same id the master's clip names.
    if (o.embedded)
        b.embed(kFile, test_omf::makeWave(2, 48000, 16, readerTestSamples()), false, o.pieces);
    return b.finish();
}

// Turns a whole file into text that a test can compare in one step. A failed open gives a fixed
// text, and openStatus, when given, receives the status in both cases so that a test can ask for
// the exact reason.
std::string readerTestWalk(const test_omf::Bytes& file, OmfStatus* openStatus = nullptr) {
    OmfReader reader;
    reader.beginSession();
    const OmfStatus s = reader.openBytes(file);
    if (openStatus)
        *openStatus = s;
    if (s != OmfStatus::Ok)
        return "open failed";
    return test_omf::OmfWalker(reader).walk();
}

// A file of one master mob over the given embedded media, opened.
OmfStatus readerTestOpenMedia(const test_omf::Bytes& mediaFile, bool aifc, OmfReader& reader, OmfMedia& media) {
    // The container takes the byte order natural to its media: big-endian around AIFC,
    // little-endian around WAVE.
    test_omf::OmfBuilder b(2, !aifc);
    const auto master = b.mob("MMOB", kMaster, "m");
    // The clip is 2 units long whatever the media holds. The 8-bit AIFC case has three frames and
    // expects all three, so this length does not limit what readSamples returns.
    b.track(master, 1, {44100, 1}, "", b.sourceClip("Sound", 2, {44100, 1}, kFile, 1, 0));
    b.fileMob(kFile, aifc ? "AIFD" : "WAVD", 44100);
    b.embed(kFile, mediaFile, aifc);
    // A session has to be open before openBytes, which otherwise answers NotStarted. The reader
    // belongs to the caller because the media handle is used through it after this function
    // returns.
    reader.beginSession();
    OmfHandle m = 0;
    // A failed setup step comes back as BadObject, which no caller expects, so it shows as a
    // mismatch and cannot pass for a refusal of the media.
    if (reader.openBytes(b.finish()) != OmfStatus::Ok || reader.findMob({1, 2, 10}, m) != OmfStatus::Ok)
        return OmfStatus::BadObject;
    return reader.openMedia(m, 1, media);
}

// The parameter is the format version and whether the file is little-endian.
class OmfReaderVariants : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(OmfReaderVariants, WalksTheSameSceneInEveryVersionAndByteOrder) {
    const auto [version, little] = GetParam();
    // The effect is left out because its walked text differs between the versions, while this test
    // wants one text for all of them.
    SceneOptions noEffect;
    noEffect.effect = false;
    const std::string walked = readerTestWalk(readerTestScene(version, little, noEffect));
    // Hand-written expectation: the same for both versions and byte orders.
    const test_omf::Bytes samples = readerTestSamples();
    // The digest is taken from the samples that went in, so the line matches only if the walk
    // reads all 100 frames back unchanged.
    const std::string media = "media 2ch 48000/1 16bit frames 100 read 100 hash " +
                              std::to_string(test_omf::sampleDigest(samples.data(), samples.size())) + "\n";
    const std::string expected =
        "composition 1.2.3 'Song' tracks 2\n"
        "  track 1 'Vox' rate 25/1 origin 0\n"
        "    sequence omfi:data:Sound 35\n"
        "      filler omfi:data:Sound 10\n"
        "      clip omfi:data:Sound 25 from 10 track 1 start 5\n"
        "  track 2 'TC' rate 30/1 origin 0\n"
        "    timecode omfi:data:Timecode 1000 start 90000 fps 30 drop\n"
        "master 1.2.10 'Take 1' tracks 1\n"
        "  track 1 'T1' rate 48000/1 origin 0\n"
        "    clip omfi:data:Sound 100 from 20 track 1 start 0\n"
        "    " + media;
    // One comparison covers structure, lengths, rates and sound together. The sequence length of
    // 35 is the filler's 10 plus the clip's 25.
    EXPECT_EQ(walked, expected);
    OmfReader reader;
    reader.beginSession();
    ASSERT_EQ(reader.openBytes(readerTestScene(version, little)), OmfStatus::Ok);
    EXPECT_EQ(reader.omfVersion(), version);
}

// Two versions times two byte orders give four runs.
INSTANTIATE_TEST_SUITE_P(VersionsAndOrders, OmfReaderVariants,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Bool()));

TEST(OmfReader, ReadsSamplesExactlyAsStoredWhateverTheSegmentsAndBuffer) {
    const test_omf::Bytes want = readerTestSamples();
    for (int pieces : {1, 2, 7}) {
        OmfReader reader;
        reader.beginSession();
        SceneOptions o;
        o.pieces = pieces;
        // The container here is big-endian while the wave inside holds little-endian samples, so
        // this also shows that the container's byte order is not applied to the sound.
        ASSERT_EQ(reader.openBytes(readerTestScene(2, false, o)), OmfStatus::Ok);
        OmfHandle master = 0;
        ASSERT_EQ(reader.findMob({kMaster.prefix, kMaster.major, kMaster.minor}, master), OmfStatus::Ok);
        OmfMedia media = 0;
        ASSERT_EQ(reader.openMedia(master, 1, media), OmfStatus::Ok);
        test_omf::Bytes got;
        // The buffer is 4 * 13 + 3 = 55 bytes, but a stereo 16-bit frame takes 4, so at most 13
        // whole frames fit. If each read fills it, the 100 frames come as seven reads of 13 and
        // one of 9.
        std::uint8_t buffer[4 * 13 + 3];  // 13 frames and a remainder that must stay unused
        std::int64_t n = 0;
        do {
            // The request for 1000 frames is cut down to what fits the buffer. The end of the
            // media is no error: it is Ok with a count of zero, which ends the loop.
            ASSERT_EQ(reader.readSamples(media, 1000, buffer, sizeof buffer, n), OmfStatus::Ok);
            // The count is in frames, hence the factor of 4 to get bytes.
            got.insert(got.end(), buffer, buffer + n * 4);
        } while (n > 0);
        EXPECT_EQ(got, want) << pieces << " pieces";
        reader.closeMedia(media);
        // A closed handle must be refused even though the reader and its file are still open.
        EXPECT_EQ(reader.readSamples(media, 1, buffer, sizeof buffer, n), OmfStatus::BadHandle);
    }
}

TEST(OmfReader, GivesAnEffectsRenderedClipInVersionTwoOnly) {
    for (int version : {1, 2}) {
        OmfReader reader;
        reader.beginSession();
        ASSERT_EQ(reader.openBytes(readerTestScene(version, true)), OmfStatus::Ok);
        const std::string walked = test_omf::OmfWalker(reader).walk();
        // The version 2 text must show the clip nested under the effect. For version 1 the
        // effect's line has to be followed at once by the next track, which proves that no
        // rendered clip was listed.
        if (version == 2)
            EXPECT_NE(walked.find("effect omfi:data:Sound 20 rendered\n"
                                  "        clip omfi:data:Sound 20 from 10 track 1 start 0\n"),
                      std::string::npos)
                << walked;
        else
            EXPECT_NE(walked.find("effect omfi:data:Sound 20\n  track 2"), std::string::npos) << walked;
    }
}

TEST(OmfReader, ConvertsAifcSamplesToLittleEndianAndRefusesCompressedSound) {
    // Two mono 24-bit frames and one 8-bit, as AIFF stores them: big-endian, signed.
    struct Case {
        std::uint16_t bits;
        // Bytes in file order. The 24-bit value 0x123456 is stored as 12 34 56 and has to come out
        // as 56 34 12.
        test_omf::Bytes stored;
        const char* compression;
        // WAVE conventions: little-endian, and 8-bit samples unsigned. Signed 8-bit values
        // therefore move up by 128, so 00 becomes 80, 80 becomes 00 and 7F becomes FF. The "sowt"
        // kind is little-endian already and passes through unchanged.
        test_omf::Bytes expected;
        // What openMedia must answer. Compressed sound is turned away there, before any sample is
        // asked for.
        OmfStatus status;
    } cases[] = {
        {24, {0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFE}, "NONE", {0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF}, OmfStatus::Ok},
        {8, {0x00, 0x80, 0x7F}, "NONE", {0x80, 0x00, 0xFF}, OmfStatus::Ok},
        {16, {0x01, 0x02}, "sowt", {0x01, 0x02}, OmfStatus::Ok},
        {16, {0x01, 0x02}, "ima4", {}, OmfStatus::MediaUnreadable},
    };
    for (const Case& c : cases) {
        OmfReader reader;
        OmfMedia media = 0;
        ASSERT_EQ(readerTestOpenMedia(test_omf::makeAifc(1, 44100, c.bits, c.stored, c.compression), true, reader,
                                      media),
                  c.status)
            << c.bits << c.compression;
        if (c.status != OmfStatus::Ok)
            continue;
        std::uint8_t out[16] = {};
        std::int64_t n = 0;
        // Sixteen frames are more than any case holds, so the call has to return the short count
        // that is there.
        ASSERT_EQ(reader.readSamples(media, 16, out, sizeof out, n), OmfStatus::Ok);
        // Bits are rounded up to whole bytes per sample: (24 + 7) / 8 = 3 and (8 + 7) / 8 = 1. The
        // sound is mono, so that is also the frame size.
        EXPECT_EQ(test_omf::Bytes(out, out + n * ((c.bits + 7) / 8)), c.expected) << c.bits << c.compression;
        OmfRational rate;
        reader.mediaSampleRate(media, rate);
        EXPECT_EQ(rate.numerator, 44100);
    }
}

TEST(OmfReader, RefusesWaveFormatsNoWaveFileHoldsBeforeReading) {
    // Channel counts and sample sizes outside what the reader takes.
    struct Case {
        std::uint16_t channels, bits;
    } cases[] = {{0, 16}, {300, 16}, {2, 0}, {2, 40}, {1, 64}};
    // Each row breaks one limit and keeps the other value ordinary. The wave always carries 64
    // bytes of data, so the refusal cannot come from an empty sound.
    for (const Case& c : cases) {
        OmfReader reader;
        OmfMedia media = 0;
        EXPECT_EQ(readerTestOpenMedia(test_omf::makeWave(c.channels, 48000, c.bits, test_omf::Bytes(64, 0)), false, reader, media),
                  OmfStatus::MediaUnreadable)
            << c.channels << "x" << c.bits;
    }
}

TEST(OmfReader, FindsExternalMediaThroughLocatorsOrTheLocateCallback) {
    vexil_test::TempFolder tmp;
    const std::string wav = (tmp.path() / "take.wav").string();
    {
        const test_omf::Bytes file = test_omf::makeWave(2, 48000, 16, readerTestSamples());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // completely written before a reader looks for it.
        std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    static_cast<std::streamsize>(file.size()));
    }
    // The caller owns reader and media, so that it can install a callback before the open and use
    // the handle after it.
    auto open = [&](const SceneOptions& o, OmfReader& reader, OmfMedia& media) {
        reader.beginSession();
        EXPECT_EQ(reader.openBytes(readerTestScene(2, true, o)), OmfStatus::Ok);
        OmfHandle m = 0;
        reader.findMob({1, 2, 10}, m);
        return reader.openMedia(m, 1, media);
    };
    SceneOptions external;
    external.embedded = false;
    // The first locator leads nowhere and the second to the real file, so the reader must go on
    // after a locator that fails.
    external.locators = {{"NETL", "file://elsewhere/take.wav"}, {"UNXL", wav}};
    {
        OmfReader reader;
        OmfMedia media = 0;
        ASSERT_EQ(open(external, reader, media), OmfStatus::Ok);
        std::int64_t frames = 0;
        reader.mediaSampleCount(media, frames);
        EXPECT_EQ(frames, 100);
    }
    // Neither path exists and no callback is set in the next block, so MediaNotFound is the only
    // answer left. The third block keeps these dead locators to show that the callback alone can
    // supply the file.
    external.locators = {{"WINL", "C:\\Audio\\gone.wav"}, {"NETL", "file://x/gone.wav"}};
    {
        OmfReader reader;
        OmfMedia media = 0;
        EXPECT_EQ(open(external, reader, media), OmfStatus::MediaNotFound);
    }
    {
        OmfReader reader;
        std::vector<OmfLocator> seen;
        // The callback answers by calling setMediaLocation on the toolkit it is given, not through
        // a return value. It has to be installed before openMedia, which is when it is needed.
        reader.setLocateCallback([&](IOmfToolkit& tk, OmfHandle descriptor) {
            tk.locators(descriptor, seen);
            tk.setMediaLocation(wav);
        });
        OmfMedia media = 0;
        ASSERT_EQ(open(external, reader, media), OmfStatus::Ok);
        // Both locators must be visible from inside the callback, in file order and with their
        // paths untouched.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].kind, "WINL");
        EXPECT_EQ(seen[0].path, "C:\\Audio\\gone.wav");
        EXPECT_EQ(seen[1].kind, "NETL");
    }
}

TEST(OmfReader, RefusesFilesWhoseReferencesLoop) {
    // A composition mob whose clip refers to the mob itself.
    {
        test_omf::OmfBuilder b(2, true);
        const auto comp = b.mob("CMOB", kComposition, "loop");
        // The clip's source id is that of the mob which contains it, the shortest loop possible.
        b.track(comp, 1, {25, 1}, "", b.sourceClip("Sound", 5, {25, 1}, kComposition, 1, 0));
        EXPECT_EQ(readerTestWalk(b.finish()), "open failed");
    }
    // Two composition mobs nesting each other, through a sequence.
    {
        test_omf::OmfBuilder b(1, false);
        const auto a = b.mob("CMOB", {9, 9, 1}, "a");
        const auto c = b.mob("CMOB", {9, 9, 2}, "b");
        // The way round is mob a, its sequence, a clip, mob b, a clip, and mob a again. Finding it
        // takes a search that follows clips inside segments and from one mob to the next.
        b.track(a, 1, {25, 1}, "", b.sequence("Sound", 5, {25, 1}, {b.sourceClip("Sound", 5, {25, 1}, {9, 9, 2}, 1, 0)}));
        b.track(c, 1, {25, 1}, "", b.sourceClip("Sound", 5, {25, 1}, {9, 9, 1}, 1, 0));
        OmfStatus s = OmfStatus::Ok;
        readerTestWalk(b.finish(), &s);
        EXPECT_EQ(s, OmfStatus::Cycle);
    }
    // A sequence listing itself.
    {
        test_omf::OmfBuilder b(2, true);
        const auto comp = b.mob("CMOB", kComposition, "self");
        // The sequence is made without parts first, because its own reference must exist before it
        // can be put in its list. This loop stays inside one mob and involves no source id.
        const auto seq = b.component("SEQU", "Sound", 5, {25, 1});
        b.refArray(seq, "OMFI:SEQU:Components", {seq});
        b.track(comp, 1, {25, 1}, "", seq);
        OmfStatus s = OmfStatus::Ok;
        readerTestWalk(b.finish(), &s);
        EXPECT_EQ(s, OmfStatus::Cycle);
    }
}

TEST(OmfReader, AnswersBadHandlesAndMissingSessionsWithErrors) {
    OmfReader reader;
    // The order of set-up is checked step by step: without a session the open fails, and with a
    // session but no file the queries fail with a different status.
    EXPECT_EQ(reader.openBytes(readerTestScene(2, true)), OmfStatus::NotStarted);
    reader.beginSession();
    std::int32_t count = 0;
    EXPECT_EQ(reader.countMobs(OmfMobKind::Any, count), OmfStatus::NoFile);
    ASSERT_EQ(reader.openBytes(readerTestScene(2, true)), OmfStatus::Ok);
    EXPECT_EQ(reader.countMobs(OmfMobKind::Composition, count), OmfStatus::Ok);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(reader.countMobs(OmfMobKind::Master, count), OmfStatus::Ok);
    EXPECT_EQ(count, 1);
    OmfHandle m = 0;
    EXPECT_EQ(reader.findMob({7, 7, 7}, m), OmfStatus::NotFound);
    OmfMobInfo info;
    EXPECT_EQ(reader.mobInfo(0xFFFFFF, info), OmfStatus::BadObject);
    OmfTrackInfo track;
    EXPECT_EQ(reader.trackInfo(1, track), OmfStatus::BadObject);
    OmfHandle next = 0;
    // No iterator was allocated, so the number 42 cannot name one.
    EXPECT_EQ(reader.nextMob(42, OmfMobKind::Any, next), OmfStatus::BadHandle);
    OmfMedia media = 0;
    ASSERT_EQ(reader.findMob({1, 2, 3}, m), OmfStatus::Ok);
    EXPECT_EQ(reader.openMedia(m, 1, media), OmfStatus::BadHandle);  // a composition mob
    ASSERT_EQ(reader.findMob({1, 2, 10}, m), OmfStatus::Ok);
    EXPECT_EQ(reader.openMedia(m, 9, media), OmfStatus::MediaNotFound);  // no such track
    std::string kind;
    EXPECT_EQ(reader.lookupDataKind("omfi:data:Sound", kind), OmfStatus::Ok);
    EXPECT_EQ(reader.lookupDataKind("omfi:data:Smell", kind), OmfStatus::NotFound);
    // Two different failures must give texts that a user can tell apart.
    EXPECT_NE(reader.errorText(OmfStatus::MediaNotFound), reader.errorText(OmfStatus::CorruptContainer));
}

TEST(OmfReader, FailsCleanlyOnEveryCutOfAFile) {
    const test_omf::Bytes file = readerTestScene(2, false);
    const std::string whole = readerTestWalk(file);
    // Starts with the empty file and ends one byte short of the whole, so each proper prefix is
    // tried.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        const test_omf::Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        OmfStatus s = OmfStatus::Ok;
        readerTestWalk(part, &s);
        // The label is at the end: no prefix of the file is a container.
        ASSERT_EQ(s, OmfStatus::NotContainer) << cut;
    }
    // Damage each byte of the table and of the data in turn: whatever opens
    // must walk without fault (the sanitizer builds check the memory side).
    for (std::size_t at = 0; at + 24 < file.size(); ++at) {
        test_omf::Bytes damaged = file;
        // XOR with a non-zero value changes the byte whatever it held: 00 becomes A5 and FF
        // becomes 5A. The result of the walk is ignored, since a damaged file may either open or
        // be refused.
        damaged[at] ^= 0xA5;
        readerTestWalk(damaged);
    }
    // The undamaged file has to open, or the damage loop above would only have exercised refusals.
    EXPECT_NE(whole, "open failed");
}

// A composition over one master mob with n sound clips, laid out either as
// one sequence of n clips or as n tracks of one clip each.
test_omf::Bytes readerTestManyClips(int n, bool asTracks) {
    test_omf::OmfBuilder b(2, true);
    const auto rate = std::make_pair(48000, 1);
    const auto comp = b.mob("CMOB", kComposition, "Long");
    std::vector<std::uint32_t> clips;
    for (int i = 0; i < n; ++i)
        clips.push_back(b.sourceClip("Sound", 4, rate, kMaster, 1, i % 90));
    if (asTracks)
        for (int i = 0; i < n; ++i)
            b.track(comp, static_cast<std::uint32_t>(i + 1), rate, "", clips[static_cast<std::size_t>(i)]);
    else
        b.track(comp, 1, rate, "Edit", b.sequence("Sound", 4 * n, rate, clips));
    const auto master = b.mob("MMOB", kMaster, "Take");
    b.track(master, 1, rate, "T1", b.sourceClip("Sound", 100, rate, kFile, 1, 0));
    b.fileMob(kFile, "WAVD", 48000);
    b.embed(kFile, test_omf::makeWave(2, 48000, 16, readerTestSamples()), false);
    return b.finish();
}

// The bytes a whole walk of the file reads from its container.
std::uint64_t readerTestWalkBytes(const test_omf::Bytes& file) {
    // Zero stands for a file that did not open or gave an empty walk, so the caller must check for
    // it before dividing.
    OmfReader reader;
    reader.beginSession();
    if (reader.openBytes(file) != OmfStatus::Ok)
        return 0;
    const std::string walked = test_omf::OmfWalker(reader).walk();
    return walked.empty() ? 0 : reader.valueBytesRead();
}

TEST(OmfReader, WalkingTwiceTheClipsReadsAboutTwiceTheBytes) {
    for (const bool asTracks : {false, true}) {
        SCOPED_TRACE(asTracks ? "clips as tracks" : "clips in a sequence");
        const std::uint64_t once = readerTestWalkBytes(readerTestManyClips(300, asTracks));
        const std::uint64_t twice = readerTestWalkBytes(readerTestManyClips(600, asTracks));
        // Guards the division below and makes a file that failed to open visible as such.
        ASSERT_GT(once, 0u);
        // Each clip costs the same whatever its place; re-reading the list for
        // each step would make doubling cost about four times as much.
        EXPECT_LE(static_cast<double>(twice) / static_cast<double>(once), 2.2) << once << " " << twice;
    }
}

TEST(OmfReader, AnIteratorStartsAfreshOnAnotherOwnerAndWhenCleared) {
    OmfReader reader;
    reader.beginSession();
    ASSERT_EQ(reader.openBytes(readerTestManyClips(3, false)), OmfStatus::Ok);
    OmfIterator it = -1;
    ASSERT_EQ(reader.allocIterator(it), OmfStatus::Ok);
    OmfHandle comp = 0, track = 0;
    ASSERT_EQ(reader.nextMob(it, OmfMobKind::Composition, comp), OmfStatus::Ok);
    ASSERT_EQ(reader.nextTrack(it, comp, track), OmfStatus::Ok);
    OmfTrackInfo info;
    ASSERT_EQ(reader.trackInfo(track, info), OmfStatus::Ok);
    // The track's segment is the sequence itself, so its handle can be the owner in the component
    // steps below.
    const OmfHandle sequence = info.segment;
    // Folds each status other than Ok into handle 0, so the end of the list can be compared like a
    // part. Each call moves the shared iterator on.
    auto next = [&] {
        OmfHandle part = 0;
        const OmfStatus s = reader.nextComponent(it, sequence, part);
        return s == OmfStatus::Ok ? part : OmfHandle{0};
    };
    // Braces evaluate their items from left to right, so these three calls are made in list order.
    std::vector<OmfHandle> parts{next(), next(), next()};
    EXPECT_EQ(next(), 0u);
    // Three distinct handles could still include one 0 from an early end, so the next check rules
    // that out.
    ASSERT_EQ(std::set<OmfHandle>(parts.begin(), parts.end()).size(), 3u);
    EXPECT_EQ(std::count(parts.begin(), parts.end(), OmfHandle{0}), 0);
    // Moved to the mob and back, then cleared: the sequence starts over.
    EXPECT_EQ(next(), 0u);
    OmfHandle again = 0;
    // Asking for tracks of the mob changes the iterator's owner, so it forgets the sequence and
    // gives the first track again, not the end of the tracks.
    ASSERT_EQ(reader.nextTrack(it, comp, again), OmfStatus::Ok);
    EXPECT_EQ(again, track);
    EXPECT_EQ(next(), parts[0]);
    EXPECT_EQ(next(), parts[1]);
    ASSERT_EQ(reader.clearIterator(it), OmfStatus::Ok);
    EXPECT_EQ(next(), parts[0]);
    // A handle that is no sequence is refused whatever the iterator was on.
    OmfHandle part = 0;
    EXPECT_EQ(reader.nextComponent(it, comp, part), OmfStatus::BadObject);
    // Only one iterator was allocated, so the number after it is unknown, and that is reported
    // even though the sequence is valid.
    EXPECT_EQ(reader.nextComponent(it + 1, sequence, part), OmfStatus::BadHandle);
    reader.disposeIterator(it);
}

}  // namespace
