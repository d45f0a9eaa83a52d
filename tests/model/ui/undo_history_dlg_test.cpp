// The undo history dialog: what it lists and selects, and how ShowHistoryDialog walks, trims
// and clears the history on the user's choice.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "model/ui/undo_history_dlg.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"

namespace {

// What the records did, in order: "-X" undone, "+X" redone, "~X" deleted.
std::vector<std::string> g_undoLog;

// The record starts out done. Each attempted step goes into g_undoLog before the record decides
// whether to refuse, so a refused attempt is as visible to the tests as a successful one. A
// refusal leaves m_done as it was.
class UndoDlgRecord : public CUndoAction {
public:
    UndoDlgRecord(std::string name, bool refuses) : m_name(std::move(name)), m_refuses(refuses) {}
    ~UndoDlgRecord() override { g_undoLog.push_back("~" + m_name); }
    CString GetName() override { return CString(std::u16string(m_name.begin(), m_name.end()).c_str()); }
    BOOL IsDone() override { return m_done; }
    BOOL IsUndone() override { return !m_done; }
    BOOL Undo() override {
        g_undoLog.push_back("-" + m_name);
        if (m_refuses) return FALSE;
        m_done = false;
        return TRUE;
    }
    BOOL Redo() override {
        g_undoLog.push_back("+" + m_name);
        if (m_refuses) return FALSE;
        m_done = true;
        return TRUE;
    }

private:
    std::string m_name;
    bool m_refuses;
    bool m_done = true;
};

// The open history dialog of this thread, else nullptr.
HWND undoDlgOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CUndoHistoryDlg::kList) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<std::u16string> undoDlgEntries(HWND dlg) {
    HWND list = GetDlgItem(dlg, CUndoHistoryDlg::kList);
    std::vector<std::u16string> out;
    const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXT is given no buffer size, so an entry has to fit into 63 characters plus the
        // terminating zero; the entries used here are single letters and "<start>".
        WCHAR buffer[64] = {};
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buffer));
        out.emplace_back(buffer);
    }
    return out;
}

// Posting instead of sending lets the calling step return before the command is handled. This
// matters for kClear, which leads to a question box: a sent message would hold the step until that
// question was answered, and the answer is the next step's job.
void undoDlgPress(HWND dlg, int id) { PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

class UndoHistoryDialog : public vexil_test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        // The stored maximum has to be gone before the history is made below, because a new
        // history takes its maximum from this key; a value left behind could make fill() trim
        // records.
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Undo");
        g_undoLog.clear();
        history_ = std::make_unique<CUndoHistory>();
    }
    void TearDown() override {
        // The history leaves its records to its document, which clears it first.
        history_->Clear();
        history_.reset();
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Undo");
        DialogsTest::TearDown();
    }
    // Records "A", "B", ... pushed in order (all done), then `undone` of them undone.
    void fill(int count, int undone = 0, char refusing = 0) {
        for (int i = 0; i < count; ++i) {
            const char name = static_cast<char>('A' + i);
            history_->Push(new UndoDlgRecord(std::string(1, name), name == refusing));
        }
        // Undone records are counted back from the newest: fill(5, 3) undoes E, D and C and leaves
        // the position at 2. The log is emptied afterwards, so a test sees only what the dialog
        // caused.
        for (int i = 0; i < undone; ++i) history_->Undo();
        g_undoLog.clear();
    }
    std::u16string names() const {
        std::u16string out;
        for (int i = 0; i < history_->GetCount(); ++i) out += history_->GetAt(i)->GetName().GetString();
        return out;
    }
    std::unique_ptr<CUndoHistory> history_;
};

TEST_F(UndoHistoryDialog, ListsNewestFirstAndChoosingStartUndoesEverythingNewestFirst) {
    fill(5);
    std::vector<std::u16string> entries;
    // -2 is neither a list index nor LB_ERR (-1), so a step that never ran can't pass for a real
    // answer.
    LRESULT selected = -2;
    vexil_test::whenModal({[&] {
        HWND dlg = undoDlgOpen();
        if (!dlg) return false;
        entries = undoDlgEntries(dlg);
        selected = SendMessageW(GetDlgItem(dlg, CUndoHistoryDlg::kList), LB_GETCURSEL, 0, 0);
        // Index i in the list stands for the state with i records undone. Index 5 lies after the
        // five records, on "<start>", and leads to position 5 - 5 = 0.
        SendMessageW(GetDlgItem(dlg, CUndoHistoryDlg::kList), LB_SETCURSEL, 5, 0);
        undoDlgPress(dlg, IDOK);
        return true;
    }});
    ShowHistoryDialog(history_.get());
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"E", u"D", u"C", u"B", u"A", u"<start>"}));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(g_undoLog, (std::vector<std::string>{"-E", "-D", "-C", "-B", "-A"}));
    EXPECT_EQ(history_->GetPosition(), 0);
}

TEST_F(UndoHistoryDialog, FromAMiddlePositionTheNewestEntryRedoesInOrder) {
    // Position 2 remains, with A and B done. The current state is then index 3 in E, D, C, B, A,
    // "<start>", which is B, the newest done record; index 0 asks for three redo steps.
    fill(5, 3);
    LRESULT selected = -2;
    vexil_test::whenModal({[&] {
        HWND dlg = undoDlgOpen();
        if (!dlg) return false;
        selected = SendMessageW(GetDlgItem(dlg, CUndoHistoryDlg::kList), LB_GETCURSEL, 0, 0);
        SendMessageW(GetDlgItem(dlg, CUndoHistoryDlg::kList), LB_SETCURSEL, 0, 0);
        undoDlgPress(dlg, IDOK);
        return true;
    }});
    ShowHistoryDialog(history_.get());
    EXPECT_EQ(selected, 3);  // three records undone
    EXPECT_EQ(g_undoLog, (std::vector<std::string>{"+C", "+D", "+E"}));
    EXPECT_EQ(history_->GetPosition(), 5);
}

TEST_F(UndoHistoryDialog, ARefusedStepIsSkippedAndTheWalkStillEnds) {
    fill(4, 0, 'B');
    vexil_test::whenModal({[&] {
        HWND dlg = undoDlgOpen();
        if (!dlg) return false;
        // Four steps lead from position 4 to "<start>". D and C come undone, B refuses, and the
        // fourth step meets B again because the position has stayed at 2. The walk is bounded by
        // the number of steps, not by reaching the target, or it would never end here.
        SendMessageW(GetDlgItem(dlg, CUndoHistoryDlg::kList), LB_SETCURSEL, 4, 0);
        undoDlgPress(dlg, IDOK);
        return true;
    }});
    ShowHistoryDialog(history_.get());
    EXPECT_EQ(g_undoLog, (std::vector<std::string>{"-D", "-C", "-B", "-B"}));
    EXPECT_EQ(history_->GetPosition(), 2);
}

TEST_F(UndoHistoryDialog, ALowerMaximumDeletesTheOldestFirstAndIsStored) {
    history_->SetMaxSteps(128);
    fill(10);
    vexil_test::whenModal({[&] {
        HWND dlg = undoDlgOpen();
        if (!dlg) return false;
        EXPECT_EQ(vexil_test::DialogsTest::textOf(dlg, CUndoHistoryDlg::kMaxSteps), u"128");
        // Ten records against a maximum of 3 means seven deletions, A to G. They are all done
        // records, so the position drops from 10 to 3 along with the count.
        SetDlgItemTextW(dlg, CUndoHistoryDlg::kMaxSteps, u"3");
        undoDlgPress(dlg, IDOK);
        return true;
    }});
    ShowHistoryDialog(history_.get());
    EXPECT_EQ(g_undoLog, (std::vector<std::string>{"~A", "~B", "~C", "~D", "~E", "~F", "~G"}));
    EXPECT_EQ(names(), u"HIJ");
    EXPECT_EQ(history_->GetPosition(), 3);
    EXPECT_EQ(history_->GetMaxSteps(), 3);
    EXPECT_EQ(CAppRegKey(u"Undo", 0, kRegRootCurrentUser, FALSE).GetDWord(u"MaxUndoSteps", 0), 3u);
}

TEST_F(UndoHistoryDialog, CancelChangesNothingNotEvenTheMaximum) {
    history_->SetMaxSteps(128);
    fill(3);
    vexil_test::whenModal({[&] {
        HWND dlg = undoDlgOpen();
        if (!dlg) return false;
        SetDlgItemTextW(dlg, CUndoHistoryDlg::kMaxSteps, u"1");
        // Both inputs would have an effect if taken: a maximum of 1 would delete two records, and
        // index 3 would undo all three.
        SendMessageW(GetDlgItem(dlg, CUndoHistoryDlg::kList), LB_SETCURSEL, 3, 0);
        undoDlgPress(dlg, IDCANCEL);
        return true;
    }});
    ShowHistoryDialog(history_.get());
    EXPECT_TRUE(g_undoLog.empty());
    EXPECT_EQ(history_->GetMaxSteps(), 128);
    // The 0 is the fallback passed to GetDWord, so it shows that no maximum was written.
    EXPECT_EQ(CAppRegKey(u"Undo", 0, kRegRootCurrentUser, FALSE).GetDWord(u"MaxUndoSteps", 0), 0u);
}

TEST_F(UndoHistoryDialog, ClearAsksFirstAndCancellingTheQuestionKeepsTheDialogOpen) {
    fill(3, 1);
    bool openAfterNo = false;
    auto answer = [](QMessageBox::StandardButton button) {
        return [button] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box || !box->button(button)) return false;
            box->button(button)->click();
            return true;
        };
    };
    // The steps follow the windows in turn: the dialog, the question it asks, and the dialog
    // again, which is found only if cancelling the question left it open.
    vexil_test::whenModal({[&] {
                               HWND dlg = undoDlgOpen();
                               if (!dlg) return false;
                               undoDlgPress(dlg, CUndoHistoryDlg::kClear);
                               return true;
                           },
                           answer(QMessageBox::Cancel),
                           [&] {
                               HWND dlg = undoDlgOpen();
                               if (!dlg) return false;
                               openAfterNo = true;
                               undoDlgPress(dlg, IDCANCEL);
                               return true;
                           }});
    ShowHistoryDialog(history_.get());
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(history_->GetCount(), 3);
    EXPECT_EQ(history_->GetPosition(), 2);

    vexil_test::whenModal({[&] {
                               HWND dlg = undoDlgOpen();
                               if (!dlg) return false;
                               undoDlgPress(dlg, CUndoHistoryDlg::kClear);
                               return true;
                           },
                           answer(QMessageBox::Ok)});
    ShowHistoryDialog(history_.get());
    EXPECT_EQ(history_->GetCount(), 0);
    EXPECT_EQ(g_undoLog, (std::vector<std::string>{"~A", "~B", "~C"}));  // deleted, never walked
}

// Trimming below the number of undone records: done records go from the oldest end, then undone
// ones from the newest end; the chosen entry is carried over.
TEST_F(UndoHistoryDialog, TrimmingKeepsUndoneRecordsWithTheRecordsBeforeThem) {
    struct Case {
        // chosen and chosenAfter are list indices counted from the newest record, while position
        // is the number of done records, counted from the oldest.
        int count, undone, maximum, chosen;
        std::u16string kept;
        int position, chosenAfter;
    };
    const Case cases[] = {
        {10, 6, 3, 0, u"EFG", 0, 0},    // all done records go, then the newest undone
        {10, 6, 3, 6, u"EFG", 0, 3},    // the current state stays chosen
        {10, 2, 5, 2, u"FGHIJ", 3, 2},  // only done records need to go
        {4, 0, 9, 4, u"ABCD", 4, 4},    // nothing to trim
        {6, 3, 2, 6, u"DE", 0, 2},      // "<start>" chosen: it stays "<start>"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " records, " << c.undone << " undone, maximum " << c.maximum);
        history_->Clear();
        history_ = std::make_unique<CUndoHistory>();
        fill(c.count, c.undone);
        EXPECT_EQ(TrimUndoHistory(history_.get(), c.maximum, c.chosen), c.chosenAfter);
        EXPECT_EQ(names(), c.kept);
        EXPECT_EQ(history_->GetPosition(), c.position);
    }
}

}  // namespace
