// 5.1 through a real surround-aware plug-in library in a capsule: three pair samples become one
// six-channel buffer on the plug-in's pin and come back on the engine's own chain head.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/support/plugins/gain_plugin.h"

namespace {

using platform::com::ComPtr;

// A stereo pair takes 64 × 2 × 4 = 512 bytes, the six-channel buffer 64 × 6 × 4 = 1536.
constexpr LONG kCplFrames = 64;

TEST(DxFilterCapsulePlugin, FiveOneThroughTheSurroundLibraryKeepsEachChannelOnItsOwnPlace) {
    // Declared first and so destroyed last: the plug-in's code lives in this library and must stay
    // loaded while a plug-in object exists.
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_SURROUND_GAIN_PLUGIN_LIBRARY)))
        << lib.error();
    // Registering the class here is what lets CoCreateInstance find the plug-in by its CLSID
    // further down.
    auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ProgramAudRefClockHook().EnsureAudRefClock();

    ComPtr<IMemAllocator> pool;
    ComPtr<IMemAllocator> engine;
    ASSERT_EQ(CreateAudMemAllocator(pool.GetAddressOf(), "capsule pool"), S_OK);
    ASSERT_EQ(CreateAudMemAllocator(engine.GetAddressOf(), "engine pool"), S_OK);
    // Eight buffers of 1536 bytes, alignment 1, no prefix.
    ALLOCATOR_PROPERTIES want{8, kCplFrames * 6 * 4, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(engine->SetProperties(&want, &got), S_OK);
    // GetBuffer needs a committed allocator, so this comes before the samples are taken.
    ASSERT_EQ(engine->Commit(), S_OK);
    CSurroundConfig surround;  // 5.1
    {
        // The inner scope destroys the capsule and the plug-in reference before the engine pool is
        // decommitted and the clock released.
        CDxFilterCapsule capsule;
        ASSERT_EQ(capsule.CreateGraph(), S_OK);
        ASSERT_EQ(capsule.SetSampleRate(48000), S_OK);
        ASSERT_EQ(capsule.SetBlockSizes(kCplFrames, kCplFrames), S_OK);
        ASSERT_EQ(capsule.SetAllocator(pool.Get()), S_OK);
        ASSERT_EQ(capsule.SetSurroundConfig(&surround), S_OK);
        ComPtr<IBaseFilter> plugin;
        ASSERT_EQ(CoCreateInstance(CLSID_TestSurroundGainPlugin, nullptr, CLSCTX_INPROC_SERVER,
                                   platform::com::uuidof<IBaseFilter>(),
                                   platform::com::ppvArg(plugin.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(capsule.SetFilter(plugin.Get()), S_OK);
        // Six channels are asked for on the input alone; the output count read next has followed
        // by itself.
        ASSERT_EQ(capsule.SetInputChannels(0, 6), S_OK);
        std::uint32_t channels = 0;
        ASSERT_EQ(capsule.GetOutputChannels(0, &channels), S_OK);
        EXPECT_EQ(channels, 6u);
        ASSERT_EQ(capsule.Pause(), S_OK);
        ASSERT_EQ(capsule.Run(), S_OK);

        // Surround channel c sits on the pin at its speaker's place in the channel mask
        // (format 17 keeps the mask's order), and the plug-in scales place k by k + 1.
        std::uint32_t mask = 0;
        ASSERT_EQ(surround.GetChannelMask(&mask), S_OK);
        std::vector<int> place(6);
        for (std::uint32_t c = 0; c < 6; ++c) {
            std::uint32_t speaker = 0;
            ASSERT_EQ(surround.GetChannelSpeaker(c, &speaker), S_OK);
            // Counts the mask bits below the speaker's own bit. With mask 0x3F and speaker bit
            // 0x08, 0x3F & 0x07 leaves three bits, so the place is 3.
            place[c] = std::popcount(mask & (SpeakerIndexToChannelMask(speaker) - 1));
        }

        ComPtr<IMediaSample> head;
        for (int pair = 0; pair < 3; ++pair) {
            ComPtr<IMediaSample> s;
            ASSERT_EQ(engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0), S_OK);
            BYTE* p = nullptr;
            s->GetPointer(&p);
            for (LONG f = 0; f < kCplFrames; ++f) {
                for (int k = 0; k < 2; ++k) {
                    // Steps of 1000 are wider than the 64 frames, so a value names its channel and
                    // frame: pair 1, k = 1, frame 5 gives 3005.
                    const float v = static_cast<float>(1000 * (2 * pair + k) + f);
                    std::memcpy(p + (f * 2 + k) * 4, &v, 4);
                }
            }
            s->SetActualDataLength(kCplFrames * 8);
            if (!head) {
                head = s;
            } else {
                ComPtr<IPolyMediaSample> poly;
                ASSERT_EQ(head.As(&poly), S_OK);
                // The later pairs hang on the first, so one head pointer carries the whole 5.1
                // block into PutInput.
                ASSERT_EQ(poly->AppendToChain(s.Get()), S_OK);
            }
        }
        ASSERT_EQ(capsule.PutInput(0, head.Get()), S_OK);
        IMediaSample* out = nullptr;
        ASSERT_EQ(capsule.GetOutput(0, &out), S_OK);
        // The result was written back into the engine's own chain; `out` is a second reference to
        // the head and is released separately below.
        ASSERT_EQ(out, head.Get());
        std::vector<float*> pointers(3);
        // Goes in as the room in `pointers` and comes back as the number of samples in the chain.
        std::uint32_t count = 3;
        ASSERT_EQ(GetChainPointers(out, pointers.data(), &count, nullptr), S_OK);
        ASSERT_EQ(count, 3u);
        for (int c = 0; c < 6; ++c) {
            // Steps of 7 visit frames 0 to 63, the last frame included.
            for (LONG f = 0; f < kCplFrames; f += 7) {
                // The products are whole numbers of at most 5063 × 6 = 30378, which a float holds
                // exactly, so plain equality is enough.
                const float want = static_cast<float>(1000 * c + f) * static_cast<float>(place[c] + 1);
                // c / 2 picks the pair and c % 2 the side: channel 5 is the right side of pair 2.
                ASSERT_EQ(pointers[c / 2][f * 2 + c % 2], want) << "channel " << c << " frame " << f;
            }
        }
        out->Release();
        head.Reset();
    }
    engine->Decommit();
    ProgramAudRefClockHook().ReleaseAudRefClock();
}

}  // namespace
