// System-exclusive input buffers, their filter and echo, and synchronous long sends, from
// loopback pairs on the manual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi/core/seq_options.h"
#include "tests/midi/seq_core_fixture.h"

namespace {

using seq_core_test::SeqCoreTest;
using SysexBytes = std::vector<std::uint8_t>;

class SeqSysex : public SeqCoreTest {
protected:
    void SetUp() override {
        SeqCoreTest::SetUp();
        platform::midi::LoopbackOptions in;
        in.name = u"Sysex In";
        inPair_ = platform::midi::AddLoopbackPair(in);
    }
    void TearDown() override {
        if (in_ != HMIDIIN{}) {
            core_->SysxInReset(in_);
            core_->InStop(in_);
            core_->InClose(in_);
        }
        core_->SysxInFree();
        core_->SysxEchoFree();
        for (HMIDIOUT h : outs_) {
            core_->OutClose(h);
        }
        SeqCoreTest::TearDown();
        platform::midi::RemoveAddedLoopbackPairs();
    }

    void OpenInput(std::int32_t buffers) {
        ASSERT_EQ(core_->SysxInAlloc(8), 1);
        ASSERT_EQ(core_->InOpen(&in_, static_cast<std::uint32_t>(inPair_)), MMSYSERR_NOERROR);
        ASSERT_EQ(core_->InStart(in_), MMSYSERR_NOERROR);
        ASSERT_EQ(core_->SysxInPrime(buffers, in_, 255), buffers);
    }

    HMIDIOUT OpenOutput(const char16_t* name, std::size_t* pair) {
        platform::midi::LoopbackOptions options;
        options.name = name;
        *pair = platform::midi::AddLoopbackPair(options);
        HMIDIOUT h{};
        EXPECT_EQ(core_->OutOpen(&h, static_cast<std::uint32_t>(*pair)), MMSYSERR_NOERROR);
        outs_.push_back(h);
        return h;
    }

    void Inject(const SysexBytes& bytes) {
        platform::midi::InjectLoopbackInput(inPair_, bytes.data(), bytes.size());
    }

    std::int32_t Queued() { return core_->Slot(static_cast<int>(inPair_)).sysexQueued.load(); }

    SysexBytes Get(std::int32_t requeue = 1) {
        SysexBytes buffer(300);
        std::int32_t length = -1;
        const std::int32_t got = core_->SysxInGet(buffer.data(), &length, requeue);
        EXPECT_EQ(got != 0, length > 0);
        buffer.resize(static_cast<std::size_t>(length));
        return buffer;
    }

    static std::vector<SysexBytes> LongSent(std::size_t pair) {
        std::vector<SysexBytes> out;
        for (const auto& r : platform::midi::LoopbackLog(pair)) {
            EXPECT_TRUE(r.isLong);
            out.push_back(r.bytes);
        }
        return out;
    }

    std::size_t inPair_ = 0;
    HMIDIIN in_{};
    std::vector<HMIDIOUT> outs_;
};

TEST_F(SeqSysex, UniversalMessagesAreEmptiedButStillMarked) {
    SetSeqOptionInt(u"AllowUniversalSysx", 0);  // read again when the input opens
    OpenInput(4);
    const SysexBytes gmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const SysexBytes gmLong = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0xF7};
    const SysexBytes realTime = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7};
    const SysexBytes vendor = {0xF0, 0x41, 0x10, 0x42, 0xF7};
    for (const SysexBytes& b : {gmOn, gmLong, realTime, vendor}) {
        Inject(b);
    }
    EXPECT_EQ(core_->InputQueue().Pending(), 4u);  // one marker per buffer, emptied or not
    EXPECT_EQ(Queued(), 0);
    EXPECT_EQ(Get(), gmOn);
    EXPECT_EQ(Get(), vendor);  // the two emptied buffers are skipped
    EXPECT_EQ(Get(), SysexBytes{});
    EXPECT_EQ(core_->SysxInIsEmpty(), 1);
    EXPECT_EQ(Queued(), 4);  // every buffer went back to the driver, emptied ones too
}

TEST_F(SeqSysex, UniversalMessagesPassByDefault) {
    OpenInput(2);
    const SysexBytes realTime = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7};
    Inject(realTime);
    EXPECT_EQ(Get(), realTime);
}

TEST_F(SeqSysex, RequeueKeepsThePortsQueuedCountAndFreeingDropsIt) {
    OpenInput(3);
    Inject({0xF0, 0x01, 0xF7});
    Inject({0xF0, 0x02, 0xF7});
    EXPECT_EQ(Queued(), 1);
    EXPECT_EQ(Get(1), (SysexBytes{0xF0, 0x01, 0xF7}));
    EXPECT_EQ(Queued(), 2);
    EXPECT_EQ(Get(0), (SysexBytes{0xF0, 0x02, 0xF7}));
    EXPECT_EQ(Queued(), 2);  // freed, not given back
    EXPECT_EQ(core_->SysxInAlloc(8), 0);  // a second queue is refused
    EXPECT_EQ(core_->SysxInReset(in_), 1);
    EXPECT_EQ(Queued(), 0);
    EXPECT_EQ(core_->SysxInIsEmpty(), 1);
}

// A buffer still waiting in the queue when the queue goes is released with it (the leak
// check of the sanitizer build catches one dropped instead).
TEST_F(SeqSysex, FreeingTheQueueReleasesTheBuffersStillInIt) {
    OpenInput(2);
    Inject({0xF0, 0x05, 0xF7});
    EXPECT_EQ(core_->SysxInIsEmpty(), 0);
    EXPECT_EQ(core_->SysxInFree(), 1);
    EXPECT_EQ(core_->SysxInIsEmpty(), 1);
    EXPECT_EQ(Queued(), 1);  // the other buffer stays with the driver until the reset
}

TEST_F(SeqSysex, LongSysexIsSplitOverTheBuffers) {
    OpenInput(6);
    SysexBytes big(1000, 0x11);
    big.front() = 0xF0;
    big.back() = 0xF7;
    Inject(big);
    SysexBytes joined;
    std::vector<std::size_t> sizes;
    for (SysexBytes part = Get(); !part.empty(); part = Get()) {
        sizes.push_back(part.size());
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{255, 255, 255, 235}));
    EXPECT_EQ(joined, big);
}

TEST_F(SeqSysex, EchoUsesOneFreeHeaderPerTarget) {
    OpenInput(4);
    std::size_t pairB = 0;
    std::size_t pairC = 0;
    const HMIDIOUT b = OpenOutput(u"Sysex Echo B", &pairB);
    const HMIDIOUT c = OpenOutput(u"Sysex Echo C", &pairC);
    ASSERT_EQ(core_->AddEchoTarget(b), 1);
    ASSERT_EQ(core_->AddEchoTarget(c), 1);
    ASSERT_EQ(core_->SysxEchoAlloc(2, 1), 1);
    EXPECT_EQ(core_->SysxEchoAlloc(2, 1), 0);
    ASSERT_EQ(core_->SysxEchoPrime(1, b, 255), 1);
    ASSERT_EQ(core_->SysxEchoPrime(1, c, 255), 1);

    const SysexBytes first = {0xF0, 0x43, 0x01, 0xF7};
    const SysexBytes second = {0xF0, 0x43, 0x02, 0xF7};
    Inject(first);
    Inject(second);  // both headers are still waiting for their 5 ms
    EXPECT_TRUE(LongSent(pairB).empty());
    clock_.advance(CSeqCore::kEchoDelayMs);
    EXPECT_EQ(LongSent(pairB), std::vector<SysexBytes>{first});
    EXPECT_EQ(LongSent(pairC), std::vector<SysexBytes>{first});

    // The first echo completed: the headers are free again.
    const SysexBytes third = {0xF0, 0x43, 0x03, 0xF7};
    Inject(third);
    clock_.advance(CSeqCore::kEchoDelayMs);
    EXPECT_EQ(LongSent(pairC), (std::vector<SysexBytes>{first, third}));
    // Echo does not change what the input receives.
    EXPECT_EQ(Get(), first);
    EXPECT_EQ(Get(), second);
}

TEST_F(SeqSysex, EchoPoolNeverHandsAnotherPortsEntryOut) {
    std::size_t pairB = 0;
    std::size_t pairC = 0;
    const HMIDIOUT b = OpenOutput(u"Sysex Pool B", &pairB);
    const HMIDIOUT c = OpenOutput(u"Sysex Pool C", &pairC);
    ASSERT_EQ(core_->SysxEchoAlloc(1, 2), 1);
    EXPECT_EQ(core_->SysxEchoPrime(2, b, 64), 2);
    EXPECT_EQ(core_->SysxEchoPrime(2, c, 64), 0);
    EXPECT_EQ(core_->SysxEchoPrime(5, b, 64), 2);  // the entry holds what it was given room for
}

TEST_F(SeqSysex, EchoCopyIsBoundedByThePoolBuffer) {
    OpenInput(2);
    std::size_t pairB = 0;
    const HMIDIOUT b = OpenOutput(u"Sysex Small", &pairB);
    ASSERT_EQ(core_->AddEchoTarget(b), 1);
    ASSERT_EQ(core_->SysxEchoAlloc(1, 1), 1);
    ASSERT_EQ(core_->SysxEchoPrime(1, b, 4), 1);
    Inject({0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7});
    clock_.advance(CSeqCore::kEchoDelayMs);
    EXPECT_EQ(LongSent(pairB), (std::vector<SysexBytes>{{0xF0, 0x01, 0x02, 0x03}}));
}

TEST_F(SeqSysex, EchoTargetListRefusesThe65th) {
    for (std::uint32_t h = 1; h <= 64; ++h) {
        ASSERT_EQ(core_->AddEchoTarget(static_cast<HMIDIOUT>(h)), 1);
    }
    EXPECT_EQ(core_->AddEchoTarget(static_cast<HMIDIOUT>(65u)), 0);
    EXPECT_EQ(core_->AddEchoTarget(static_cast<HMIDIOUT>(3u)), 0);  // already listed
    EXPECT_EQ(core_->RemoveEchoTarget(static_cast<HMIDIOUT>(3u)), 1);
    EXPECT_EQ(core_->AddEchoTarget(static_cast<HMIDIOUT>(65u)), 1);
    core_->ClearEchoTargets();
}

TEST_F(SeqSysex, OutLongMsgSyncSendsAndWaits) {
    std::size_t pairB = 0;
    const HMIDIOUT b = OpenOutput(u"Sysex Sync", &pairB);
    const SysexBytes data = {0xF0, 0x7D, 0x01, 0xF7};
    EXPECT_EQ(core_->OutLongMsgSync(b, data.data(), 4), 1);
    EXPECT_EQ(LongSent(pairB), std::vector<SysexBytes>{data});
    EXPECT_EQ(core_->OutLongMsgSync(HMIDIOUT{}, data.data(), 4), 0);
    EXPECT_EQ(core_->OutLongMsgSync(b, nullptr, 4), 0);
}

}  // namespace
