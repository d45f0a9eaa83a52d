// Patch caching through the engine's output ports: a project's tracks on a port whose device keeps
// a patch cache have that port's earlier cache released and their programs and drum keys cached
// with best fit; a port without a cache is never asked; a driver that cannot keep a program makes
// the project's answer a refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi/devices/midi_out_dev.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/port_passing_seq_core.h"

namespace {

// Passes the cache requests to the platform's MIDI API as well.
class CachingSeqCore final : public vexil_test::PortPassingSeqCore {
public:
    MMRESULT OutCachePatches(HMIDIOUT h, std::uint32_t bank, std::uint16_t* patches, std::uint32_t flags) override {
        return midiOutCachePatches(h, bank, patches, flags);
    }
    MMRESULT OutCacheDrumPatches(HMIDIOUT h, std::uint32_t patch, std::uint16_t* keys, std::uint32_t flags) override {
        return midiOutCacheDrumPatches(h, patch, keys, flags);
    }
};

// One request as the driver saw it.
struct CacheRequest {
    std::uint32_t flags;
    bool drum;
    std::vector<std::uint16_t> words;
};

class PatchCachingTest : public vexil_test::SeqFixture {
protected:
    PatchCachingTest() {
        SetMidiDeviceCore(&core_);
        platform::midi::LoopbackOptions caching;
        caching.name = u"Pc Caching";
        caching.support = MIDICAPS_CACHE;
        caching.cacheHook = [this](std::uint32_t, std::uint16_t* words, std::uint32_t flags, bool drum) {
            requests_.push_back({flags, drum, std::vector<std::uint16_t>(words, words + 128)});
            // A driver that cannot keep program 5 clears its word (a best-fit refusal).
            if (dropProgram5_ && !drum && flags == MIDI_CACHE_BESTFIT)
                words[5] = 0;
            return MMRESULT{MMSYSERR_NOERROR};
        };
        platform::midi::AddLoopbackPair(caching);
        platform::midi::LoopbackOptions plain;
        plain.name = u"Pc Plain";
        platform::midi::AddLoopbackPair(plain);
        CreateMidiOutDevices(0);
        WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
        EXPECT_TRUE(InitMidiOutputs());
        CloseAllMidiOutputs();
        EXPECT_EQ(OpenMidiOutputByName(u"Pc Caching"), 1);
        EXPECT_EQ(OpenMidiOutputByName(u"Pc Plain"), 1);
        SetMidiOutPorts(&MidiPortServices());
        SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
        SetProjectMidiPortsLookup(&ProjectMidiPortsOf);
        CreateSeq();
    }
    ~PatchCachingTest() override {
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
        SetProjectMidiPortsLookup(nullptr);
        SetSeqPerProjectHostFactory(nullptr);
        SetMidiOutPorts(nullptr);
        FinishMidiOutputs();
        DeleteMidiOutDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
    }
    std::int32_t PortNamed(const std::u16string& name) {
        const COutPortEnum ports(seq);
        for (std::int32_t i = 0; i < ports.GetCount(); ++i)
            if (ports.GetName(i) == name)
                return i;
        return -1;
    }
    void AddTrack(std::int32_t id, std::int32_t port, std::int32_t channel, const std::vector<CEvent>& events) {
        CTrack* track = CTrack::CreateTrack(seq, id, port, 1);
        ASSERT_NE(track, nullptr);
        track->GetStrip().channel = channel;
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        for (std::size_t i = 0; i < events.size(); ++i)
            ASSERT_TRUE(stream->InsertEvent(std::int32_t(i), events[i]));
    }
    static CEvent Patch(std::int32_t program) { return CEvent(CEvent::PATCH, -1, program); }
    static CEvent Note(std::uint8_t key) {
        CEvent note(CEvent::NOTE, CXTime());
        note.SetKey(key);
        return note;
    }

    CachingSeqCore core_;
    std::vector<CacheRequest> requests_;
    bool dropProgram5_ = false;
};

TEST_F(PatchCachingTest, TheCachingPortReleasesItsCacheThenTakesItsTracksProgramsAndDrumKeys) {
    const std::int32_t caching = PortNamed(u"Pc Caching");
    const std::int32_t plain = PortNamed(u"Pc Plain");
    ASSERT_GE(caching, 0);
    ASSERT_GE(plain, 0);
    AddTrack(1, caching, 0, {Patch(5), Note(60)});
    AddTrack(2, caching, 9, {Note(36), Note(38)});
    AddTrack(3, plain, 0, {Patch(9)});
    EXPECT_EQ(CountPatchCachingPorts(seq), 1);

    EXPECT_TRUE(seq->CachePatches());
    ASSERT_EQ(requests_.size(), 4u) << "release both caches, then cache both tables";
    EXPECT_EQ(requests_[0].flags, MIDI_UNCACHE);
    EXPECT_FALSE(requests_[0].drum);
    EXPECT_EQ(requests_[1].flags, MIDI_UNCACHE);
    EXPECT_TRUE(requests_[1].drum);
    const CacheRequest& programs = requests_[2];
    EXPECT_EQ(programs.flags, MIDI_CACHE_BESTFIT);
    EXPECT_FALSE(programs.drum);
    EXPECT_EQ(programs.words[5], 1u << 0);
    EXPECT_EQ(programs.words[9], 0u) << "the plain port's track";
    const CacheRequest& drums = requests_[3];
    EXPECT_EQ(drums.flags, MIDI_CACHE_BESTFIT);
    EXPECT_TRUE(drums.drum);
    EXPECT_EQ(drums.words[36], 1u << 9);
    EXPECT_EQ(drums.words[38], 1u << 9);
    EXPECT_EQ(drums.words[60], 0u) << "not on the drum channel";

    // The port services refuse a port without a cache or without a device.
    MidiPortUsage tables;
    EXPECT_FALSE(MidiPortServices().CachePortPatches(seq, plain, tables));
    EXPECT_FALSE(MidiPortServices().CachePortPatches(seq, 99, tables));

    requests_.clear();
    dropProgram5_ = true;
    EXPECT_FALSE(seq->CachePatches()) << "the driver did not keep program 5";
    EXPECT_EQ(requests_.size(), 4u) << "the drum keys are still cached";
}

}  // namespace
