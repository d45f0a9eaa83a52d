// Filling the show-tracks tree from a strip list of 1,000 strips (100 folders of nine tracks,
// then buses), every third strip shown, a few selected: the tree is emptied and built again,
// then painted once. frame_ratio is the time of one fill as a share of a 16.7 ms frame at 60
// frames a second; the goal is at most 1.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/dialogs/tracks/show_tracks_dlg.h"

namespace {

constexpr double kShowTracksTreeFrameSeconds = 1.0 / 60.0;

CStripInfoList ThousandStrips() {
    CStripInfoList list;
    std::uint32_t trackId = 0;
    for (std::uint32_t folder = 0; folder < 100; ++folder) {
        list.push_back({CStripInfo::kFolder, u"Folder " + std::u16string(1, u'A' + folder % 26), 1, 0, 1000 + folder,
                        CStripInfo::kNoFolder});
        for (int t = 0; t < 9; ++t, ++trackId)
            list.push_back({t % 2 ? CStripInfo::kAudioTrack : CStripInfo::kMidiTrack, u"Track", trackId % 3 == 0,
                            trackId % 97 == 0, trackId, 1000 + folder});
    }
    for (std::uint32_t bus = 0; list.size() < 1000; ++bus)
        list.push_back({CStripInfo::kBus, u"Bus", 1, 0, bus, CStripInfo::kNoFolder});
    return list;
}

void BM_FillShowTracksTree(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::ui::startApplication();
    CStripInfoList list = ThousandStrips();
    // The tree is a child window: it needs a shown top-level window to live and paint in.
    CWnd host;
    host.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 600}, nullptr, 0);
    CShowTracksTree tree;
    tree.Create(WS_VISIBLE, RECT{0, 0, 400, 600}, &host, 1956);
    if (!tree.m_hWnd) {
        state.SkipWithError("the tree window was not made");
        return;
    }
    tree.EnableMultiSelect(TRUE);
    tree.SetCheckBoxes(TRUE);
    tree.SetStripList(&list);
    for (auto _ : state) {
        tree.Populate();
        RedrawWindow(tree.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        benchmark::DoNotOptimize(tree.GetCount());
    }
    if (tree.GetCount() != 1000)
        state.SkipWithError("the tree did not get every strip");
    state.counters["frame_ratio"] = benchmark::Counter(
        kShowTracksTreeFrameSeconds,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    tree.DestroyWindow();
    host.DestroyWindow();
}
BENCHMARK(BM_FillShowTracksTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
