// The program's main window with one project document, for the edit commands' menu tests: the
// application object (its message boxes kept), the program's main frame, the document template
// with the edit commands' rows installed, a new project whose window is active, and a view that
// counts the selection hints. Menus are opened and items clicked with real Qt input.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/user_prompt.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/kept_messages.h"
#include "tests/support/registry_folder.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/project_doc_fixture.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/commands/command.h"
#include "ui/commands/command_context.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection_holder.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/shell_state.h"

namespace doc_window_test {

using KeptMessages = vexil_test::KeptMessages;
using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;

// A view of the document that counts the selection hints it hears.
class HintCountingView final : public CView {
public:
    void OnUpdate(CView*, LPARAM hint, CObject*) override {
        if (hint == 13)
            ++selectionHints;
        hints.push_back(hint);
    }
    void OnDraw(CDC*) override {}
    int selectionHints = 0;
    std::vector<LPARAM> hints;
};

// An edit command that renames a track of the working copy; how it ends is chosen by the test,
// and the number of deletions is counted.
class RenameTrackCommand final : public CCommand {
public:
    enum class Ending { kDone, kCancelled, kFails, kNotDone };
    RenameTrackCommand(std::int32_t trackId, CString name, Ending ending, int* deleted)
        : m_trackId(trackId), m_name(std::move(name)), m_ending(ending), m_deleted(deleted) {}
    ~RenameTrackCommand() override {
        if (m_deleted)
            ++*m_deleted;
    }
    CString GetName() override { return u"Rename " + m_name; }
    std::uint32_t GetCommandId() override { return 40002; }
    BOOL RunInteractive(CSelection* selection) override {
        switch (m_ending) {
        case Ending::kCancelled:
            return FALSE;
        case Ending::kNotDone:
            return TRUE;
        default:
            return Do(selection);
        }
    }
    BOOL DoIt(CSelection* working) override {
        if (m_ending == Ending::kFails)
            return FALSE;
        CTrack* duplicate = nullptr;
        if (FAILED(working->GetSeq()->GetTrackById(m_trackId, &duplicate)) || !duplicate)
            return FALSE;
        duplicate->SetName(m_name);
        return TRUE;
    }

private:
    std::int32_t m_trackId;
    CString m_name;
    Ending m_ending;
    int* m_deleted;
};

// A command-UI object that keeps the document's answer for one item.
class ItemAnswerCmdUI final : public CCmdUI {
public:
    explicit ItemAnswerCmdUI(UINT id) { m_nID = id; }
    void Enable(BOOL on) override { enabled = on ? 1 : 0; }
    void SetCheck(int check) override { checked = check; }
    int enabled = -1;  // -1: not answered
    int checked = -1;  // -1: not set
};

class DocWindowTest : public vexil_test::UiAppTest {
protected:
    // Undo, Redo, Undo History, a separator, Cut, Copy, Paste, Delete, a separator, Select All,
    // Select by Time, Process, Clips, Time, a separator, Run Script, Apply Trimming, Drag and Drop
    // Options, Select Range, Select by Filter, Interpolate.
    static constexpr int kEditItems = 21;

    void SetUp() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        app_ = std::make_unique<CQuorvaneApp>(log_, std::move(parts));
        shell::ResetShellState();
        SetSingleDocMode(FALSE);
        SetSeqDocuments(&GetProjectDocuments());
        SetSelectionHolderFactory(&GetSelectionHolders());
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        frame_ = CreateProgramMainFrame(*app_, FrameTransportShell());
        ASSERT_NE(frame_, nullptr);
        frameHwnd_ = frame_->m_hWnd;
        app_->m_pMainWnd = frame_;
        frame_->ShowWindow(SW_SHOWNORMAL);
        doc_ = dynamic_cast<CQuorvaneMFCDoc*>(GetProjectDocTemplate()->OpenDocumentFile(nullptr));
        ASSERT_NE(doc_, nullptr);
        doc_->AddView(&view_);
        Turn();
        // The project's menu: File, Edit, View, Transport, Options, Tools, Track, Insert, Window, Help.
        ASSERT_EQ(GetMenuItemCount(frame_->GetMenu()), 10);
    }
    void TearDown() override {
        if (doc_)
            doc_->RemoveView(&view_);
        while (!GetProjectDocTemplate()->GetDocuments().empty())
            GetProjectDocTemplate()->GetDocuments().front()->OnCloseDocument();
        if (frame_ && IsWindow(frameHwnd_))
            frame_->DestroyWindow();
        if (app_)
            app_->m_pMainWnd = nullptr;
        shell::ResetShellState();
        SetDocCommandRowsInstaller(nullptr);
        SetSelectionHolderFactory(nullptr);
        SetSeqDocuments(nullptr);
        app_.reset();
        vexil_test::UiAppTest::TearDown();
    }

    // The transport shell the main frame is made over (none: the frame has no transport commands).
    virtual ITransportShell* FrameTransportShell() { return nullptr; }

    // The loop's queue, then an idle turn (the main window takes the project's menu).
    void Turn() {
        shell_test::pump();
        app_->OnIdle(0);
        shell_test::pump();
    }

    // A track with a MIDI stream made as an edit makes it, in the project's track order.
    void AddTrack(std::int32_t id) {
        ASSERT_NE(commands::CreateTrackStream(doc_->GetSeq(), id, 0, TRUE, FALSE), nullptr);
        ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr), S_OK);
    }
    CTrkEvtSelection* Selection() { return static_cast<CTrkEvtSelection*>(doc_->GetSelection()); }
    CTrack* Track(std::int32_t id) {
        CTrack* track = nullptr;
        return SUCCEEDED(doc_->GetSeq()->GetTrackById(id, &track)) ? track : nullptr;
    }
    // Runs the command on the document as a menu handler does, the document's selection holding
    // every track.
    void PushRename(std::int32_t trackId, const CString& name) {
        Selection()->SelectTrack(trackId, TRUE, 0, 0xFFFFFFFF);
        commands::RunNewCommand<RenameTrackCommand>(*doc_, trackId, name, RenameTrackCommand::Ending::kDone,
                                                   nullptr);
    }

    // The visible popup with this many items (the menu manager draws the items itself, so their
    // texts are not the popup's).
    static QMenu* PopupWithItems(int count) { return vexil_test::popupWithItems(count); }

    // A click on the item at `position` of an open popup. The menu manager draws the items
    // itself: each is a widget of its own, as wide as its own text, hit near its left edge.
    static bool ClickPopupItem(QMenu* m, int position) {
        return vexil_test::clickPopupItem(m, position);
    }

    struct MenuItemState {
        std::u16string text;
        bool enabled = false;
    };
    MenuItemState ItemState(UINT id) {
        MenuItemState state;
        WCHAR text[256] = {};
        GetMenuStringW(frame_->GetMenu(), id, text, 256, MF_BYCOMMAND);
        state.text = text;
        state.enabled = (GetMenuState(frame_->GetMenu(), id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
        return state;
    }

    // Edit opened by a click on the menu bar; `steps` walk the menus and answer what they open.
    void ClickEditMenu(std::vector<vexil_test::ModalStep> steps) {
        vexil_test::whenModal(std::move(steps));
        CMenuBarWnd* bar = frame_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, 1);
        Turn();
        Turn();
    }
    // Edit (by a click on the menu bar) > a submenu opened by its mnemonic > a click on the item
    // at `item` of the submenu's `submenuItems`; `steps` answer what it opens.
    void ClickEditSubmenu(Qt::Key mnemonic, int submenuItems, int item, std::vector<vexil_test::ModalStep> steps) {
        std::vector<vexil_test::ModalStep> all;
        all.push_back([mnemonic] {
            QMenu* m = PopupWithItems(kEditItems);
            if (!m)
                return false;
            QTest::keyClick(m, mnemonic);
            return true;
        });
        all.push_back([submenuItems, item] {
            QMenu* m = PopupWithItems(submenuItems);
            return m && ClickPopupItem(m, item);
        });
        for (auto& step : steps)
            all.push_back(std::move(step));
        ClickEditMenu(std::move(all));
    }
    // The document's update answer for an item (as the menu or a bound key asks it).
    ItemAnswerCmdUI AskItem(UINT id) {
        ItemAnswerCmdUI ui(id);
        doc_->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        return ui;
    }
    // Ctrl+Z and Ctrl+Y typed into the main window.
    void UndoByKey() {
        ::SetFocus(frameHwnd_);
        vexil_test::typeKey(frameHwnd_, Qt::Key_Z, Qt::ControlModifier);
        Turn();
    }
    void RedoByKey() {
        ::SetFocus(frameHwnd_);
        vexil_test::typeKey(frameHwnd_, Qt::Key_Y, Qt::ControlModifier);
        Turn();
    }

    // Opens Edit with a click on the menu bar; with the popup open, reads the states of `ids`, then
    // clicks the item at `position` when it is at least 0 (else closes the popup). `steps` answer
    // what the item opens.
    std::vector<MenuItemState> ClickEdit(int position, std::vector<UINT> ids = {},
                                         std::vector<vexil_test::ModalStep> steps = {}) {
        return ClickMenu(1, kEditItems, position, std::move(ids), std::move(steps));
    }
    // The same for the menu bar's item at `menu`, whose popup holds `items` entries.
    std::vector<MenuItemState> ClickMenu(int menu, int items, int position, std::vector<UINT> ids = {},
                                         std::vector<vexil_test::ModalStep> steps = {}) {
        std::vector<MenuItemState> states;
        std::vector<vexil_test::ModalStep> all;
        all.push_back([this, items, position, ids, &states] {
            QMenu* m = PopupWithItems(items);
            if (!m)
                return false;
            for (UINT id : ids)
                states.push_back(ItemState(id));
            if (position < 0) {
                m->close();
                return true;
            }
            return ClickPopupItem(m, position);
        });
        for (auto& step : steps)
            all.push_back(std::move(step));
        vexil_test::whenModal(std::move(all));
        CMenuBarWnd* bar = frame_->GetMenuBar();
        EXPECT_NE(bar, nullptr);
        if (!bar)
            return states;
        vexil_test::clickMenuBarItem(bar, menu);
        Turn();
        Turn();
        return states;
    }

    // Notes of 30 ticks at the given ticks in the stream (window 0..3840), all selected over
    // 0..3840.
    void PutSelectedNotes(CStream* stream, const std::vector<std::int32_t>& ticks) {
        std::int32_t i = 0;
        for (const std::int32_t tick : ticks) {
            CEvent e(CEvent::NOTE);
            e.SetTick(tick);
            e.SetDuration(30);
            ASSERT_TRUE(stream->InsertEventAt(i++, e));
        }
        const auto at = [this](std::int64_t t) { return CXTime(doc_->GetSeq()->GetTimeServer(), t * 65536); };
        stream->SetStart(at(0));
        stream->SetLength(at(3840), 0);
        ASSERT_EQ(Selection()->SelectStream(stream), 1);
        Selection()->SetFromThru(at(0), at(3840));
    }
    // The stream's event times in whole ticks, in index order.
    static std::vector<std::int32_t> EventTicks(CStream* stream) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; stream && i < stream->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            stream->GetEventAndTick(i, &tick);
            out.push_back(tick);
        }
        return out;
    }
    // Erases a combo box's field with Backspace and types the text (the field takes only typed
    // characters and Backspace).
    static void TypeOverCombo(HWND dialog, int id, const QString& text) {
        const HWND field = GetDlgItem(dialog, id);
        SetFocus(field);
        QWidget* widget = platform::ui::qt::widgetOf(field);
        for (int i = 0; i < 64; ++i)
            QTest::keyClick(widget, Qt::Key_Backspace);
        QTest::keyClicks(widget, text);
    }
    // The child page of the open preset sheet (found by its audition button) that holds `control`.
    static HWND SheetPageWith(int control, int sheetControl) {
        return dialog_input::FindSheetPage(control, sheetControl);
    }

    vexil_test::ScopedRegistryFolder registry_;
    shell_test::QuietStartupLog log_;
    KeptMessages messages_;
    std::unique_ptr<CQuorvaneApp> app_;
    track_fuzz::PlainLayouts layouts_;
    shell_doc_test::GraphAudioDocuments audioDocs_;
    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
    CMainFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
    CQuorvaneMFCDoc* doc_ = nullptr;
    HintCountingView view_;
};

}  // namespace doc_window_test
