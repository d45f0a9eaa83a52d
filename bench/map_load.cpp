// Loading large saved maps and listing the keys of a large INI section: the
// cost should grow with n log n, never with the square of the entry count.
// Tempo maps come in the order the program saves them (every entry twice, in
// two versions of the body), meter and marker maps in descending order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/com/memory_stream.h"
#include "platform/system/ini.h"

namespace {

using Image = std::vector<std::uint8_t>;

Image SavedBytes(CZrbPersistObject& object) {
    platform::com::ComPtr<IStream> stream;
    platform::com::CreateMemoryStream(stream.ReleaseAndGetAddressOf());
    object.Save(stream.Get(), TRUE);
    Image bytes;
    platform::com::GetMemoryStreamBytes(stream.Get(), &bytes);
    return bytes;
}

template <class Map, class Owner>
void LoadEach(benchmark::State& state, const Image& image, Map* (*create)(Owner*)) {
    for (auto _ : state) {
        Map* map = create(nullptr);
        platform::com::ComPtr<IStream> stream;
        platform::com::CreateMemoryStream(image, stream.ReleaseAndGetAddressOf());
        if (map->Load(stream.Get()) != S_OK)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(map);
        Map::Delete(map);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TempoMapLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CTempoMap* source = CTempoMap::Create(nullptr);
    CTempoEntry e;
    for (int i = 1; i < n; ++i) {
        e.tempo = 6000 + (i * 37) % 12000;
        e.tick = i * 240;
        source->InsertEntry(nullptr, e, nullptr);
    }
    const Image image = SavedBytes(*source);
    CTempoMap::Delete(source);
    LoadEach(state, image, &CTempoMap::Create);
}

void AppendLittleEndian(Image& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void BM_MeterMapLoadDescending(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    // One chunk: its length (counting itself), the tag, the count, then per
    // entry the measure and the beats, denominator code and key bytes.
    Image image;
    AppendLittleEndian(image, 8 + 4 + 4 + std::uint64_t{n} * 7, 8);
    AppendLittleEndian(image, 0x100d0000, 4);
    AppendLittleEndian(image, n, 4);
    for (std::uint32_t measure = n; measure >= 1; --measure) {
        AppendLittleEndian(image, measure, 4);
        image.push_back(static_cast<std::uint8_t>(2 + measure % 6));
        image.push_back(2);
        image.push_back(0);
    }
    LoadEach(state, image, &CMeterMap::Create);
}

// Markers in descending time: each would go in front of all read before.
void BM_MarkerMapLoadDescending(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    constexpr std::uint32_t kMarkerBytes = 8 + 4 + 4 + 4;
    Image image;
    AppendLittleEndian(image, 8 + 4 + 16 + std::uint64_t{n} * kMarkerBytes, 8);
    AppendLittleEndian(image, 0x100c0000, 4);
    AppendLittleEndian(image, 0, 4);  // project pitch
    AppendLittleEndian(image, 0, 4);  // next name letter
    AppendLittleEndian(image, 1, 4);  // next name number
    AppendLittleEndian(image, n, 4);
    for (std::uint32_t i = 0; i < n; ++i) {
        AppendLittleEndian(image, 0xFFFF000000000000ULL | (std::uint64_t{n - i} << 16), 8);
        AppendLittleEndian(image, 0, 4);  // musical
        AppendLittleEndian(image, 0, 4);  // no name
        AppendLittleEndian(image, 0xFFFFFFFF, 4);
    }
    LoadEach(state, image, &CMarkerMap::Create);
}

void BM_IniKeyNames(benchmark::State& state) {
    std::string text = "[Section]\n";
    for (std::int64_t i = 0; i < state.range(0); ++i)
        text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    const platform::ini::IniFile file = platform::ini::IniFile::fromBytes(text);
    for (auto _ : state) {
        auto names = file.keyNames(u"section");
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_TempoMapLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterMapLoadDescending)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerMapLoadDescending)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniKeyNames)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
