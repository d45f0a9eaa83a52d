// The audio command frame and the one-step audio commands on real wave
// files: the walk's work list and its track, the sniffer's edges, the error
// report; reverse, normalize, louder and softer over the selected range,
// each undone and redone with the old files left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_error.h"
#include "audio/data/aud_fx_gain.h"
#include "model/events/event.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "ui/commands/audio_edit_helpers.h"
#include "ui/commands/cmd_aud_gain.h"

namespace {

using aud_cmd_test::ShownAudioErrors;

// Records what the walk handed to Process.
class ProbeAudCommand final : public CCmdAud {
public:
    std::uint32_t GetCommandId() override { return 1; }
    BOOL Process(CSelection*) override {
        ++calls;
        position = GetTrackPosition();
        name = GetTrackName();
        return TRUE;
    }
    int calls = 0;
    std::int32_t position = -2;
    std::u16string name;
};

class AudGainCommandsTest : public aud_cmd_test::AudCommandFixture {
protected:
    // A mono clip of 4000 frames holding the value of each frame.
    CStream* RampClip(CTrack* track, std::int32_t at = 0) {
        Wave("ramp.wav", 1, 4000, [](std::int64_t i) { return static_cast<std::int32_t>(i); });
        return Clip(track, "ramp.wav", at);
    }
};

TEST_F(AudGainCommandsTest, TheWalkSkipsProcessWithoutAudioAndNamesTheFirstTrackMet) {
    AudioTrack(1, u"Empty");
    auto* none = new ProbeAudCommand;
    ASSERT_TRUE(none->Do(selection.get()));
    EXPECT_EQ(none->calls, 0);
    delete none;

    Wave("flat.wav", 1, 2000, [](std::int64_t) { return 100; });
    Clip(AudioTrack(4, u"Drums"), "flat.wav");
    Clip(AudioTrack(2, u"Bass"), "flat.wav");
    SelectSamples(0, 2000);
    auto* probe = new ProbeAudCommand;
    ASSERT_TRUE(probe->Do(selection.get()));
    EXPECT_EQ(probe->calls, 1);
    // The walk visits the selection in its own order (the streams' addresses): whichever track it
    // meets first names the work, by its place in the project's order.
    ASSERT_TRUE(probe->name == u"Drums" || probe->name == u"Bass");
    EXPECT_EQ(probe->position, seq->GetTrackIndex(probe->name == u"Drums" ? 4 : 2));
    delete probe;
}

TEST_F(AudGainCommandsTest, TheSnifferCountsOnlyEventsInsideTheRange) {
    Wave("flat.wav", 1, 1000, [](std::int64_t) { return 100; });
    CTrack* track = AudioTrack(1);
    Clip(track, "flat.wav", 0);     // ends exactly at From
    Clip(track, "flat.wav", 1000);  // inside
    Clip(track, "flat.wav", 3000);  // starts exactly at Thru
    SelectSamples(1000, 3000);
    std::int32_t count = -1;
    EXPECT_TRUE(SelectionContainsAudio(selection.get(), &count));
    EXPECT_EQ(count, 1);
    SelectSamples(1001, 1999);
    EXPECT_TRUE(SelectionContainsAudio(selection.get(), &count));
    EXPECT_EQ(count, 1);
    SelectSamples(2000, 3000);
    EXPECT_FALSE(SelectionContainsAudio(selection.get(), &count));
    EXPECT_EQ(count, 0);
}

TEST_F(AudGainCommandsTest, ReverseRewritesOnlyTheRangeIntoANewFileAndUndoKeepsTheOldOne) {
    CStream* stream = RampClip(AudioTrack(1));
    SelectSamples(1000, 3000);
    const std::vector<std::u16string> before = FilesOf(ClipAt(stream));
    const auto bytes = FileBytes();

    ASSERT_TRUE(Run(new CCmdAudReverse));
    std::vector<std::int16_t> expected(4000);
    for (std::int32_t i = 0; i < 4000; ++i)
        expected[i] = static_cast<std::int16_t>(i >= 1000 && i < 3000 ? 3999 - i : i);
    EXPECT_EQ(Samples(ClipAt(stream)), expected);
    EXPECT_EQ(AudioFolder().size(), 1u);
    EXPECT_NE(FilesOf(ClipAt(stream)), before);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(FilesOf(ClipAt(stream)), before);
    for (const auto& [path, content] : bytes)
        EXPECT_EQ(FileBytes().at(path), content) << path;
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Samples(ClipAt(stream)), expected);
    EXPECT_TRUE(ShownAudioErrors().empty());
}

// A looped clip of four slices, two to a repetition: reversing the second slice alone gives the
// fourth, its repeat in the next repetition, the same new audio; the first and third keep theirs,
// and undo gives the repeat its old audio back.
TEST_F(AudGainCommandsTest, ALoopedClipsRepeatsCarryTheNewAudio) {
    Wave("ramp.wav", 1, 4000, [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    CTrack* track = AudioTrack(1);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    for (std::int32_t i = 0; i < 4; ++i) {
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
        CRegion block;
        ASSERT_EQ(block.BindToFile(AudioDoc(), SourcePath("ramp.wav").c_str()), 1);
        clip->GetImp()->SetBlocks({block});
        CEvent wave(*clip);
        wave.SetTick(i * 480);
        ASSERT_EQ(stream->InsertEvent(i, wave), 1);
    }
    CStreamLoopRemix* loop = stream->EnsureLoopRemix();
    ASSERT_NE(loop, nullptr);
    loop->SetBeats(1);  // two slices to each 960-tick repetition
    loop->SetEnabled(1);
    ASSERT_TRUE(stream->IsLoopEnabled());
    ASSERT_TRUE(selection->SelectEvent(stream, 1));
    selection->SelectTrackId(track->GetTrackId(), TRUE);
    SelectSamples(0, 4 * 11025 + 4000);
    const std::vector<std::int16_t> ramp = Samples(ClipAt(stream, 0));
    const std::vector<std::int16_t> reversed(ramp.rbegin(), ramp.rend());

    ASSERT_TRUE(Run(new CCmdAudReverse));
    const auto slices = [&] {
        std::vector<std::vector<std::int16_t>> out;
        for (std::int32_t i = 0; i < 4; ++i)
            out.push_back(Samples(ClipAt(stream, i)));
        return out;
    };
    EXPECT_EQ(slices(), (std::vector<std::vector<std::int16_t>>{ramp, reversed, ramp, reversed}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(slices(), (std::vector<std::vector<std::int16_t>>{ramp, ramp, ramp, ramp}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(slices(), (std::vector<std::vector<std::int16_t>>{ramp, reversed, ramp, reversed}));
}

TEST_F(AudGainCommandsTest, NormalizeRaisesOnlyTheSelectedRange) {
    // 4000 inside the range, 16000 outside it: the peak that counts is the
    // range's, and the louder audio around it stays as it was.
    Wave("steps.wav", 1, 4000, [](std::int64_t i) { return i >= 1000 && i < 3000 ? 4000 : 16000; });
    CStream* stream = Clip(AudioTrack(1), "steps.wav");
    SelectSamples(1000, 3000);
    ASSERT_TRUE(Run(new CCmdAudNormalize));
    const std::vector<std::int16_t> after = Samples(ClipAt(stream));
    for (std::int32_t i = 0; i < 4000; ++i) {
        if (i >= 1000 && i < 3000)
            ASSERT_GE(after[i], 32766) << i;
        else
            ASSERT_EQ(after[i], 16000) << i;
    }
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Samples(ClipAt(stream))[1500], 4000);
}

TEST_F(AudGainCommandsTest, LouderThenSofterMultipliesByTheProductOfTheirGains) {
    Wave("flat.wav", 2, 1000, [](std::int64_t i) { return i % 2 ? -25000 : 10000; });
    CStream* stream = Clip(AudioTrack(1), "flat.wav");
    SelectSamples(0, 1000);
    ASSERT_TRUE(Run(new CCmdAudLouder));
    EXPECT_NEAR(Samples(ClipAt(stream))[0], 14142, 1);
    // Louder saturates -25000 x 1.4142 at full scale.
    EXPECT_EQ(Samples(ClipAt(stream))[1], -32768);
    ASSERT_TRUE(Run(new CCmdAudSofter));
    const double product = 14142.0 * 7071.0 / 1e8;
    EXPECT_NEAR(Samples(ClipAt(stream))[0], 10000 * product, 1);
    EXPECT_NEAR(Samples(ClipAt(stream))[1], -32768 * 0.7071, 1);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_NEAR(Samples(ClipAt(stream))[0], 14142, 1);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Samples(ClipAt(stream))[0], 10000);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_NEAR(Samples(ClipAt(stream))[0], 14142, 1);
}

TEST_F(AudGainCommandsTest, AFailingWriteChangesNothingAndReportsOnce) {
    CStream* stream = RampClip(AudioTrack(1));
    SelectSamples(0, 4000);
    const std::vector<std::u16string> before = FilesOf(ClipAt(stream));
    // The audio folder is a file: the effect cannot make its file there.
    std::filesystem::remove_all(home.path() / "audio");
    std::ofstream(home.path() / "audio") << "not a folder";
    for (CCommand* command : std::vector<CCommand*>{new CCmdAudReverse, new CCmdAudNormalize,
                                                    new CCmdAudLouder}) {
        ShownAudioErrors().clear();
        EXPECT_FALSE(Run(command));
        EXPECT_EQ(ShownAudioErrors().size(), 1u);
        EXPECT_EQ(FilesOf(ClipAt(stream)), before);
        EXPECT_EQ(Samples(ClipAt(stream))[10], 10);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / "audio"));
    EXPECT_FALSE(document.history.Undo());
}

// The report's text by the kind of the last status: the audio side's own codes, the plain
// component failures, and every other code named by its class and shown by its number; a
// cancel and a success report nothing.
TEST_F(AudGainCommandsTest, TheLastErrorsTextFollowsItsKind) {
    struct Case {
        std::uint32_t status;
        const char16_t* text;  // null: nothing reported
    };
    const Case cases[] = {
        {0x8CA00020u, u"The audio is in a format that cannot be used here, or its format does not match."},
        {0x8CA00106u, u"A work file could not be written: the disk may be full."},
        {0x8CA00103u, u"A sound engine error occurred (0x8CA00103)."},
        {0x80004001u, u"This operation is not supported."},
        {0x80004005u, u"The operation failed."},
        {0x8007000Eu, u"A Win32 error occurred (0x8007000E)."},
        {0x800D0010u, u"A Windows Media error occurred (0x800D0010)."},
        {0x80040216u, u"A DirectShow error occurred (0x80040216)."},
        {0x8004022Au, u"A DirectShow error occurred (0x8004022A).\nThis operation is not supported."},
        {0x8CA00042u, u"A sound engine error occurred (0x8CA00042)."},
        {0x80040266u, u"A system error occurred (0x80040266)."},
        {0x80040154u, u"A system error occurred (0x80040154)."},
        {0x80004004u, nullptr},
        {0x00000001u, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        SetLastAudioError(static_cast<HRESULT>(c.status));
        std::u16string text = u"unchanged";
        EXPECT_EQ(FormatLastAudioError(&text), c.text != nullptr);
        EXPECT_EQ(PeekLastAudioError(), static_cast<HRESULT>(c.status)) << "formatting leaves the word";
        if (c.text)
            EXPECT_EQ(text, c.text);
        ShownAudioErrors().clear();
        EXPECT_FALSE(ReportLastAudioErrorFor(seq));
        EXPECT_EQ(ShownAudioErrors(), c.text ? std::vector<std::u16string>{c.text} : std::vector<std::u16string>{});
        EXPECT_EQ(PeekLastAudioError(), S_OK) << "the report takes the word";
    }
}

TEST_F(AudGainCommandsTest, APendingReporterReportWinsOverTheLastError) {
    IErrorUI* reporter = AudioDoc()->GetErrorUI();
    ASSERT_NE(reporter, nullptr);
    ASSERT_EQ(reporter->SetError(static_cast<HRESULT>(0xC0000100u), u"a", u"b"), S_OK);
    SetLastAudioError(E_FAIL);
    EXPECT_FALSE(ReportLastAudioErrorFor(seq));
    EXPECT_FALSE(reporter->HasError());
    EXPECT_TRUE(ShownAudioErrors().empty());
    EXPECT_EQ(PeekLastAudioError(), E_FAIL);

    EXPECT_FALSE(ReportLastAudioErrorFor(seq));
    ASSERT_EQ(ShownAudioErrors().size(), 1u);
    EXPECT_EQ(PeekLastAudioError(), S_OK);
    // Nothing pending: nothing shown.
    EXPECT_FALSE(ReportLastAudioErrorFor(seq));
    EXPECT_EQ(ShownAudioErrors().size(), 1u);
}

}  // namespace
