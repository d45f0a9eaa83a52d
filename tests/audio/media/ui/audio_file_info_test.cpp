// What the import dialog reads of a file: WAVE files chunk by chunk over
// untrusted bytes (formats plain and extensible, the data size, broadcast-wave
// records, chunks whose lengths lie), other files through the media detector;
// the names of format tags; which extensions the import takes; the dialog's
// buffer of several chosen files.
#include "audio/media/ui/audio_file_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "audio/media/ui/audio_import.h"
#include "audio/media/ui/import_dialog.h"
#include "platform/media/acm_stream.h"
#include "platform/media/filter_graph.h"
#include "platform/media/media_sample.h"
#include "platform/system/text.h"
#include "tests/audio/media/ui/riff_builder.h"
#include "tests/support/media_test_files.h"

namespace {

using riff_test::Bytes;
using riff_test::Chunk;
using riff_test::Riff;

// Runs the WAVE reader over bytes held in memory, so the byte-level tests need no file on disk.
// The result code is passed on as it is, because S_FALSE and kBrokenAudioFile mean different
// things to the tests below.
HRESULT Read(const Bytes& bytes, AudioFileInfo* info) {
    riff_test::MemoryBytes source(bytes);
    return ReadWaveFileInfo(source, info);
}

// The name tag is the format tag itself for a plain header. For an extensible one it comes from
// the subformat: the PCM and float identifiers give their classic tags, and one that matches
// neither gives 0, as the MEDIATYPE_Audio case shows.
TEST(AudioFileInfo, ReadsWaveFormatsDataSizeAndTheTagTheyAreNamedBy) {
    const struct {
        const char* what;
        Bytes fmt;
        std::uint16_t channels;
        std::uint16_t bits;
        std::uint16_t nameTag;
    } cases[] = {
        {"plain stereo PCM", riff_test::Fmt(WAVE_FORMAT_PCM, 2, 44100, 16), 2, 16, WAVE_FORMAT_PCM},
        {"extensible PCM", riff_test::FmtExtensible(6, 48000, 24, MEDIASUBTYPE_PCM), 6, 24, WAVE_FORMAT_PCM},
        {"extensible float", riff_test::FmtExtensible(2, 48000, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), 2, 32,
         WAVE_FORMAT_IEEE_FLOAT},
        {"extensible other", riff_test::FmtExtensible(2, 48000, 16, MEDIATYPE_Audio), 2, 16, 0},
        {"compressed tag", riff_test::Fmt(0x55, 1, 22050, 0), 1, 0, 0x55},
    };
    for (const auto& c : cases) {
        const Bytes file = Riff({{"fmt ", c.fmt}, {"data", Bytes(1200, 0)}});
        AudioFileInfo info;
        ASSERT_EQ(Read(file, &info), S_OK) << c.what;
        EXPECT_TRUE(info.isWave) << c.what;
        EXPECT_EQ(info.format.nChannels, c.channels) << c.what;
        EXPECT_EQ(info.format.wBitsPerSample, c.bits) << c.what;
        EXPECT_EQ(info.nameTag, c.nameTag) << c.what;
        EXPECT_EQ(info.dataBytes, 1200u) << c.what;
        EXPECT_FALSE(info.hasBroadcastWave) << c.what;
    }
}

TEST(AudioFileInfo, LengthOfAWaveComesFromItsDataAndOfOtherFilesFromSeconds) {
    AudioFileInfo wave;
    // One and a half seconds of 16-bit stereo: 44100 * 4 * 3 / 2 = 264600 bytes, which at 4 bytes
    // a frame are 66150 frames, or 150 hundredths of a second.
    ASSERT_EQ(Read(Riff({{"fmt ", riff_test::Fmt(1, 2, 44100, 16)}, {"data", Bytes(44100 * 4 * 3 / 2, 0)}}), &wave),
              S_OK);
    std::uint64_t frames = 0, hundredths = 0;
    AudioFileLength(wave, &frames, &hundredths);
    EXPECT_EQ(frames, 66150u);
    EXPECT_EQ(hundredths, 150u);

    AudioFileInfo other;
    // isWave is not set here, so the length has to come from the seconds. The hundredths are cut
    // off like the frames: 2.257 s gives 225, not 226.
    other.format.nSamplesPerSec = 22050;
    other.seconds = 2.257;
    AudioFileLength(other, &frames, &hundredths);
    EXPECT_EQ(frames, 49766u);  // 22050 x 2.257, truncated
    EXPECT_EQ(hundredths, 225u);

    // A format of zero width counts frames as bytes, a rate of zero gives no time.
    AudioFileInfo empty;
    empty.isWave = true;
    empty.dataBytes = 10;
    AudioFileLength(empty, &frames, &hundredths);
    EXPECT_EQ(frames, 10u);
    // Ten frames give 1000 hundredths, the figure that one frame per second would give. A format
    // left as constructed therefore still yields a number instead of dividing by zero.
    EXPECT_EQ(hundredths, 1000u);
}

TEST(AudioFileInfo, BroadcastWaveRecordGivesItsTextsAndTimeReference) {
    // Both 32-bit halves are non-zero and differ, so a reader that drops the high half or swaps
    // the two cannot pass.
    const std::uint64_t reference = (std::uint64_t{3} << 32) | 0x10;
    const Bytes file = Riff({{"fmt ", riff_test::Fmt(1, 1, 48000, 16)},
                             {"bext", riff_test::Bext("Take \xE9", "Vexil", reference)},
                             {"data", Bytes(96, 0)}});
    AudioFileInfo info;
    ASSERT_EQ(Read(file, &info), S_OK);
    ASSERT_TRUE(info.hasBroadcastWave);
    // The file reader only hands over the raw record; the texts are taken out of it in this second
    // step. That is why the short record further down can be tested without building a file around
    // it.
    const BroadcastWaveTexts texts = ReadBroadcastWaveTexts(info.broadcastWave);
    EXPECT_EQ(texts.description, u"Take \u00E9");  // from Windows-1252
    EXPECT_EQ(texts.originator, u"Vexil");
    EXPECT_EQ(texts.originatorReference, u"REF-0001");
    EXPECT_EQ(texts.date, u"2024-05-06");  // ten bytes without a terminator
    EXPECT_EQ(texts.time, u"07:08:09");
    EXPECT_EQ(texts.timeReference, reference);

    // A short record leaves the fields it lacks empty.
    const BroadcastWaveTexts cut = ReadBroadcastWaveTexts(Bytes{'a', 'b'});
    EXPECT_EQ(cut.description, u"ab");
    EXPECT_EQ(cut.originator, u"");
    EXPECT_EQ(cut.timeReference, 0u);
}

// Two kinds of refusal are kept apart. S_FALSE means the bytes are not a RIFF file of the WAVE
// form, while kBrokenAudioFile means the header matched but a chunk is absent, too short or
// reaches past the end. A third value in a chunk's braces is the length its header claims in place
// of the real one.
TEST(AudioFileInfo, DamagedWaveFilesAreBrokenAndOtherBytesAreNoWave) {
    const Bytes fmt = riff_test::Fmt(1, 2, 44100, 16);
    const Bytes data(64, 0);
    const struct {
        const char* what;
        Bytes file;
        HRESULT want;
    } cases[] = {
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, S_FALSE},
        {"another form", Riff({{"fmt ", fmt}}, "AVI "), S_FALSE},
        {"shorter than a header", Bytes{'R', 'I', 'F', 'F'}, S_FALSE},
        {"no fmt", Riff({{"data", data}}), kBrokenAudioFile},
        {"no data", Riff({{"fmt ", fmt}}), kBrokenAudioFile},
        // A format under its 16 base bytes would leave the rate and depth unset.
        {"fmt of 14 bytes", Riff({{"fmt ", Bytes(fmt.begin(), fmt.begin() + 14)}, {"data", data}}), kBrokenAudioFile},
        {"fmt longer than the file", Riff({{"fmt ", fmt, 4000}}), kBrokenAudioFile},
        {"chunk before fmt leaves the file", Riff({{"LIST", Bytes(4, 0), 0x7FFFFFF0}, {"fmt ", fmt}, {"data", data}}),
         kBrokenAudioFile},
        {"bext longer than the file", Riff({{"fmt ", fmt}, {"data", data}, {"bext", Bytes(10, 0), 900}}),
         kBrokenAudioFile},
    };
    for (const auto& c : cases) {
        AudioFileInfo info;
        // 77 is a marker no case would produce. It has to survive both kinds of refusal, so the
        // reader may fill the caller's record only once the whole file has been accepted.
        info.dataBytes = 77;
        EXPECT_EQ(Read(c.file, &info), c.want) << c.what;
        EXPECT_EQ(info.dataBytes, 77u) << c.what << ": a failed read leaves the record";
    }
}

// A data chunk that claims too much is tolerated, unlike a fmt or bext chunk that does the same:
// 4000 bytes are claimed, 400 are there, and 400 are counted.
TEST(AudioFileInfo, DataCutShortCountsTheBytesThereAndOddChunksArePadded) {
    Bytes file = Riff({{"fmt ", riff_test::Fmt(1, 2, 44100, 16)},
                       {"LIST", Bytes(5, 1)},  // odd: one pad byte follows
                       {"data", Bytes(400, 0), 4000}});
    AudioFileInfo info;
    // Success also depends on the pad byte after the five LIST bytes. Without skipping it the
    // reader would look for the next chunk header one byte early and never find "data".
    ASSERT_EQ(Read(file, &info), S_OK);
    EXPECT_EQ(info.dataBytes, 400u);

    // A RIFF size larger than the file is held to the file.
    file[4] = 0xFF;
    // Bytes 4 to 7 hold the RIFF size in little-endian order, so setting the two low ones makes it
    // at least 65535, far more than the few hundred bytes in the file.
    file[5] = 0xFF;
    ASSERT_EQ(Read(file, &info), S_OK);
    EXPECT_EQ(info.dataBytes, 400u);
}

TEST(AudioFileInfo, EveryCutOfAFileFailsCleanlyOrReadsWhatIsThere) {
    const Bytes whole = Riff({{"fmt ", riff_test::FmtExtensible(2, 44100, 16, MEDIASUBTYPE_PCM)},
                              {"bext", riff_test::Bext("d", "o", 7)},
                              {"data", Bytes(256, 3)}});
    // Both ends are included: size 0 is an empty source and the last round is the undamaged file.
    // The cuts between them fall inside chunk headers as well as inside chunk bodies.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        AudioFileInfo info;
        const HRESULT hr = Read(cut, &info);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE || hr == kBrokenAudioFile) << size;
        if (hr == S_OK) {
            // The bytes counted can never exceed the bytes that exist, even though the data header
            // still claims all 256 after a cut.
            EXPECT_LE(info.dataBytes, size) << size;
        }
    }
}

class AudioFileInfoFiles : public ::testing::Test {
protected:
    // An empty environment variable counts as unset. The process id in the folder name keeps test
    // processes that run side by side from deleting each other's files.
    void SetUp() override {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        dir = (base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
              ("audio-file-info-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    // Runs after a failed ASSERT in the test body too, so the folder does not outlive a failing
    // test.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(AudioFileInfoFiles, CompressedFileIsMeasuredInSecondsAndAMissingFileIsRefused) {
    const std::string mp3 = (dir / "tone.mp3").string();
    // WriteMedia returns an error text, and an empty one means success. Comparing with "" puts the
    // reason into the failure message.
    ASSERT_EQ(media_test::WriteMedia(mp3, {"mp3", true, {"libmp3lame", 44100, 2}, false, 1.5}), "");
    AudioFileInfo info;
    ASSERT_EQ(ReadAudioFileInfo(platform::text::fromUtf8(mp3), &info), S_OK);
    EXPECT_FALSE(info.isWave);
    EXPECT_EQ(info.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(info.format.nChannels, 2);
    // MP3 stores whole frames of samples and the encoder adds padding, so the measured length is
    // only close to 1.5 s. The frame count below is therefore checked against the measured
    // seconds.
    EXPECT_NEAR(info.seconds, 1.5, 0.1);
    std::uint64_t frames = 0, hundredths = 0;
    AudioFileLength(info, &frames, &hundredths);
    EXPECT_EQ(frames, static_cast<std::uint64_t>(44100 * info.seconds));

    EXPECT_EQ(ReadAudioFileInfo(platform::text::fromUtf8((dir / "none.wav").string()), &info), E_ACCESSDENIED);

    const std::string wav = (dir / "short.wav").string();
    const Bytes file = Riff({{"fmt ", Bytes(12, 1)}, {"data", Bytes(8, 0)}});
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before it is read. Its fmt chunk of 12 bytes is under the 16 required.
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));
    EXPECT_EQ(ReadAudioFileInfo(platform::text::fromUtf8(wav), &info), kBrokenAudioFile);
}

TEST(AudioFormatTagNames, PcmIsNamedHereOtherTagsByTheirDecoderFloatAndUnknownTagsNot) {
    // The structure size has to be set before the call, since the function checks it. The details
    // start zeroed, so a refused tag yields an empty name, and the caller judges by the result
    // code.
    auto name = [](std::uint32_t tag, MMRESULT* result) {
        ACMFORMATTAGDETAILSW details{};
        details.cbStruct = sizeof details;
        details.dwFormatTag = tag;
        *result = acmFormatTagDetailsW(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG);
        return std::u16string(details.szFormatTag);
    };
    MMRESULT result = 0;
    EXPECT_EQ(name(WAVE_FORMAT_PCM, &result), u"PCM");
    EXPECT_EQ(result, MMSYSERR_NOERROR);
    const std::u16string mp3 = name(0x55, &result);
    EXPECT_EQ(result, MMSYSERR_NOERROR);
    EXPECT_NE(mp3.find(u"MP3"), std::u16string::npos) << platform::text::toUtf8(mp3);
    name(WAVE_FORMAT_IEEE_FLOAT, &result);
    EXPECT_EQ(result, ACMERR_NOTPOSSIBLE);
    name(0xFFF0, &result);
    EXPECT_EQ(result, ACMERR_NOTPOSSIBLE);

    ACMFORMATTAGDETAILSW small{};
    // A size too small for the structure is a bad parameter, which is reported differently from a
    // tag nobody can name.
    small.cbStruct = 8;
    EXPECT_EQ(acmFormatTagDetailsW(nullptr, &small, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_INVALPARAM);
}

TEST(ImportableFileTypes, TheTenExtensionsInAnyCaseAndNothingElse) {
    for (const char16_t* ext : {u".wav", u".WAV", u".Mp3", u".wma", u".aif", u".AIFF", u".ogg", u".asf", u".wmv",
                                u".flac", u".M4A"})
        EXPECT_TRUE(IsImportableFileType(ext)) << platform::text::toUtf8(ext);
    // The leading dot is part of the match and the whole text has to agree, so "wav" and ".wavx"
    // both fail.
    for (const char16_t* ext : {u"wav", u"", u".", u".wavx", u".txt", u"mp3", u".mid"})
        EXPECT_FALSE(IsImportableFileType(ext)) << platform::text::toUtf8(ext);
    EXPECT_FALSE(IsImportableFileType(nullptr));
}

TEST(ImportDialogSelection, OnePathOrAFolderWithNamesAndTheStructureSize) {
    const char16_t one[] = u"/music/a.wav\0";
    EXPECT_EQ(SplitDialogSelection(one, std::size(one)), std::vector<std::u16string>{u"/music/a.wav"});
    // The dialog's layout for several files is the folder, then bare names, each ended by a null
    // and the list by an empty entry. A space is part of a name, so "b c.wav" stays whole.
    const char16_t several[] = u"/music\0a.wav\0b c.wav\0\0";
    EXPECT_EQ(SplitDialogSelection(several, std::size(several)),
              (std::vector<std::u16string>{u"/music/a.wav", u"/music/b c.wav"}));
    EXPECT_TRUE(SplitDialogSelection(u"", 1).empty());
    EXPECT_TRUE(SplitDialogSelection(nullptr, 4).empty());
    EXPECT_EQ(ImportDialogStructSize(4), 76u);
    // The size steps up between 4 and 5 and stays at 88 for 10, so the larger one is not tied to a
    // single value.
    EXPECT_EQ(ImportDialogStructSize(5), 88u);
    EXPECT_EQ(ImportDialogStructSize(10), 88u);
}

}  // namespace
