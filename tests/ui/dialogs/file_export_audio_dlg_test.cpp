// The export-audio dialog: the target pattern of a multi-file export is marked in the file name,
// never in a folder name that holds a dot.
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/com/guid.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/mixdown_graph.h"
#include "ui/dialogs/base/external_encoders.h"
#include "ui/dialogs/export/file_export_audio_dlg.h"
#include "foundation/text/string_helpers.h"

namespace {

TEST(ExportAudioPattern, SeveralFilesArePatternedInTheFileNameNeverInAFolder) {
    const struct {
        std::u16string path, pattern;
    } patterns[] = {{u"/a/b.c/mix.wav", u"/a/b.c/mix*.wav"}, {u"/a/b.c/mix", u"/a/b.c/mix*"}, {u"mix.x.wav", u"mix.x*.wav"}};
    for (const auto& p : patterns)
        EXPECT_EQ(CFileExportAudioDlg::MultiFilePattern(p.path), p.pattern) << platform::text::toUtf8(p.path);
}

}  // namespace
