// The clips pane's drag format as a drop reads it: the bytes must name exactly one token of a
// living pane that is running its drag. The first byte chooses a token stamped over the next four
// bytes (1 the dragging pane, 2 a living pane whose drag is over, 3 a pane that has gone), so that
// the accepting path and each stale form are reached too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/application.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/views/clips/clips_drag.h"
#include "ui/views/clips/clips_view.h"

namespace {

struct PaneDragWorld {
    PaneDragWorld() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FUZZ_CHECK(platform::ui::startApplication());
        dragging = new CClipsView;
        idle = new CClipsView;
        dragging->ClipDragSettings().running = TRUE;
        auto* left = new CClipsView;
        tokens[1] = dragging->GetPaneToken();
        tokens[2] = idle->GetPaneToken();
        tokens[3] = left->GetPaneToken();
        delete left;
    }
    CClipsView* dragging = nullptr;
    CClipsView* idle = nullptr;
    std::uint32_t tokens[4] = {0, 0, 0, 0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PaneDragWorld* world = new PaneDragWorld;
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    const unsigned stamp = data[0] & 3u;
    if (stamp != 0 && bytes.size() >= sizeof(std::uint32_t))
        std::memcpy(bytes.data(), &world->tokens[stamp], sizeof(std::uint32_t));
    CClipsView* pane = ReadClipsPaneDragData(bytes.data(), bytes.size());
    std::uint32_t token = 0;
    if (bytes.size() >= sizeof token)
        std::memcpy(&token, bytes.data(), sizeof token);
    const bool named = bytes.size() == sizeof token && token == world->tokens[1];
    FUZZ_CHECK(named ? pane == world->dragging : pane == nullptr);
    return 0;
}
