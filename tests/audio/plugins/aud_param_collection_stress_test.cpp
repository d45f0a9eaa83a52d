// Three threads on one parameter collection: the audio thread moves the
// automation and reads gains block by block, the pump thread streams
// envelopes, and the user-interface thread adds and removes parameters.
// A structural change must wait for the calls already inside.
#include "audio/plugins/params/aud_param_collection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/graph/params/audio_param_factory.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "interfaces/audio_document.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/inert_audio_document.h"
#include "tests/support/pelmoxa_document.h"

namespace {

// Minimal owner for the collection under test: it hands out the automation document and answers
// the rest with fixed values. The doc pointer is not counted, so the test's ComPtr must outlive
// this object.
class ApsOwner final : public vexil_test::InertAudioDocument {
public:
    IAutomationDoc* doc = nullptr;
    ITopologyManager* GetTopology() override { return nullptr; }
    HRESULT GetAutomationDoc(IAutomationDoc** out) override {
        // The caller receives its own reference, so the count goes up before the pointer is handed
        // over.
        doc->AddRef();
        *out = doc;
        return S_OK;
    }
    void SetTimeServer(ITimeServer*) override {}
    void SetPitchMarkers(IPitchMarkers*) override {}
    std::int32_t GetSampleRate() override { return 48000; }
    std::int32_t GetBitDepth() override { return 24; }
    std::uint32_t GetFolderWord() override { return 0; }
    void Delete() override {}
};

HRESULT ApsAdd(IAudParamCollection* coll, GUID type) {
    GUID ct = CONNTYPE_AUDIO, cont = CONTAINER_BUS, cat = CATEGORY_MIXER;
    return coll->AddParam(u"P", 0.5, &ct, &cont, 1, nullptr, &cat, nullptr, &type, 0, 0);
}

}  // namespace

TEST(AudParamCollectionStress, GainsEnvelopesAndStructuralChangesInterleave) {
    vexil_test::PelmoxaDocuments library;
    ASSERT_TRUE(library.Registered());
    vexil_test::FakeTimeConvert time;
    platform::com::ComPtr<IAutomationDoc> doc = library.NewDocument(&time);
    ASSERT_TRUE(doc);
    RegisterAudioParamConnections();
    ApsOwner owner;
    owner.doc = doc.Get();
    IAudParamCollection* coll = nullptr;
    ASSERT_EQ(CAudParamCollection::CreateForOwner(&coll, &owner), S_OK);
    const GUID gain = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
    const GUID pan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
    ASSERT_TRUE(SUCCEEDED(ApsAdd(coll, gain)));
    ASSERT_TRUE(SUCCEEDED(ApsAdd(coll, pan)));
    platform::com::ComPtr<IMediaParams> media;
    ASSERT_EQ(coll->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                   platform::com::ppvArg(media.GetAddressOf())),
              S_OK);

    constexpr int kBlocks = 3000;
    std::atomic<bool> audioDone{false};
    std::atomic<int> badResults{0};

    std::thread audio([&] {
        for (int b = 0; b < kBlocks; ++b) {
            // Rewinds to zero at blocks 0, 500, 1000 and so on. The relative steps of 64 between
            // rewinds cover at most 500 * 64 = 32000 samples.
            if (b % 500 == 0)
                coll->SetTime(0, FALSE);
            coll->SetTime(64, TRUE);
            double l = 0, r = 0, s[4] = {};
            const HRESULT hr = coll->GetStereoGains(0, 1, -1, FALSE, &l, &r);
            // E_ACCESSDENIED is a legitimate answer here: the call met a structural change made by
            // the user-interface thread.
            if (hr != S_OK && hr != E_ACCESSDENIED)
                ++badResults;
            // The range test is written as a negated conjunction so that a NaN gain, for which
            // each comparison is false, also counts as bad.
            if (hr == S_OK && !(l >= 0.0 && r >= 0.0 && l < 4.0 && r < 4.0))
                ++badResults;
            // The results of these three calls are ignored; they are here to overlap with the
            // other threads.
            coll->GetStereoGainSteps(0, 1, -1, FALSE, &s[0], &s[1], &s[2], &s[3], 64);
            coll->GetNextChangePoint();
            coll->IsConstant(2);
            std::this_thread::yield();
        }
        audioDone = true;
    });
    std::thread pump([&] {
        std::int64_t start = 0;
        while (!audioDone.load()) {
            // Times are in 100 ns units, so each segment lasts 2 ms and one pass covers 4 ms. The
            // second segment starts where the first ends, at the same value 0.9.
            MP_ENVELOPE_SEGMENT segs[] = {
                {start, start + 20000, 0.2f, 0.9f, static_cast<std::int32_t>(MP_CURVE_LINEAR), 0},
                {start + 20000, start + 40000, 0.9f, 0.1f, static_cast<std::int32_t>(MP_CURVE_SQUARE), 0}};
            // Index 2 exists only between the user-interface thread's add and its remove, which is
            // why E_INVALIDARG is tolerated below.
            for (std::uint32_t i = 0; i < 3; ++i) {
                const HRESULT hr = media->AddEnvelope(i, 2, segs);
                if (hr != S_OK && hr != E_ACCESSDENIED && hr != E_INVALIDARG && hr != E_FAIL)
                    ++badResults;
            }
            // With steps of 40000 this holds on every tenth pass, and the start wraps to zero
            // after 100 passes.
            if (start % 400000 == 0)
                media->FlushEnvelope(2, 0, start);
            start = (start + 40000) % 4000000;
            std::this_thread::yield();
        }
    });
    std::thread ui([&] {
        while (!audioDone.load()) {
            // Unlike the other two threads, this one accepts no refusal. It alone changes the
            // parameter count, so index 2 must be there when the remove runs.
            if (FAILED(ApsAdd(coll, gain)))
                ++badResults;
            std::this_thread::yield();
            if (coll->RemoveParam(2) != S_OK)
                ++badResults;
            std::this_thread::yield();
        }
    });
    audio.join();
    pump.join();
    ui.join();

    EXPECT_EQ(badResults.load(), 0);
    // The flag is read only at the top of the user-interface loop, so each add is paired with its
    // remove and the two original parameters remain.
    EXPECT_EQ(coll->GetParamCount(), 2u);
    double l = 0, r = 0;
    EXPECT_EQ(coll->GetStereoGains(0, 1, -1, FALSE, &l, &r), S_OK);
    // The interface reference goes first, leaving the creation reference as the last one the test
    // holds on the collection.
    media = nullptr;
    coll->Release();
    UnregisterAudioParamConnections();
}
