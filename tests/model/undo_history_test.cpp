// The undo history: pushing drops the redo part and trims one oldest record,
// undo and redo move the position only when the record carries the step
// out, the menu texts, clearing and the maximum from the registry.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "model/undo/undo_history.h"

namespace {

// A record that writes its steps and its deletion into a shared log.
class LoggedRecord final : public CUndoAction {
public:
    // The log is only borrowed and is written to from the destructor too, so it has to outlive the
    // record.
    LoggedRecord(std::vector<std::string>* log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    ~LoggedRecord() override { m_log->push_back("delete " + m_name); }

    CString GetName() override { return CString(m_name.c_str()); }
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override {
        // The throw comes before the log entry and the state change, so a throwing step leaves no
        // trace in either.
        if (throwOnUndo)
            throw std::runtime_error("undo failed");
        m_log->push_back("undo " + m_name);
        if (refuse)
            return FALSE;
        m_state = 2;
        return TRUE;
    }
    BOOL Redo() override {
        m_log->push_back("redo " + m_name);
        if (refuse)
            return FALSE;
        m_state = 1;
        return TRUE;
    }

    bool refuse = false;
    bool throwOnUndo = false;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
    // 1 is done and 2 is undone; a refused step leaves the value alone.
    int m_state = 1;
};

class UndoHistoryTest : public ::testing::Test {
protected:
    // The history doesn't delete its records when it is destroyed, so they are deleted here, while
    // log, which their destructors write to, still exists.
    ~UndoHistoryTest() override { history.Clear(); }

    // Ownership passes to the history with the push. The returned pointer is for changing the
    // flags of the record and is good only until the history deletes it.
    LoggedRecord* Push(const std::string& name) {
        auto* record = new LoggedRecord(&log, name);
        EXPECT_TRUE(history.Push(record));
        return record;
    }
    void PushMany(int n) {
        for (int i = 0; i < n; ++i)
            Push("r" + std::to_string(i));
    }

    std::vector<std::string> log;
    CUndoHistory history;
};

TEST_F(UndoHistoryTest, PushingDropsTheRedoPartBeforeAppending) {
    PushMany(5);
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    ASSERT_EQ(history.GetPosition(), 2);
    log.clear();

    // With the position at 2, the push first deletes r2, r3 and r4, oldest first, and then
    // appends, so the count becomes 2 + 1 = 3 and the new record counts as done.
    Push("new");
    EXPECT_EQ(history.GetCount(), 3);
    EXPECT_EQ(history.GetPosition(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"delete r2", "delete r3", "delete r4"}));
    EXPECT_EQ(history.GetAt(2)->GetName(), CString(u"new"));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_TRUE(history.CanUndo());
}

TEST_F(UndoHistoryTest, AFullHistoryTrimsOnlyItsOldestRecord) {
    // 128 is the maximum of a history for which none is stored. The 129th push deletes r0 only, so
    // r1 moves to index 0 and the position stays at 128.
    ASSERT_EQ(history.GetMaxSteps(), 128);
    PushMany(128);
    log.clear();
    Push("newest");
    EXPECT_EQ(history.GetCount(), 128);
    EXPECT_EQ(history.GetPosition(), 128);
    EXPECT_EQ(log, (std::vector<std::string>{"delete r0"}));
    EXPECT_EQ(history.GetAt(0)->GetName(), CString(u"r1"));
}

TEST_F(UndoHistoryTest, AMaximumOfZeroOrBelowKeepsOnlyTheNewest) {
    for (const std::int32_t max : {0, -5}) {
        SCOPED_TRACE(max);
        history.Clear();
        history.SetMaxSteps(max);
        // Each push leaves one record whatever the maximum says: r1 replaces r0, and r2 replaces
        // r1.
        PushMany(3);
        EXPECT_EQ(history.GetCount(), 1);
        EXPECT_EQ(history.GetPosition(), 1);
        EXPECT_EQ(history.GetAt(0)->GetName(), CString(u"r2"));
    }
}

TEST_F(UndoHistoryTest, UndoStopsAtTheStartAndRedoStartsWithTheOldest) {
    PushMany(2);
    log.clear();
    EXPECT_TRUE(history.Undo());
    EXPECT_TRUE(history.Undo());
    EXPECT_EQ(history.GetPosition(), 0);
    EXPECT_FALSE(history.CanUndo());
    // The failed undo reaches no record: the log below has three entries for four calls.
    EXPECT_FALSE(history.Undo());
    EXPECT_TRUE(history.Redo());
    EXPECT_EQ(history.GetPosition(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"undo r1", "undo r0", "redo r0"}));

    CUndoHistory empty;
    EXPECT_FALSE(empty.Undo());
    EXPECT_FALSE(empty.Redo());
}

TEST_F(UndoHistoryTest, ARecordThatRefusesKeepsThePosition) {
    PushMany(2);
    LoggedRecord* last = static_cast<LoggedRecord*>(history.GetAt(1));
    last->refuse = true;
    EXPECT_FALSE(history.Undo());
    EXPECT_EQ(history.GetPosition(), 2);
    EXPECT_EQ(history.GetCount(), 2);
    last->refuse = false;
    ASSERT_TRUE(history.Undo());
    last->refuse = true;
    EXPECT_FALSE(history.Redo());
    EXPECT_EQ(history.GetPosition(), 1);
}

TEST_F(UndoHistoryTest, TheRedoTextAlwaysEndsWithItsSuffixAndTheUndoTextNever) {
    const CString undoPrefix = LoadResString(CUndoHistory::kUndoPrefixText);
    const CString redoPrefix = LoadResString(CUndoHistory::kRedoPrefixText);
    const CString suffix = LoadResString(CUndoHistory::kRedoSuffixText);
    // With an empty suffix the checks below could not tell whether it had been added.
    ASSERT_FALSE(suffix.IsEmpty());

    CString text;
    history.GetRedoText(&text);
    EXPECT_EQ(text, redoPrefix + suffix);
    history.GetUndoText(&text);
    EXPECT_EQ(text, undoPrefix);

    PushMany(2);
    // The undo text names the record before the position, the redo text the one at it. At position
    // 2 of 2 there is none to redo, so only prefix and suffix remain; after one undo, r1 is at the
    // position and r0 before it.
    history.GetUndoText(&text);
    EXPECT_EQ(text, undoPrefix + CString(u"r1"));
    history.GetRedoText(&text);
    EXPECT_EQ(text, redoPrefix + suffix);
    ASSERT_TRUE(history.Undo());
    history.GetRedoText(&text);
    EXPECT_EQ(text, redoPrefix + CString(u"r1") + suffix);
    history.GetUndoText(&text);
    EXPECT_EQ(text, undoPrefix + CString(u"r0"));
}

TEST_F(UndoHistoryTest, ClearDeletesUndoneRecordsToo) {
    PushMany(3);
    ASSERT_TRUE(history.Undo());
    log.clear();
    history.Clear();
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_EQ(history.GetPosition(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"delete r0", "delete r1", "delete r2"}));
    EXPECT_FALSE(history.DropOldest());
}

// Goes up when the cursor is shown and down when it is restored, so 0 after a step means that the
// two calls balance.
int g_cursorShown = 0;

TEST_F(UndoHistoryTest, TheWaitCursorIsRestoredWhenARecordThrows) {
    g_cursorShown = 0;
    SetWaitCursorHooks({[] { ++g_cursorShown; }, [] { --g_cursorShown; }});
    PushMany(1);
    static_cast<LoggedRecord*>(history.GetAt(0))->throwOnUndo = true;
    EXPECT_THROW(history.Undo(), std::runtime_error);
    EXPECT_EQ(g_cursorShown, 0);
    EXPECT_EQ(history.GetPosition(), 1);
    static_cast<LoggedRecord*>(history.GetAt(0))->throwOnUndo = false;
    EXPECT_TRUE(history.Undo());
    EXPECT_EQ(g_cursorShown, 0);
    // Without this the counting hooks would stay installed for the tests that follow.
    SetWaitCursorHooks({});
}

TEST(UndoHistoryMaxSteps, IsReadFromTheRegistryUnchecked) {
    struct Case {
        bool stored;
        std::uint32_t value;
        std::int32_t expected;
    };
    // A missing value gives the default 128, and 3 is taken as it is. 0xFFFFFFFF is neither
    // refused nor limited but read as a signed number, which makes it -1.
    for (const Case& c : {Case{false, 0, 128}, Case{true, 3, 3}, Case{true, 0xFFFFFFFFu, -1}}) {
        SCOPED_TRACE(c.expected);
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Undo");
        if (c.stored)
            CAppRegKey(u"Undo", 1, kRegRootCurrentUser, FALSE).SetDWord(u"MaxUndoSteps", c.value);
        CUndoHistory history;
        EXPECT_EQ(history.GetMaxSteps(), c.expected);
    }
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Undo");
}

}  // namespace
