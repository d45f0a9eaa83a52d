// Helpers of the file renderer tests: a renderer set up as the topology sets
// one up (surround binding, one input of float audio), engine samples holding
// given floats (one chained buffer per channel pair), and the raw bytes of
// the files the renderers write.
#pragma once

#include <cstdint>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_settings.h"
#include "audio/engine/sample_buffers.h"
#include "audio/graph/surround_config.h"
#include "audio/media/render/base_file_renderer.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/audio/graph/node_test_support.h"

namespace render_test {

inline WAVEFORMATEX PlainFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * (tag == WAVE_FORMAT_IEEE_FLOAT ? 4 : (bits + 7) / 8));
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

inline std::vector<unsigned char> FileBytes(const std::u16string& path) {
    std::ifstream in(platform::text::toUtf8(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return platform::media::GetLe32(b.data() + at);
}

// The "data" chunk body of a file the wave layer wrote (its header is one page).
inline std::vector<unsigned char> DataChunk(const std::vector<unsigned char>& b) {
    const std::size_t page = GetSystemPageSize();
    if (b.size() < page || std::memcmp(b.data() + page - 8, "data", 4) != 0)
        return {};
    const std::uint32_t size = Le32(b, page - 4);
    if (page + size > b.size())
        return {};
    return std::vector<unsigned char>(b.begin() + static_cast<std::ptrdiff_t>(page),
                                      b.begin() + static_cast<std::ptrdiff_t>(page + size));
}

inline std::vector<std::int32_t> Samples(const std::vector<unsigned char>& data, int bytes) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i + bytes <= data.size(); i += bytes) {
        std::int32_t v = 0;
        for (int k = 0; k < bytes; ++k)
            v |= static_cast<std::int32_t>(data[i + k]) << (8 * k);
        const int shift = 32 - 8 * bytes;
        out.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift) >> shift);
    }
    return out;
}

// Files of a folder, by leaf name.
inline std::vector<std::string> Leaves(const std::u16string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(platform::text::toUtf8(folder)))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class RenderFixture : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        SetDitherAlgorithm(0);
        std::filesystem::create_directories(platform::text::toUtf8(Path("out")));
    }
    // A path in the folder that holds only what the test writes.
    std::u16string Out(const std::string& leaf) const { return Path("out/" + leaf); }
    void TearDown() override {
        SetDitherAlgorithm(kDefaultDitherAlgorithm);
        FileRefFixture::TearDown();
    }

    // Binds the renderer and gives it one input of `channels` float channels at `rate`.
    void Prepare(CBaseAudioFileRenderer* r, std::uint32_t channels, std::uint32_t rate = 44100) {
        ASSERT_EQ(r->SetOutputTarget(&surround), S_OK);
        std::int32_t id = 0;
        ASSERT_EQ(r->AddInputStream(&id), S_OK);
        ASSERT_EQ(r->SetSampleRate(rate), S_OK);
        ASSERT_EQ(r->SetInputChannels(0, channels), S_OK);
    }

    // Prepared, formatted (one file), named and opened.
    void Start(CBaseAudioFileRenderer* r, std::uint32_t channels, const void* format, const std::u16string& path) {
        ASSERT_NO_FATAL_FAILURE(Prepare(r, channels));
        ASSERT_EQ(r->SetFormat(format, 0, 0), S_OK);
        ASSERT_EQ(r->SetFileName(0, path.c_str()), S_OK);
        ASSERT_EQ(r->Pause(), S_OK);
    }

    // An engine sample of interleaved float frames of `channels` channels,
    // one chained buffer per pair; the caller releases it.
    IMediaSample* Block(const std::vector<float>& frames, std::uint32_t channels) {
        const std::uint32_t pairs = (channels + 1) / 2;
        const std::size_t count = frames.size() / channels;
        IMediaSample* head = nullptr;
        EXPECT_EQ(GetSampleBuffer(&head, pairs, "render test"), S_OK);
        if (head == nullptr)
            return nullptr;
        std::vector<IMediaSample*> members(pairs, nullptr);
        members[0] = head;
        if (pairs > 1) {
            IPolyMediaSample* poly = nullptr;
            head->QueryInterface(platform::com::uuidof<IPolyMediaSample>(), reinterpret_cast<void**>(&poly));
            std::uint32_t n = pairs - 1;
            poly->GetChain(members.data() + 1, &n);
            poly->Release();
        }
        const std::uint32_t pairChannels = channels == 1 ? 1 : 2;
        for (std::uint32_t k = 0; k < pairs; ++k) {
            IDeferZeroFill* defer = nullptr;
            BYTE* raw = nullptr;
            members[k]->QueryInterface(platform::com::uuidof<IDeferZeroFill>(), reinterpret_cast<void**>(&defer));
            defer->GetRawPointer(&raw);
            defer->Release();
            auto* p = reinterpret_cast<float*>(raw);
            for (std::size_t f = 0; f < count; ++f) {
                for (std::uint32_t c = 0; c < pairChannels; ++c) {
                    const std::uint32_t from = 2 * k + c;
                    p[f * pairChannels + c] = from < channels ? frames[f * channels + from] : 0.0f;
                }
            }
            members[k]->SetActualDataLength(static_cast<LONG>(count * pairChannels * 4));
            if (k > 0)
                members[k]->Release();
        }
        return head;
    }

    HRESULT Put(CBaseAudioFileRenderer* r, const std::vector<float>& frames, std::uint32_t channels) {
        IMediaSample* s = Block(frames, channels);
        const HRESULT hr = r->PutInput(0, s);
        s->Release();
        return hr;
    }

    // `frames` of a 440 Hz sine at half scale in blocks of 1024 frames.
    void PutSine(CBaseAudioFileRenderer* r, std::uint32_t channels, std::int32_t frames) {
        for (std::int32_t at = 0; at < frames; at += 1024) {
            const std::int32_t n = std::min(1024, frames - at);
            std::vector<float> block(static_cast<std::size_t>(n) * channels);
            for (std::int32_t f = 0; f < n; ++f)
                for (std::uint32_t c = 0; c < channels; ++c)
                    block[f * channels + c] = 0.5f * static_cast<float>(std::sin((at + f) * 2 * M_PI * 440.0 / 44100.0));
            ASSERT_EQ(Put(r, block, channels), S_OK);
        }
    }

    node_test::EnginePool pool{32, 65536};
    CSurroundConfig surround;
};

}  // namespace render_test
