// The bus strips under test: the strip view fixture's project and pane, with the pane's own
// strips hidden, its project running the real audio graph with two aux buses (100 and 101),
// known screen colours, and bus strips made as children of the pane.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/graph/topology_manager.h"
#include "interfaces/audio_bus.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/track/tv_bus_strip.h"

namespace bus_strip_test {

struct BusColours final : IScreenColorTable {
    COLORREF GetColorFromTable(int index) override { return RGB(index, 255 - index, (index * 7) % 256); }
};

class BusStripFixture : public strip_test::StripViewTest {
protected:
    void SetUp() override {
        SetScreenColorTable(&colours);
        strip_test::StripViewTest::SetUp();
        for (auto* s : Strips())
            s->ShowWindow(SW_HIDE);
        factory.last->topologyOverride = &graph;
        for (const std::int32_t id : {100, 101}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(0, id, 0, &bus), S_OK);
        }
    }
    void TearDown() override {
        for (auto& s : strips)
            s->DestroyWindow();
        strips.clear();
        strip_test::StripViewTest::TearDown();
        SetScreenColorTable(nullptr);
    }
    // A strip of the kind for a bus, as a child of the pane, laid out to its size.
    template <class Strip>
    Strip* MakeBusStrip(std::int32_t busId, int y = 0, int width = 260, int height = 60) {
        auto strip = std::make_unique<Strip>(busId, view, doc.get());
        Strip* raw = strip.get();
        strips.push_back(std::move(strip));
        EXPECT_TRUE(raw->Create(nullptr, u"busstrip", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                RECT{0, y, width, y + height}, view, static_cast<UINT>(900 + strips.size())));
        raw->SetStripSizeState(SIZE{width, height}, kStripUserSized);
        raw->RecalcLayout();
        strip_test::stripPump();
        return raw;
    }

    BusColours colours;
    CTopologyManager graph;
    std::vector<std::unique_ptr<CTVBusStrip>> strips;
};

}  // namespace bus_strip_test
