// The metronome settings: their stored form, what an older file without the
// audio click keeps, and the hand-over to and from the audio click object.
#include <gtest/gtest.h>

#include <optional>

#include "model/project/metronome.h"
#include "model/project/seq_bag.h"
#include "model/project/soundfont_banks.h"
#include "model/seq/seq.h"
#include "tests/model/project_record_io.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_project.h"

namespace {

using namespace project_records_test;
using vexil_test::FakeMetronomeAudioFactory;

constexpr std::uint16_t kMetronomeId = 0x100e;

// The MIDI click group of a new project: 41 bytes.
Bytes DefaultVersion0Body() {
    Bytes b;
    b.u8(0).u8(1).u8(1);    // click while playing, while recording, third flag
    b.u32(0).u32(0);        // count-in length, unit
    b.u8(0).u8(1);          // fourth and fifth flags
    b.u32(0).u32(9);        // port, channel 10
    b.u32(42).u32(42);      // keys
    b.u32(127).u32(100);    // velocities
    b.u32(6);               // note duration
    return b;
}

TEST(Metronome, NewProjectSavesBothGroupsWithTheirDefaults) {
    CMetronome metronome;
    ASSERT_EQ(metronome.GetAudio(), nullptr);  // no click object without a factory

    const Bytes v0 = DefaultVersion0Body();
    ASSERT_EQ(v0.data().size(), 41u);
    Bytes v1;
    v1.u8(0);                                  // audio click off
    v1.u32(0xFFFFFFFF).u32(0xFFFFFFFF);        // selection words
    v1.u32(0).u32(0);                          // beat modes
    v1.u32(1).u8(0).u32(1).u8(0);              // two empty file names
    v1.u32(96).u32(0x42CA0000);                // first beat: note 96, level 101.0
    v1.u32(92).u32(0x42C60000);                // other beats: note 92, level 99.0
    v1.u32(60);                                // click duration
    ASSERT_EQ(v1.data().size(), 47u);

    Bytes expected;
    Header(expected, 12 + 41 + 12 + 47, kMetronomeId, 1);
    Header(expected, 41, kMetronomeId, 0).append(v0);
    Header(expected, 47, kMetronomeId, 1).append(v1);
    EXPECT_EQ(SaveImage(&metronome), expected.data());
}

TEST(Metronome, AnOlderFileWithOnlyTheMidiGroupKeepsTheAudioDefaults) {
    Bytes body;
    body.u8(1).u8(0).u8(1).u32(2).u32(1).u8(1).u8(0).u32(3).u32(4).u32(36).u32(37).u32(110)
        .u32(90).u32(12);
    // Both shapes an older file can have: a bare version-0 chunk, and a
    // version-1 chunk that holds only the version-0 body.
    Bytes bare;
    Header(bare, 41, kMetronomeId, 0).append(body);
    Bytes nested;
    Header(nested, 53, kMetronomeId, 1);
    Header(nested, 41, kMetronomeId, 0).append(body);

    for (const Bytes* image : {&bare, &nested}) {
        CMetronome m;
        ASSERT_EQ(LoadImage(&m, *image), S_OK);
        EXPECT_EQ(m.m_clickWhilePlaying, 1);
        EXPECT_EQ(m.m_countInLength, 2);
        EXPECT_EQ(m.m_countInUnit, CMetronome::kBeats);
        EXPECT_EQ(m.m_midiChannel, 4);
        EXPECT_EQ(m.m_firstBeatKey, 36);
        EXPECT_EQ(m.m_noteDuration, 12);
        EXPECT_EQ(m.m_audioClickOn, 0);
        EXPECT_EQ(m.m_firstBeatNote, 96);
        EXPECT_EQ(m.m_firstBeatLevel, 101.0f);
        EXPECT_EQ(m.m_otherBeatNote, 92);
        EXPECT_EQ(m.m_otherBeatLevel, 99.0f);
        EXPECT_EQ(m.m_clickDuration, 60);
        EXPECT_EQ(m.m_selections[0], -1);
        EXPECT_EQ(m.m_selections[1], -1);
    }
}

TEST(Metronome, ClickObjectValuesTravelThroughTheFile) {
    FakeMetronomeAudioFactory factory;
    Image image;
    {
        CMetronome source;
        ASSERT_NE(source.GetAudio(), nullptr);
        // Construction copies the click object's own defaults in.
        EXPECT_EQ(source.m_firstBeatNote, 70);
        EXPECT_EQ(source.m_otherBeatFile, CString(u"other.wav"));
        // Saving refreshes the group from the click object first.
        factory.last->firstNote = 33;
        factory.last->firstFile = u"hi.wav";
        source.m_audioClickOn = 1;
        image = SaveImage(&source);
        EXPECT_EQ(source.m_audioClickOn, 1) << "the refresh keeps the settings' own switch";
        EXPECT_EQ(source.m_firstBeatNote, 33);
    }
    EXPECT_EQ(factory.alive, 0);  // the settings delete their click object

    CMetronome loaded;
    auto* audio = factory.last;
    audio->firstNote = 0;
    ASSERT_EQ(LoadImage(&loaded, image), S_OK);
    EXPECT_EQ(loaded.m_firstBeatNote, 33);
    EXPECT_EQ(loaded.m_audioClickOn, 1);
    // ... and the loaded values are handed back to the click object.
    EXPECT_EQ(audio->loads, 1);
    EXPECT_EQ(audio->firstNote, 33);
    EXPECT_EQ(audio->firstFile, CString(u"hi.wav"));
}

TEST(Metronome, LoadingTheAudioGroupMakesAMissingClickObject) {
    const Image image = [] {
        FakeMetronomeAudioFactory factory;
        CMetronome m;
        factory.last->duration = 200;
        return SaveImage(&m);
    }();
    // The factory comes later but outlives the settings: their click object counts its
    // deletion in it.
    std::optional<FakeMetronomeAudioFactory> later;
    {
        CMetronome withoutFactory;  // no factory now: no click object
        ASSERT_EQ(withoutFactory.GetAudio(), nullptr);
        later.emplace();
        ASSERT_EQ(LoadImage(&withoutFactory, image), S_OK);
        ASSERT_NE(withoutFactory.GetAudio(), nullptr);
        EXPECT_EQ(later->last->loads, 1);
        EXPECT_EQ(later->last->duration, 200);
        EXPECT_EQ(later->alive, 1);
    }
    EXPECT_EQ(later->alive, 0);  // the settings delete the click object they made
}

class ProjectRecordsOfSeq : public vexil_test::SeqFixture {};

TEST_F(ProjectRecordsOfSeq, AProjectKeepsItsRecordsAndItsCopyTakesTheBlobs) {
    CreateSeq();
    ASSERT_NE(seq->GetMetronome(), nullptr);
    ASSERT_NE(seq->GetSoundFontBanks(), nullptr);
    ASSERT_NE(seq->GetBagSet(), nullptr);
    EXPECT_EQ(seq->GetMetronome()->m_midiChannel, 9);

    for (const char16_t* name : {u"Title", u"Author"}) {
        CSeqBag* bag = CSeqBag::Create();
        bag->SetName(name);
        ASSERT_EQ(seq->GetBagSet()->AddBag(bag), 1);
    }
    seq->GetSoundFontBanks()->SetBank(1, u"piano.sf2");
    CSeq* copy = CSeq::Create(seq, 0, 0);
    ASSERT_NE(copy, nullptr);
    // The copy's blobs come out reversed; the banks are the project's own.
    ASSERT_EQ(copy->GetBagSet()->GetCount(), 2);
    EXPECT_EQ(std::u16string(copy->GetBagSet()->GetAt(0)->GetName()), u"Title");
    EXPECT_EQ(copy->GetSoundFontBanks()->GetCount(), 0u);
    EXPECT_NE(copy->GetBagSet(), seq->GetBagSet());
    EXPECT_EQ(CSeq::Destroy(copy), S_OK);
}

}  // namespace
