// The drive search for a missing audio file over a tree of 100,000 files (1,000 folders of 100),
// against std::filesystem's recursive iteration over the same tree (goal: at most 1.5 times its
// time), and the matching of 100,000 referenced paths against 100,000 candidate wave files of the
// clean-audio-disk search, against std::sort with std::set_difference (goal: at most 2 times).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/text.h"
#include "ui/dialogs/media/drive_search.h"
#include "ui/dialogs/media/unused_audio.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 1000, kFilesPerFolder = 100;

// The tree, made once per run in the temporary folder and removed at exit.
const fs::path& Tree() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "search-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        const fs::path top(pattern);
        for (int f = 0; f < kFolders; ++f) {
            const fs::path folder = top / ("g" + std::to_string(f / 50)) / ("f" + std::to_string(f));
            fs::create_directories(folder);
            for (int i = 0; i < kFilesPerFolder; ++i)
                std::fclose(std::fopen((folder / ("take " + std::to_string(i) + ".wav")).c_str(), "w"));
        }
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Tree(), ec);
        });
        return top;
    }();
    return root;
}

void BM_DriveSearch(benchmark::State& state) {
    const std::u16string root = platform::text::fromUtf8(Tree().string());
    media_dialogs::SetSkippedCacheFolderForTesting(u"/nonexistent-cache");
    for (auto _ : state) {
        int rows = 0;
        media_dialogs::FolderSearch search;
        search.files = [&rows](const std::u16string&, const std::vector<std::u16string>& files) {
            for (const std::u16string& name : files)
                if (platform::text::equalNoCase(name, u"take 7.wav")) ++rows;
            return true;
        };
        media_dialogs::SearchFolderTree(root, search);
        if (rows != kFolders) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_DriveSearch)->Unit(benchmark::kMillisecond);

void BM_RecursiveIteration(benchmark::State& state) {
    for (auto _ : state) {
        int rows = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Tree())) {
            if (!entry.is_directory() && entry.path().filename() == "take 7.wav") ++rows;
        }
        if (rows != kFolders) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_RecursiveIteration)->Unit(benchmark::kMillisecond);

// Candidates in one audio folder; the projects refer to every second one, written in upper case,
// and to as many files elsewhere.
struct Paths {
    std::vector<std::u16string> candidates, referenced;
};
const Paths& MatchPaths() {
    static const Paths paths = [] {
        Paths p;
        for (int i = 0; i < 100000; ++i) {
            const std::string name = "/home/user/audio/Take " + std::to_string((i * 7919) % 100000) + ".wav";
            p.candidates.push_back(platform::text::fromUtf8(name));
            std::string ref = i % 2 ? name : "/home/user/other/take " + std::to_string(i) + ".wav";
            std::transform(ref.begin(), ref.end(), ref.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
            p.referenced.push_back(platform::text::fromUtf8(ref));
        }
        return p;
    }();
    return paths;
}

void BM_UnusedAudioFiles(benchmark::State& state) {
    const Paths& p = MatchPaths();
    for (auto _ : state) {
        std::vector<std::u16string> unused = media_dialogs::UnusedAudioFiles(p.candidates, p.referenced);
        if (unused.size() != 50000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(unused.data());
    }
}
BENCHMARK(BM_UnusedAudioFiles)->Unit(benchmark::kMillisecond);

// The yardstick: the same lists sorted and differenced without letter case (keys folded first).
void BM_SortSetDifference(benchmark::State& state) {
    const Paths& p = MatchPaths();
    for (auto _ : state) {
        std::vector<std::u16string> a = p.candidates, b = p.referenced;
        for (auto& s : a) s = platform::text::toLower(s);
        for (auto& s : b) s = platform::text::toLower(s);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        std::vector<std::u16string> unused;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(unused));
        if (unused.size() != 50000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(unused.data());
    }
}
BENCHMARK(BM_SortSetDifference)->Unit(benchmark::kMillisecond);

}  // namespace
