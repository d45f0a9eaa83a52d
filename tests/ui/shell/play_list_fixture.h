// The play list's window under the program's own application object and main frame, with the
// list template added after the projects'; helpers drive the list with real Qt input.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/cmd_ui_probe.h"
#include "tests/ui/shell/program_frame_fixture.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/play_list_doc.h"
#include "ui/shell/play_list_view.h"

namespace play_list_test {

namespace fs = std::filesystem;

// Tests open a list with OpenList first, then act through the row, key and command helpers. Each
// of these pumps messages before returning, so posted work is done by the time a test checks the
// result.
class PlayListViewTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    std::unique_ptr<CWinApp> MakeApplication() override {
        auto app = ProgramFrameTest::MakeApplication();
        app->AddDocTemplate(GetPlayListDocTemplate());
        return app;
    }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        // Fonts are created only when no usable character width exists yet, so a set that is
        // already there is kept.
        if (GetDisplayFonts().avgCharWidth <= 0)
            quorvane_->CreateDisplayFonts(8, 0, 700, nullptr, nullptr);
        quorvane_->SetPlayListDocTemplate(GetPlayListDocTemplate());
        Pump();
    }
    void TearDown() override {
        // Lists are closed while the application and the main frame still exist, because the base
        // teardown comes after.
        CloseLists();
        ProgramFrameTest::TearDown();
    }
    static void CloseLists() {
        // Closing a document takes it out of the template's list, so the front is fetched anew
        // each time instead of iterating over a list that shrinks.
        while (!GetPlayListDocTemplate()->GetDocuments().empty())
            GetPlayListDocTemplate()->GetDocuments().front()->OnCloseDocument();
    }

    fs::path WriteList(const std::string& text, const std::string& name = "set.qpl") {
        return Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    CPlayListDoc* OpenList(const fs::path& path) {
        // The result is null when the opened document is not a play list, so tests should check it
        // before use.
        auto* doc = dynamic_cast<CPlayListDoc*>(quorvane_->OpenDocumentFile(Wide(path).c_str()));
        Pump();
        return doc;
    }
    // Valid only while a play list view is open, since the global view pointer is followed
    // unchecked.
    CPlayListBox& List() { return g_pPlayListView->GetList(); }
    QWidget* ListWidget() { return platform::ui::qt::widgetOf(List().m_hWnd); }
    int RowHeight() { return static_cast<int>(::SendMessageW(List().m_hWnd, LB_GETITEMHEIGHT, 0, 0)); }
    // Aims at the middle of the row, counted from the top of an unscrolled list: with rows 16
    // high, row 2 gives y = 2 * 16 + 8 = 40.
    QPoint RowPoint(int row) { return QPoint(30, row * RowHeight() + RowHeight() / 2); }
    void ClickRow(int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(ListWidget(), Qt::LeftButton, mods, RowPoint(row));
        Pump();
    }
    void ListKey(Qt::Key key) {
        ::SetFocus(List().m_hWnd);
        QTest::keyClick(ListWidget(), key);
        Pump();
    }
    // A press on one row, moves over the rows to another, the release there.
    void DragRow(int from, int to, Qt::KeyboardModifiers mods = {}) {
        QWidget* w = ListWidget();
        // Far enough in time from any earlier click not to count as a double click.
        QTest::mousePress(w, Qt::LeftButton, mods, RowPoint(from), QApplication::doubleClickInterval() + 50);
        Pump();
        const int step = from < to ? 1 : -1;
        // The exit test sits after the move, so the target row gets one too. Dragging from 3 to 1
        // visits 3, 2 and 1; equal rows give a single move.
        for (int row = from;; row += step) {
            const QPoint at = RowPoint(row);
            // A move has no button that caused it, hence NoButton; the held left button is passed
            // as state, which marks the move as a drag.
            QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                          mods);
            QApplication::sendEvent(w, &e);
            Pump();
            if (row == to)
                break;
        }
        QTest::mouseRelease(w, Qt::LeftButton, mods, RowPoint(to));
        Pump();
    }
    std::vector<std::u16string> Paths(CPlayListDoc* doc) {
        std::vector<std::u16string> out;
        for (int i = 0; i < doc->GetCount(); ++i) out.push_back(doc->GetSong(i)->GetPath().str());
        return out;
    }
    vexil_test::CmdUIProbe Update(UINT id) {
        vexil_test::CmdUIProbe probe;
        probe.m_nID = id;
        // The handler's answer is left in the probe. The routing result is ignored, so a command
        // nobody handles returns the probe with just its id set.
        main_->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
        return probe;
    }
    void Command(UINT id) {
        main_->SendMessage(WM_COMMAND, id, 0);
        Pump();
    }
};

}  // namespace play_list_test
