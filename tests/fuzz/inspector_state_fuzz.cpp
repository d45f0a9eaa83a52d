// Fuzz target of the console inspector's saved block: any bytes are read into a fresh inspector
// pane and its own layout manager. A refused block leaves both as they were; a taken one is
// written again, read into a second inspector and written to the same bytes.
#include <cstddef>
#include <cstdint>

#include "foundation/persist/legacy_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/views/console/mixer_inspector_view.h"
#include "ui/views/console/mixer_manager.h"

namespace {

// The inspector's frame as its manager sees it: every pane is the inspector.
class InspectorOwner final : public IMixerFrameOwner {
public:
    explicit InspectorOwner(CMixerInspectorView* view) : m_view(view) {}
    RECT GetStripAreaRect() override { return RECT{0, 0, 92, 400}; }
    void FitHeightToStrips() override {}
    IMixerStripPane* GetPane(int index) override { return index >= 0 && index <= 2 ? m_view : nullptr; }
    CQuorvaneDoc* GetDocument() override { return nullptr; }
    ITopologyManager* GetTopology() override { return nullptr; }
    BOOL LayoutLabelPane() override { return FALSE; }
    void RecalcPanes() override {}
    void ScrollPanesBy(int) override {}
    BOOL HasViewData() override { return FALSE; }

private:
    CMixerInspectorView* m_view;
};

struct Inspector {
    CMixerInspectorView view;
    InspectorOwner owner{&view};
    CMixerManager manager{&owner};
    Inspector() { view.AttachFrame(&owner, &manager); }
};

fuzz::Image Save(Inspector& in) {
    auto stream = fuzz::StreamOf({});
    {
        CFile file(stream.Get());
        FUZZ_CHECK(in.view.SaveState(&file, 0) == 1);
    }
    return fuzz::BytesOf(stream.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Inspector first;
    const fuzz::Image fresh = Save(first);
    auto stream = fuzz::StreamOf(std::span<const std::uint8_t>(data, size));
    int taken = 0;
    {
        CFile file(stream.Get());
        taken = first.view.LoadInspectorState(&file, 0);
    }
    if (taken == 0) {
        FUZZ_CHECK(Save(first) == fresh);
        return 0;
    }
    const fuzz::Image once = Save(first);
    Inspector second;
    auto again = fuzz::StreamOf(once);
    {
        CFile file(again.Get());
        FUZZ_CHECK(second.view.LoadInspectorState(&file, 0) == 1);
    }
    FUZZ_CHECK(Save(second) == once);
    return 0;
}
