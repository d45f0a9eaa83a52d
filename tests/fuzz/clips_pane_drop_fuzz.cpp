// Bytes dropped onto the clips pane in one of the three formats it takes: the pane format, the
// project format "CF_QUORVANE_VEXIL" and a Standard MIDI File. The first byte chooses the format
// (and, for the pane format, whether the token of a living dragging pane is stamped over the
// next four bytes), the rest is the data. A drop either pastes as exactly one undo step, which
// undoes to the tracks there were, or changes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/application.h"
#include "platform/ui/ole_mem_data.h"
#include "platform/ui/splitter.h"
#include "platform/ui/window.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_ruler.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/drag_drop_options.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/views/clips/clips_drag.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

constexpr std::int64_t kQuarter = std::int64_t{960} << 16;

class DropColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override { return RGB(index % 256, (index * 7) % 256, 90); }
};

class DropRuler final : public vexil_test::FakeTimeRuler {
public:
    std::int64_t PixelToTime(int x) override { return std::int64_t{x} * kQuarter / 10; }
    std::int64_t TimeToPixel(std::int64_t t) override { return t * 10 / kQuarter; }
};

struct DropWorld {
    DropWorld() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FUZZ_CHECK(platform::ui::startApplication());
        RegisterClipboardFormats();
        // Drops are not to wait for the options sheet.
        LoadOrSaveDragDropOptions(FALSE);
        SetPropBool(DragDropOptions().AskEveryTime, FALSE);
        LoadOrSaveDragDropOptions(TRUE);
        SetScreenColorTable(&colours);
        factory.defaultAutomationDoc = &automationDoc;
        seq = CSeq::CreateDefault();
        FUZZ_CHECK(seq != nullptr);
        for (std::int32_t id = 1; id <= 3; ++id) {
            FUZZ_CHECK(CTrack::CreateTrack(seq, id, 0, 1) != nullptr);
            factory.last->topology.tracks.push_back(id);
        }
        FUZZ_CHECK(seq->GetFolderColl()->RebuildLayout() == S_OK);
        document.seq = seq;
        selection = new CTrkEvtSelection(seq, &document);
        document.selection = selection;
        manager.SetDocument(&document);
        FUZZ_CHECK(manager.SyncStrips(0) == S_OK);
        for (int row = 0; row < 3; ++row)
            FUZZ_CHECK(manager.SetRowHeight(0, row, 40, kStripUserSized) == S_OK);
        FUZZ_CHECK(top.CreateEx(0, nullptr, u"drop", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 240}, nullptr, 0));
        FUZZ_CHECK(splitter.CreateStatic(&top, 1, 1));
        pane = new CClipsView;
        pane->AttachLayout(&document, &manager, &ruler);
        FUZZ_CHECK(pane->Create(nullptr, u"pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 380, 220}, &splitter,
                                CSplitterWnd::IdFromRowCol(0, 0)));
        pane->OnInitialUpdate();
        // A second pane of the same project, in the middle of a drag of its own.
        dragging = new CClipsView;
        dragging->AttachLayout(&document, &manager, &ruler);
        dragging->ClipDragSettings().running = TRUE;
    }
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    track_fuzz::PlainLayouts layouts;  // tracks read their notation layouts
    DropColours colours;
    DropRuler ruler;
    CSeq* seq = nullptr;
    vexil_test::FakeProjectDocument document;
    CTrkEvtSelection* selection = nullptr;
    CTVStateManager manager;
    CWnd top;
    CSplitterWnd splitter;
    CClipsView* pane = nullptr;
    CClipsView* dragging = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DropWorld* world = new DropWorld;
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    const CLIPFORMAT formats[] = {GetClipsPaneFormat(), CClipsView::GetNativeFormat(), CClipsView::GetMidiFileFormat()};
    const CLIPFORMAT format = formats[(data[0] & 0x7F) % 3];
    if (format == GetClipsPaneFormat() && (data[0] & 0x80) && bytes.size() >= sizeof(std::uint32_t)) {
        const std::uint32_t token = world->dragging->GetPaneToken();
        std::memcpy(bytes.data(), &token, sizeof token);
    }
    COleMemDataObject object;
    object.SetData(format, bytes);
    CUndoHistory& history = world->document.history;
    const std::int32_t entries = history.GetCount();
    const std::int32_t tracks = world->seq->GetTrackCount(FALSE);
    const POINT at{50, 30};
    CClipsView* pane = world->pane;
    pane->OnDragEnter(object.GetDataObject(), 0, at);
    pane->OnDragOver(object.GetDataObject(), 0, at);
    const DROPEFFECT done = pane->OnDropEx(object.GetDataObject(), DROPEFFECT_COPY, DROPEFFECT_COPY | DROPEFFECT_MOVE, at);
    if (done == DROPEFFECT_NONE) {
        FUZZ_CHECK(history.GetCount() == entries);
        FUZZ_CHECK(world->seq->GetTrackCount(FALSE) == tracks);
    } else {
        FUZZ_CHECK(done == DROPEFFECT_COPY);
        FUZZ_CHECK(history.GetCount() == entries + 1);
        FUZZ_CHECK(history.Undo());
        FUZZ_CHECK(world->seq->GetTrackCount(FALSE) == tracks);
    }
    ClearClipboardSeq();
    return 0;
}
