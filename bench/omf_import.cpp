// Importing an OMF file whose one master mob holds ten minutes of 24-bit
// stereo at 48 kHz: the import copies the media out of the file into a new
// wave file. Baseline: copying the same number of bytes from file to file in
// blocks of the same size. Goal: the import within 1.5 times the baseline.
//
// Importing a composition whose one track is a sequence of 250, 1,000 and
// 2,000 clips, all of one master mob or each of its own: the time per clip
// must stay level as the sequence grows (the import is linear in its clips).
// The project headers come first: the system's locking names clash with
// the stream interface's.
#include "files/omf_import.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/omf/omf_reader.h"
#include "platform/system/text.h"
#include "tests/support/omf_test_files.h"

namespace {

constexpr std::uint32_t kOmfBenchRate = 48000;
constexpr std::size_t kOmfBenchFrames = 10 * 60 * kOmfBenchRate;
constexpr std::size_t kOmfBenchFrameBytes = 6;

struct OmfBenchFiles {
    std::filesystem::path folder, omf, media, copy;
    OmfBenchFiles() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        folder = (base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                                   : std::filesystem::temp_directory_path()) /
                 ("omf_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        test_omf::Bytes samples(kOmfBenchFrames * kOmfBenchFrameBytes);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
        const test_omf::Bytes wave = test_omf::makeWave(2, kOmfBenchRate, 24, samples);
        samples = {};
        media = folder / "media.wav";
        std::ofstream(media, std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
        test_omf::OmfBuilder b(2, true);
        const test_omf::Uid master{1, 1, 1}, file{1, 1, 2};
        const auto mob = b.mob("MMOB", master, "Take");
        b.track(mob, 1, {48000, 1}, "Take",
                b.sourceClip("Sound", static_cast<std::int32_t>(kOmfBenchFrames), {48000, 1}, file, 1, 0));
        b.fileMob(file, "WAVD", 48000);
        b.embed(file, wave, false);
        const test_omf::Bytes bytes = b.finish();
        omf = folder / "bench.omf";
        std::ofstream(omf, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        copy = folder / "copy.wav";
    }
    ~OmfBenchFiles() { std::filesystem::remove_all(folder); }
};

OmfBenchFiles& OmfBenchShared() {
    static OmfBenchFiles files;
    return files;
}

struct OmfBenchAudio : IOmfImportAudio {
    std::u16string target;
    bool HasProblemReporter(CSeq*) override { return true; }
    void ReportProblem(CSeq*, HRESULT, const std::u16string&, const std::u16string&) override {}
    std::int32_t GetSampleRate(CSeq*) override { return 48000; }
    std::int32_t GetBitDepth(CSeq*) override { return 24; }
    std::u16string GetTrackName(CSeq*, std::int32_t) override { return {}; }
    HRESULT CreateWaveFile(CSeq*, const std::u16string&, std::u16string* path) override {
        *path = target;
        return S_OK;
    }
    HRESULT ConvertToProjectFormat(CSeq*, const std::u16string&, std::u16string*) override { return E_FAIL; }
    HRESULT AddClip(CSeq*, const OmfClipPlacement&) override { return S_OK; }
};

void BM_OmfImportTenMinutes(benchmark::State& state) {
    OmfBenchFiles& files = OmfBenchShared();
    OmfBenchAudio audio;
    audio.target = platform::text::fromUtf8(files.copy.string());
    for (auto _ : state) {
        platform::omf::OmfReader reader;
        COMF importer(nullptr, reader, &audio);
        CSeq::FileResult result = CSeq::kFileResultSuccess;
        importer.Import(files.omf.string(), &result);
        if (result != CSeq::kFileResultSuccess || importer.GetAudioRecords().size() != 1)
            state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOmfBenchFrames * kOmfBenchFrameBytes));
}
BENCHMARK(BM_OmfImportTenMinutes)->Unit(benchmark::kMillisecond);

// The same bytes copied file to file, 16384 frames a block.
void BM_OmfImportBaselineCopy(benchmark::State& state) {
    OmfBenchFiles& files = OmfBenchShared();
    std::vector<std::uint8_t> buffer(16384 * kOmfBenchFrameBytes);
    for (auto _ : state) {
        const int in = ::open(files.media.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(files.copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ssize_t n = 0;
        bool ok = in >= 0 && out >= 0;
        while (ok && (n = ::read(in, buffer.data(), buffer.size())) > 0)
            ok = ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
        if (!ok)
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOmfBenchFrames * kOmfBenchFrameBytes));
}
BENCHMARK(BM_OmfImportBaselineCopy)->Unit(benchmark::kMillisecond);

// A composition of `clips` clips in one sequence, each 32 frames long; with
// ownSources every clip has a master mob and embedded media of its own, else
// they all play the one master mob.
test_omf::Bytes OmfBenchSequenceFile(int clips, bool ownSources) {
    test_omf::Bytes samples(32 * kOmfBenchFrameBytes);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i * 5);
    const test_omf::Bytes wave = test_omf::makeWave(2, kOmfBenchRate, 24, samples);
    test_omf::OmfBuilder b(2, true);
    const int sources = ownSources ? clips : 1;
    for (int i = 0; i < sources; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        const test_omf::Uid master{7, 1, 2 * n + 1}, file{7, 1, 2 * n + 2};
        const auto mob = b.mob("MMOB", master, "Take " + std::to_string(i));
        b.track(mob, 1, {48000, 1}, "Take", b.sourceClip("Sound", 32, {48000, 1}, file, 1, 0));
        b.fileMob(file, "WAVD", 48000);
        b.embed(file, wave, false);
    }
    std::vector<std::uint32_t> parts;
    for (int i = 0; i < clips; ++i) {
        const auto n = static_cast<std::uint32_t>(ownSources ? i : 0);
        parts.push_back(b.sourceClip("Sound", 32, {48000, 1}, {7, 1, 2 * n + 1}, 1, 0));
    }
    const auto edit = b.mob("CMOB", {7, 2, 1}, "Edit");
    b.track(edit, 1, {48000, 1}, "Audio 1", b.sequence("Sound", 32 * clips, {48000, 1}, parts));
    return b.finish();
}

struct OmfBenchClipAudio : OmfBenchAudio {
    std::int64_t clipsAdded = 0;
    HRESULT AddClip(CSeq*, const OmfClipPlacement&) override {
        ++clipsAdded;
        return S_OK;
    }
};

// A folder of its own, so that these runs need not write the ten-minute media.
struct OmfBenchScratch {
    std::filesystem::path folder;
    OmfBenchScratch() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        folder = (base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                                   : std::filesystem::temp_directory_path()) /
                 ("omf_bench_sequence_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    ~OmfBenchScratch() { std::filesystem::remove_all(folder); }
};

void OmfBenchSequence(benchmark::State& state, bool ownSources) {
    static OmfBenchScratch scratch;
    const int clips = static_cast<int>(state.range(0));
    const std::filesystem::path path =
        scratch.folder / ("sequence_" + std::to_string(clips) + (ownSources ? "_own" : "_one") + ".omf");
    {
        const test_omf::Bytes bytes = OmfBenchSequenceFile(clips, ownSources);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    OmfBenchClipAudio audio;
    audio.target = platform::text::fromUtf8((scratch.folder / "media.wav").string());
    for (auto _ : state) {
        audio.clipsAdded = 0;
        platform::omf::OmfReader reader;
        COMF importer(nullptr, reader, &audio);
        CSeq::FileResult result = CSeq::kFileResultSuccess;
        importer.Import(path.string(), &result);
        if (result != CSeq::kFileResultSuccess || audio.clipsAdded != clips)
            state.SkipWithError("import failed");
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * clips);
}

void BM_OmfImportSequenceOneSource(benchmark::State& state) { OmfBenchSequence(state, false); }
BENCHMARK(BM_OmfImportSequenceOneSource)->Arg(250)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_OmfImportSequenceOwnSources(benchmark::State& state) { OmfBenchSequence(state, true); }
BENCHMARK(BM_OmfImportSequenceOwnSources)->Arg(250)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
