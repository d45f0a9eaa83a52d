// Pitch detection: the note and pitch-wheel rules fed with the periods of
// synthetic sines (glides, jumps, short changes, noise, keys out of the
// MIDI range), and whole runs over a real wave file of a sine through the
// program's pitch component: the destination track, a run without audio,
// undo and redo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/plugins/offline/pitch_time_component.h"
#include "interfaces/audio_command_dialogs.h"
#include "model/time/tempo_map.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/ui/dialog.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "ui/commands/cmd_aud_pitch_detect.h"

namespace {

constexpr std::int32_t kRate = 44100;

struct Out {
    std::int32_t kind;  // 0x90 note, 0xE0 wheel
    std::int32_t tick;
    std::int32_t value;     // key, or the wheel value (-8191..8191)
    std::int32_t duration;  // notes
};

std::vector<Out> Read(CStream* stream) {
    std::vector<Out> out;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        CEvent e;
        stream->GetEventAbs(&e, i);
        const std::int32_t tick = e.GetTime(stream->GetConverter()).GetTick();
        if (e.GetKind() == CEvent::NOTE)
            out.push_back({0x90, tick, e.GetKey(), e.GetDuration(stream->GetConverter(), false).GetTick()});
        else if ((e.GetKind() & 0xF0) == CEvent::WHEEL)
            out.push_back({0xE0, tick, e.GetData()[0] + 128 * e.GetData()[1] - 8192, 0});
    }
    return out;
}

std::vector<Out> Only(const std::vector<Out>& all, std::int32_t kind) {
    std::vector<Out> out;
    for (const Out& o : all)
        if (o.kind == kind)
            out.push_back(o);
    return out;
}

std::int32_t PeriodOf(double hz) { return static_cast<std::int32_t>(std::lround(kRate / hz)); }
double Semitones(double hz, double semis) { return hz * std::pow(2.0, semis / 12.0); }

// The rules alone: the command writes into a stream of its own, at 120 bpm.
class PitchRulesTest : public aud_cmd_test::AudCommandFixture {
protected:
    void SetUp() override {
        AudCommandFixture::SetUp();
        CTempoEntry tempo;
        tempo.tempo = 12000;
        seq->GetTempoMap()->Reset(seq, tempo);
        out = CStream::CreateStream(AudioTrack(1), 1, CStream::kTrackStream);
        ASSERT_NE(out, nullptr);
        options = PitchDetectOptions{};
        Set(options.minNoteTicks, 15);
        Set(options.minWheelTicks, 1);
    }
    static void Set(CProperty& p, std::int32_t v) { p.SetValue(COleVariant(v, VT_I4)); }
    // Starts an event one second in (tick 1920).
    void Begin() {
        command.TakeOptions(options);
        command.SetOutput(out, seq->GetTimeServer(), kRate);
        command.BeginEvent(kRate);
    }
    // Feeds `steps` results of the frequency (confidence 0.95).
    void Feed(double hz, int steps, double confidence = 0.95) {
        for (int i = 0; i < steps; ++i)
            command.OnPitch(PeriodOf(hz), confidence);
    }
    PitchDetectOptions options;
    CCmdAudPitchDetect command;
    CStream* out = nullptr;
};

TEST_F(PitchRulesTest, AGlideInsideTheBendRangeBendsOneNoteWithWheelEventsSpacedByTheMinimum) {
    Set(options.minWheelTicks, 5);
    Begin();
    Feed(220.0, 100);
    // Up one and a half semitones in small steps: inside the bend range of 2.
    for (int i = 1; i <= 150; ++i)
        Feed(Semitones(220.0, 1.5 * i / 150), 2);
    const auto glide = Only(Read(out), 0xE0);
    ASSERT_GT(glide.size(), 15u);
    for (std::size_t i = 1; i < glide.size(); ++i)
        EXPECT_GT(glide[i].value, glide[i - 1].value) << i;
    // The last bend is near +1.5 of 2 semitones (about 6143).
    EXPECT_NEAR(glide.back().value, 6143, 300);
    // A fast wiggle of the period (a change every 2 ticks or so): wheel
    // events no closer than 6 ticks.
    for (int i = 0; i < 400; ++i)
        command.OnPitch(i % 2 ? 184 : 185, 0.95);
    command.Emit(-1, 0);
    const auto all = Read(out);
    const auto notes = Only(all, 0x90);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].value, 57);
    const auto wheels = Only(all, 0xE0);
    ASSERT_GT(wheels.size(), glide.size() + 20);
    for (std::size_t i = 1; i < wheels.size(); ++i)
        EXPECT_GE(wheels[i].tick - wheels[i - 1].tick, 6) << i;
}

TEST_F(PitchRulesTest, NoteRules) {
    const struct {
        const char* name;
        std::int32_t minNoteTicks;
        std::vector<std::pair<double, int>> script;  // hz (0: noise), steps
        std::vector<std::int32_t> keys;              // notes written, in order
    } cases[] = {
        {"a jump of a third starts a new note", 15, {{440.0, 300}, {Semitones(440.0, 4), 300}}, {69, 73}},
        {"a bend of one semitone does not", 15, {{440.0, 300}, {Semitones(440.0, 1), 300}}, {69}},
        // 40 steps of 100 samples is about 174 ticks: under the 400-tick minimum.
        {"a change sooner than the shortest note is ignored", 400,
         {{440.0, 40}, {Semitones(440.0, 4), 40}, {440.0, 600}}, {69}},
        {"noise ends the note", 15, {{440.0, 300}, {0.0, 300}, {Semitones(440.0, 7), 300}}, {69, 76}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out->DeleteEvents(0, out->GetEventCount());
        Set(options.minNoteTicks, c.minNoteTicks);
        Begin();
        for (const auto& [hz, steps] : c.script) {
            if (hz == 0.0)
                Feed(440.0, steps, 0.1);
            else
                Feed(hz, steps);
        }
        command.Emit(-1, 0);
        std::vector<std::int32_t> keys;
        for (const Out& n : Only(Read(out), 0x90))
            keys.push_back(n.value);
        EXPECT_EQ(keys, c.keys);
    }
}

TEST_F(PitchRulesTest, NoiseEndsTheNoteOnceItLastedItsShortestLengthAndKeepsTheWheel) {
    Set(options.minNoteTicks, 100);
    Begin();
    Feed(Semitones(440.0, 0.3), 300);  // key 69 bent up
    const auto before = Only(Read(out), 0xE0);
    ASSERT_FALSE(before.empty());
    Feed(440.0, 300, 0.1);
    const auto all = Read(out);
    const auto notes = Only(all, 0x90);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].value, 69);
    EXPECT_GE(notes[0].duration, 100);
    EXPECT_EQ(Only(all, 0xE0).size(), before.size());  // no wheel back to the centre
}

TEST_F(PitchRulesTest, KeysOutsideTheMidiRangeAreClampedAndTheWheelKeepsTheUnclampedRemainder) {
    const struct {
        std::int32_t period;
        std::int32_t key;
        std::int32_t wheel;
    } cases[] = {
        // 14700 Hz: 60.746 semitones over A 440, key 130; remainder -0.254.
        {3, 127, -1040},
        // 4 Hz: -81.376 semitones, key -12; remainder -0.376.
        {11025, 0, -1541},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        out->DeleteEvents(0, out->GetEventCount());
        Begin();
        for (int i = 0; i < 2000 / std::max(c.period, 1) + 20; ++i)
            command.OnPitch(c.period, 0.95);
        command.Emit(-1, 0);
        const auto all = Read(out);
        const auto notes = Only(all, 0x90);
        const auto wheels = Only(all, 0xE0);
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0].value, c.key);
        ASSERT_FALSE(wheels.empty());
        EXPECT_EQ(wheels[0].value, c.wheel);
    }
}

// Accepts the option sheet, counting its runs.
class AcceptingDialogs final : public IAudioCommandDialogs {
public:
    int RunDetectPitch(PitchDetectOptions*, CSeq*, CCommand*) override {
        ++runs;
        return answer;
    }
    int RunChangeAudioFormat(std::int32_t*, std::int32_t*) override { return IDCANCEL; }
    int MessageBoxOkCancelById(UINT, UINT) override { return IDCANCEL; }
    int runs = 0;
    int answer = IDOK;
};

class PitchDetectRunTest : public aud_cmd_test::AudCommandFixture {
protected:
    void SetUp() override {
        AudCommandFixture::SetUp();
        component.Attach(CreatePitchTimeComponent());
        ASSERT_TRUE(component);
        ASSERT_EQ(component.As(&control), S_OK);
        SetAudPitchTime(component.Get(), control.Get());
        SetAudioCommandDialogs(&dialogs);
        GetPitchDetectOptions() = PitchDetectOptions{};
        PitchDetectDestDefaulted() = 0;
        Wave("a440.wav", 1, kRate, [](std::int64_t i) {
            return static_cast<std::int32_t>(std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / kRate)));
        });
    }
    void TearDown() override {
        SetAudioCommandDialogs(nullptr);
        SetAudPitchTime(nullptr, nullptr);
        control.Reset();
        component.Reset();
        AudCommandFixture::TearDown();
    }
    platform::com::ComPtr<IUnknown> component;
    platform::com::ComPtr<IPitchTimeControl> control;
    AcceptingDialogs dialogs;
};

TEST_F(PitchDetectRunTest, ASineBecomesOneNoteOnANewTrackThatUndoTakesAwayWithItsClip) {
    CTrack* audio = AudioTrack(1, u"Voice");
    Clip(audio, "a440.wav");
    SelectSamples(0, kRate);
    ASSERT_EQ(seq->GetTrackCount(FALSE), 1);
    ASSERT_TRUE(Run(new CCmdAudPitchDetect));
    EXPECT_EQ(dialogs.runs, 1);
    // The first track has clips: the destination is one past it, a new track.
    EXPECT_EQ(GetPitchDetectOptions().destTrack.Get(), 2);
    ASSERT_EQ(seq->GetTrackCount(FALSE), 2);
    CTrack* made = nullptr;
    ASSERT_TRUE(SUCCEEDED(seq->GetTrack(1, &made)) && made);
    ASSERT_EQ(made->GetStreamCount(), 1);
    const auto notes = Only(Read(made->GetStreamAt(0)), 0x90);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].value, 69);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), 1);
    ASSERT_TRUE(document.history.Redo());
    ASSERT_EQ(seq->GetTrackCount(FALSE), 2);
    ASSERT_TRUE(SUCCEEDED(seq->GetTrack(1, &made)) && made);
    EXPECT_EQ(made->GetStreamCount(), 1);
}

TEST_F(PitchDetectRunTest, AnExistingTrackAtTheDestinationPositionGetsTheClip) {
    CTrack* audio = AudioTrack(1, u"Voice");
    Clip(audio, "a440.wav");
    // A second track whose id is not its position: the clip goes to the
    // track at position 2, never to the track whose id is 2.
    CTrack* target = AudioTrack(7, u"Target");
    ASSERT_NE(target, nullptr);
    SelectSamples(0, kRate);
    PitchDetectDestDefaulted() = 1;
    GetPitchDetectOptions().destTrack.SetValue(COleVariant(std::int32_t{2}, VT_I4));
    ASSERT_TRUE(Run(new CCmdAudPitchDetect));
    EXPECT_EQ(seq->GetTrackCount(FALSE), 2);
    CTrack* now = nullptr;
    ASSERT_TRUE(SUCCEEDED(seq->GetTrackById(7, &now)) && now);
    ASSERT_EQ(now->GetStreamCount(), 1);
    EXPECT_FALSE(Only(Read(now->GetStreamAt(0)), 0x90).empty());
    ASSERT_TRUE(document.history.Undo());
    ASSERT_TRUE(SUCCEEDED(seq->GetTrackById(7, &now)) && now);
    EXPECT_EQ(now->GetStreamCount(), 0);
}

TEST_F(PitchDetectRunTest, NoAudioMakesNoTrackAndACancelledSheetNothing) {
    CTrack* midi = AudioTrack(1, u"Keys");
    CStream* stream = CStream::CreateStream(midi, 0, CStream::kTrackStream);
    CEvent note(CEvent::NOTE, CXTime(seq->GetTimeServer(), std::int32_t{0}));
    ASSERT_EQ(stream->InsertEvent(0, note), 1);
    ASSERT_TRUE(selection->SelectEvent(stream, 0));
    SelectSamples(0, kRate);
    ASSERT_TRUE(Run(new CCmdAudPitchDetect));
    EXPECT_EQ(seq->GetTrackCount(FALSE), 1);

    dialogs.answer = IDCANCEL;
    EXPECT_FALSE(Run(new CCmdAudPitchDetect));
    SetAudioCommandDialogs(nullptr);
    EXPECT_FALSE(Run(new CCmdAudPitchDetect));  // no page: nothing runs
    EXPECT_EQ(seq->GetTrackCount(FALSE), 1);
}

}  // namespace
