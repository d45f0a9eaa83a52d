// Track automation through copy and paste on a project whose envelopes have
// real connections: a pasted envelope joins the matching envelope of the
// destination track or a new one, takes the parameter that stands for it on
// a track of another kind, moves with the paste time and repetitions, and
// goes again with one undo.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/mp_curve_type.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_composite.h"
#include "tests/ui/commands/clip_fixture.h"
#include "tests/ui/commands/paste_runs.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/paste_automation.h"
#include "ui/commands/paste_command.h"
#include "ui/shell/clipboard_seq.h"

namespace vexil_test {
namespace {

using platform::com::guidOf;
using paste_automation::EnvelopeParam;

constexpr GUID kVolumeParam = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kPanParam = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kMuteParam = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kControllerParam = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kOnOffParam = guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");
// All bits set is -1 as a signed number. The table test writes the same index as -1, and Describe
// casts to unsigned so that the two forms compare equal.
constexpr std::uint32_t kAnyIndex = 0xFFFFFFFFu;

// Builds track envelopes connected to real parameters, copies them to the clipboard, pastes them
// and reads back what the destination holds. Envelope and CopyEnvelope prepare the source, Paste
// runs the command, and Envelopes, Points and Describe turn the result into values that can be
// compared.
class PasteAutomationTest : public EnvelopeClipFixture {
protected:
    void SetUp() override {
        EnvelopeClipFixture::SetUp();
        doc->topology.nextTrackId = 6;
    }
    void TearDown() override {
        // The clipboard is shared by the whole program and its record points at the source
        // project, so it is emptied before the base fixture is torn down.
        ClearClipboardSeq();
        EnvelopeClipFixture::TearDown();
    }
    CXTime Ticks(std::int64_t ticks) { return CXTime(seq->GetTimeServer(), ticks * kTick); }
    // A track envelope of the parameter on the track: jumps at the ticks.
    CStream* Envelope(CTrack* track, const GUID& param, std::uint32_t index,
                      std::vector<std::pair<std::int32_t, double>> points) {
        CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        // The shapes go in by index in the order given, so the points should be passed in time
        // order. An empty list gives an envelope with a connection but no shapes.
        std::int32_t i = 0;
        for (const auto& [tick, value] : points) {
            CShapeEvent shape(seq->GetTimeServer());
            shape.SetCurveKind(MP_CURVE_JUMP);
            shape.SetStart(Ticks(tick));
            // Start and end value are the same, so reading the start value back in Points is
            // enough to recognise the shape.
            shape.SetStartValue(value);
            shape.SetEndValue(value);
            EXPECT_TRUE(s->InsertEventAt(i++, CEvent(shape)));
        }
        s->SetStart(Ticks(0));
        s->SetLength(Ticks(3840), 0);
        // This connection is what ties the stream to a parameter. The track's id is the instance
        // that Describe reads back later.
        EXPECT_EQ(s->SetEnvelopeTarget(CONTAINER_TRACK, track->GetTrackId(), GUID_NULL, param, index,
                                       CATEGORY_MIXER, GUID_NULL, false),
                  S_OK);
        return s;
    }
    // Selects each shape, limits the copy to the given ticks and leaves the tempo, meter and
    // marker entries out. The selection is emptied at the end so that the paste starts without
    // one.
    void CopyEnvelope(CStream* s, std::int32_t from, std::int32_t thru) {
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            ASSERT_EQ(selection->SelectEvent(s, i), 1);
        selection->SetFromThru(Ticks(from), Ticks(thru));
        CCmdCopy copy(seq);
        SetPropBool(copy.Tempos, FALSE);
        SetPropBool(copy.MeterKey, FALSE);
        SetPropBool(copy.Markers, FALSE);
        ASSERT_TRUE(copy.Do(selection.get()));
        // Makes sure the envelope reached the clipboard as track automation. Without it, a later
        // paste that adds nothing would be hard to explain.
        ASSERT_TRUE(GetClipboardSeqRecord().hasTrackBusAutomation);
        selection->SelectNone();
    }
    CCmdPaste* Paste(std::int32_t trackId, std::int32_t at, std::int32_t repetitions = 1,
                     std::int32_t interval = 0) {
        // The arguments hold pointers to these two times, so both must live until the paste has
        // run.
        const CXTime time = Ticks(at);
        const CXTime gap = Ticks(interval);
        CPasteArgs args{.pasteTime = &time, .trackId = trackId, .repetitions = repetitions,
                        .interval = &gap, .tempos = FALSE, .meterKey = FALSE, .markers = FALSE,
                        .linkRepetitions = FALSE, .ask = FALSE};
        return PasteOntoHistory(seq, args, selection.get(), document);
    }
    // Keeps the track's stream order, in which a newly pasted envelope comes last. The tests rely
    // on that when they take back().
    std::vector<CStream*> Envelopes(std::int32_t trackId) {
        std::vector<CStream*> out;
        for (std::int32_t i = 0; i < Track(trackId)->GetStreamCount(); ++i)
            if (Track(trackId)->GetStreamAt(i)->IsStreamClass(CStream::kClassAutomation))
                out.push_back(Track(trackId)->GetStreamAt(i));
        return out;
    }
    static std::vector<std::pair<std::int64_t, double>> Points(CStream* s) {
        std::vector<std::pair<std::int64_t, double>> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            std::int64_t at = 0;
            const CEvent* e = s->ReadEvent(i, &at);
            out.emplace_back(at / kTick, e->GetShape()->GetStartValue());
        }
        return out;
    }
    // The identity of an envelope in a form that compares by value. The instance is the track's id
    // for a track envelope and the bus number for a bus envelope.
    struct Described {
        GUID id;
        std::uint32_t index;
        GUID container;
        std::int32_t instance;
        bool operator==(const Described&) const = default;
    };
    static Described Describe(CStream* s) {
        EnvelopeParam p;
        std::int32_t instance = 0;
        EXPECT_TRUE(paste_automation::ReadEnvelopeParam(s, &p, &instance));
        return {p.id, static_cast<std::uint32_t>(p.index), p.container, instance};
    }
};

TEST_F(PasteAutomationTest, ANewEnvelopeTakesTheParameterThatStandsForItOnTheDestinationsKind) {
    // Track 1 is a MIDI track; tracks 2 and 3 play audio.
    Track(2)->SetOutputPort(-1);
    Track(3)->SetOutputPort(-1);
    struct Case {
        const char* what;
        std::int32_t sourceTrack;
        GUID param;
        std::uint32_t index;
        std::int32_t destTrack;
        Described made;
    };
    // The on/off case follows row 5 of the equivalence table, which the last test pins as on/off
    // to pan. Controller 20 has no row to follow, so the new envelope keeps the controller and its
    // index.
    const Case cases[] = {
        {"controller 7 onto audio: volume", 1, kControllerParam, 7, 2,
         {kVolumeParam, kAnyIndex, CONTAINER_TRACK, 2}},
        {"on/off onto audio: the table leads to pan", 1, kOnOffParam, kAnyIndex, 2,
         {kPanParam, kAnyIndex, CONTAINER_TRACK, 2}},
        {"audio mute onto MIDI: on/off", 3, kMuteParam, kAnyIndex, 4,
         {kOnOffParam, kAnyIndex, CONTAINER_TRACK, 4}},
        {"audio pan onto audio: the same parameter", 3, kPanParam, kAnyIndex, 2,
         {kPanParam, kAnyIndex, CONTAINER_TRACK, 2}},
        {"controller 20 onto audio: no equivalent, kept", 1, kControllerParam, 20, 2,
         {kControllerParam, 20, CONTAINER_TRACK, 2}},
    };
    for (const Case& c : cases) {
        CStream* source = Envelope(Track(c.sourceTrack), c.param, c.index, {{0, 0.25}, {480, 0.75}});
        // A mark on the source, used below to see whether the attribute came along with the paste.
        source->SetDataAttribute(5);
        CopyEnvelope(source, 0, 960);
        GetClipboardSeqRecord().source = nullptr;  // lands on the chosen track
        // Counted and not assumed, so that envelopes already on the destination do not disturb the
        // check.
        const std::size_t before = Envelopes(c.destTrack).size();
        CCmdPaste* paste = Paste(c.destTrack, 3840);
        ASSERT_NE(paste, nullptr) << c.what;
        const std::vector<CStream*> after = Envelopes(c.destTrack);
        ASSERT_EQ(after.size(), before + 1) << c.what;
        CStream* made = after.back();
        EXPECT_EQ(Describe(made), c.made) << c.what;
        // The shapes at 0 and 480 move by the paste time: 3840 + 0 and 3840 + 480.
        EXPECT_EQ(Points(made), (std::vector<std::pair<std::int64_t, double>>{{3840, 0.25}, {4320, 0.75}}))
            << c.what;
        // The data attribute travels only between tracks of one kind.
        const bool sameKind = paste_automation::TrackKindOf(Track(c.sourceTrack)) ==
                              paste_automation::TrackKindOf(Track(c.destTrack));
        // Checks both directions at once: the attribute must arrive between tracks of one kind and
        // must be absent otherwise. Only the pan case, from track 3 to track 2, has two audio
        // tracks.
        EXPECT_EQ(made->GetDataAttribute() == 5, sameKind) << c.what;
        ASSERT_TRUE(paste->Undo());
        EXPECT_EQ(Envelopes(c.destTrack).size(), before) << c.what;
        ASSERT_TRUE(paste->Redo());
        EXPECT_EQ(Envelopes(c.destTrack).size(), before + 1) << c.what;
        // Ends the case undone, so the next one does not find this envelope and join it.
        ASSERT_TRUE(paste->Undo());
        CStream::DestroyStream(source);
    }
}

TEST_F(PasteAutomationTest, PastedShapesJoinTheMatchingOrEquivalentEnvelopeOfTheDestination) {
    Track(2)->SetOutputPort(-1);
    CStream* volume = Envelope(Track(2), kVolumeParam, kAnyIndex, {{0, 0.5}});
    CStream* pan = Envelope(Track(2), kPanParam, kAnyIndex, {{0, 0.5}});
    const auto volumeBefore = Points(volume);
    const auto panBefore = Points(pan);
    // MIDI controller 10 finds the audio pan through the table; repeated
    // twice, one measure apart.
    CStream* source = Envelope(Track(1), kControllerParam, 10, {{0, 0.1}, {960, 0.9}});
    CopyEnvelope(source, 0, 1920);
    GetClipboardSeqRecord().source = nullptr;
    CCmdPaste* paste = Paste(2, 3840, 2, 3840);
    ASSERT_NE(paste, nullptr);
    // Still two envelopes: the controller's shapes went into the pan and no third envelope was
    // made.
    EXPECT_EQ(Envelopes(2).size(), 2u);
    EXPECT_EQ(Points(volume), volumeBefore);
    // The first repetition puts 0 and 960 at 3840 and 4800. The second starts one interval later,
    // at 7680 and 8640. The shape that was already at 0 stays.
    EXPECT_EQ(Points(pan), (std::vector<std::pair<std::int64_t, double>>{
                               {0, 0.5}, {3840, 0.1}, {4800, 0.9}, {7680, 0.1}, {8640, 0.9}}));
    ASSERT_TRUE(paste->Undo());
    EXPECT_EQ(Points(pan), panBefore);
    ASSERT_TRUE(paste->Redo());
    EXPECT_EQ(Points(pan).size(), 5u);
    ASSERT_TRUE(paste->Undo());

    // The same parameter wins over an equivalent one met earlier.
    CStream* controller10 = Envelope(Track(2), kControllerParam, 10, {});
    // The clipboard still holds the controller 10 shapes. The default is one repetition, so two
    // shapes arrive.
    paste = Paste(2, 3840);
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(Points(controller10), (std::vector<std::pair<std::int64_t, double>>{{3840, 0.1}, {4800, 0.9}}));
    EXPECT_EQ(Points(pan), panBefore);
}

TEST_F(PasteAutomationTest, OntoABusOnlyThatBussEnvelopesCount) {
    CTrack* buses = CTrack::CreateTrack(seq, CTrack::kSpecialId, 0, 1);
    ASSERT_NE(buses, nullptr);
    ASSERT_TRUE(buses->IsSpecial());
    // Bus 2's volume is there; bus 3 has none yet.
    CStream* bus2 = CStream::CreateStream(buses, 0, CStream::kTrackStream);
    ASSERT_EQ(bus2->SetEnvelopeTarget(CONTAINER_BUS, 2, GUID_NULL, kVolumeParam, kAnyIndex,
                                      CATEGORY_MIXER, GUID_NULL, false),
              S_OK);
    Track(1)->SetOutputPort(-1);
    CStream* source = Envelope(Track(1), kVolumeParam, kAnyIndex, {{0, 0.3}});
    CopyEnvelope(source, 0, 960);
    GetClipboardSeqRecord().source = nullptr;
    struct Case {
        std::int32_t bus;
        std::size_t envelopes;  // on the bus track afterwards
        std::size_t bus2Points;
    };
    // Bus 2 already has a volume envelope, so the one shape joins it. Bus 3 has none, so a second
    // envelope appears and bus 2's stays empty.
    for (const Case& c : {Case{2, 1, 1}, Case{3, 2, 0}}) {
        const CXTime at = Ticks(1920);
        CPasteArgs args{.pasteTime = &at, .trackId = 1, .eventsAndClips = FALSE, .tempos = FALSE,
                        .meterKey = FALSE, .markers = FALSE, .ask = FALSE};
        // Made by hand because the bus has to be set on the worker between construction and the
        // run. The arguments still name track 1, and the check on its envelopes shows that the bus
        // takes its place.
        auto* paste = new CCmdPaste(seq, args);
        paste->GetWorker()->SetBus(TRUE, c.bus);
        ASSERT_TRUE(paste->RunInteractive(selection.get()) && paste->IsDone()) << c.bus;
        document.history.Push(paste);
        const std::vector<CStream*> after = Envelopes(CTrack::kSpecialId);
        EXPECT_EQ(after.size(), c.envelopes) << c.bus;
        EXPECT_EQ(bus2->GetEventCount(), static_cast<std::int32_t>(c.bus2Points)) << c.bus;
        if (c.envelopes == 2)
            EXPECT_EQ(Describe(after.back()), (Described{kVolumeParam, kAnyIndex, CONTAINER_BUS, 3}));
        // Track 1 kept its own envelope alone.
        EXPECT_EQ(Envelopes(1).size(), 1u) << c.bus;
        // Undo removes the shape or the new envelope, so both cases start from one empty envelope
        // on the bus track.
        ASSERT_TRUE(paste->Undo());
        EXPECT_EQ(Envelopes(CTrack::kSpecialId).size(), 1u) << c.bus;
        EXPECT_EQ(bus2->GetEventCount(), 0) << c.bus;
    }
}

TEST_F(PasteAutomationTest, EquivalenceTableMatchesOnlyAcrossTrackAndBusContainers) {
    const EnvelopeParam trackVolume{kVolumeParam, -1, CONTAINER_TRACK};
    const EnvelopeParam busVolume{kVolumeParam, -1, CONTAINER_BUS};
    const EnvelopeParam clipVolume{kVolumeParam, -1, CONTAINER_CLIP};
    const EnvelopeParam cc7{kControllerParam, 7, CONTAINER_TRACK};
    const EnvelopeParam cc10{kControllerParam, 10, CONTAINER_TRACK};
    const EnvelopeParam anyController{kControllerParam, -1, CONTAINER_TRACK};
    struct Case {
        EnvelopeParam pattern, other;
        bool matches;
    };
    // The first argument is the pattern. Its index -1 accepts any index and its null id any
    // parameter, but a -1 in the second argument does not match a pattern that asks for 10. Track
    // and bus stand for each other, while a clip matches only a clip.
    const Case cases[] = {
        {trackVolume, busVolume, true},   {busVolume, trackVolume, true},
        {trackVolume, clipVolume, false}, {clipVolume, clipVolume, true},
        {cc7, cc10, false},               {anyController, cc10, true},
        {cc10, anyController, false},     {EnvelopeParam{GUID_NULL, -1, CONTAINER_BUS}, cc7, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paste_automation::Matches(c.pattern, c.other), c.matches);
    std::int32_t count = 0;
    const paste_automation::Equivalence* table = paste_automation::EquivalenceTable(&count);
    // The rows are pinned by position, so adding or moving a row before these changes what the
    // indexes below refer to.
    ASSERT_EQ(count, 14);
    EXPECT_EQ(table[5].from.id, kOnOffParam);
    EXPECT_EQ(table[5].to.id, kPanParam);
    EXPECT_EQ(table[4].to.id, kOnOffParam);
}

}  // namespace
}  // namespace vexil_test
