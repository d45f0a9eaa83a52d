// The program's engine state under load: a play thread reads the project's
// now and the time server's under the real engine lock while the
// user-interface thread moves the now, brackets edits that resync the real
// topology and pauses the transport.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "audio/data/aud_document.h"
#include "audio/engine/render_engine_state.h"
#include "audio/graph/topology_manager.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/time_server.h"
#include "midi/engine_state.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "tests/Automation/fake_automation_doc.h"

namespace {

constexpr std::int64_t kStressTick = 0x10000;

class StressDocumentFactory final : public IAudioDocumentFactory {
public:
    StressDocumentFactory() { SetAudioDocumentFactory(this); }
    ~StressDocumentFactory() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t rate,
                                        std::int32_t bits, std::uint32_t flags) override {
        return CAudDocument::Create(automationDoc ? automationDoc : &automation, rate, bits, flags,
                                    std::make_unique<CTopologyManager>());
    }
    automation_test::FakeAutomationDoc automation;
};

TEST(EngineNeighboursStress, PlayThreadReadsTheNowUnderTheRealEngineLock) {
    StressDocumentFactory factory;
    CEngineState engine;
    CRenderEngineState render;
    SetSeqEngineState(&engine);
    SetGuardTransport(&engine);
    SetGuardRenderEngine(&render);
    CSeq* seq = CSeq::Create(nullptr, 1, 0);
    ASSERT_NE(seq, nullptr);
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    engine.SetAudioClockAvailable(1);
    engine.StartPlayback(0, 0);
    ITimeServer* server = seq->GetTimeServer();

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> mismatches{0};
    std::thread player([&] {
        while (!done.load() || reads.load() < 100) {
            engine.LockEngine();
            std::int64_t serverNow = 0;
            server->GetMidiUTicks(&serverNow);
            const std::int64_t now = seq->GetNowTicks();
            const BOOL hold = engine.GetCoreHold();
            engine.UnlockEngine();
            // The core releases its hold once the resync is done.
            if (hold)
                engine.SetCoreHold(0);
            engine.TakeClockResyncRequests();
            if ((serverNow + kStressTick / 2) / kStressTick != now / kStressTick)
                mismatches.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        CSeqEditGuard edit(seq, CSeqEditGuard::kNotifyDocument | (i & 1 ? 0 : 2));
        seq->SetNowWholeTicks((i % 50) * 96);
        if (i % 100 == 0) {
            CTransportPauser pause(seq);
        }
    }
    done = true;
    player.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GE(reads.load(), 100);
    EXPECT_EQ(seq->GetEditDepth(), 0);
    EXPECT_EQ(engine.IsPlaying(), 1);
    engine.StopPlayback(0);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    SetGuardRenderEngine(nullptr);
    SetGuardTransport(nullptr);
    SetSeqEngineState(nullptr);
}

}  // namespace
