// What a track view's panes read of a benchmark's project: its document with the track and event
// selection, and the state manager's track rows, each `height` pixels high (0 keeps the default).
#pragma once

#include <memory>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "tests/support/fake_project_document.h"
#include "ui/commands/selection.h"
#include "ui/views/track/tv_state_manager.h"

namespace bench_support {

struct TrackViewRows {
    void Attach(CSeq* seq, int rows, int height) {
        seq->GetFolderColl()->RebuildLayout();
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        manager.SetDocument(&document);
        manager.SyncStrips(0);
        for (int row = 0; height > 0 && row < rows; ++row) {
            CStripSizeInfo info;
            manager.GetRowState(0, row, &info);
            info.height = height;
            manager.SetRowState(0, row, info);
        }
        manager.RelayoutRows();
    }

    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    CTVStateManager manager;
};

}  // namespace bench_support
