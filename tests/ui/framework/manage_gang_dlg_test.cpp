// The gang dialog: member ranges per kind of parameter, inverting and clamping a member, and
// what OK and Cancel write to the gang and its groups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/task_mem.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/manage_gang_dlg.h"

namespace {

using platform::com::ComPtr;
using vexil_test::FakeParamConnection;

// Copies a string into COM task memory, as the GetName fakes must, since their caller takes
// ownership and frees it with CoTaskMemFree. The terminator is copied too: "Drums" takes six
// units, and an empty string still gets a valid one-unit block.
LPWSTR gangDupString(const std::u16string& s) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    return out;
}

// An enumerator over borrowed items, handing out a reference with each.
template <class Enum, class Item>
class GangTestEnum final : public Enum {
public:
    // No reference is taken on the items here, so whoever owns them must keep them alive as long
    // as the enumerator is in use.
    explicit GangTestEnum(std::vector<Item*> items) : m_items(std::move(items)) {}
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // The count starts at zero, so the code that creates an enumerator must call AddRef once
    // before handing it out, as both Enum methods below do. `left` is a local because m_refs no
    // longer exists after the delete.
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (!left) delete this;
        return left;
    }
    // Follows the COM rule that S_OK means all `n` items were delivered. With two items, Next(1)
    // succeeds twice and then returns S_FALSE with a count of 0, while Next(3) returns S_FALSE
    // with a count of 2. Each item handed out carries a reference that the caller must release;
    // TearDown notices a missed one on a group.
    HRESULT Next(std::uint32_t n, Item** out, std::uint32_t* fetched) override {
        std::uint32_t got = 0;
        for (; got < n && m_next < m_items.size(); ++got) {
            out[got] = m_items[m_next++];
            out[got]->AddRef();
        }
        if (fetched) *fetched = got;
        return got == n ? S_OK : S_FALSE;
    }
    // Only a single forward pass is supported: there is no way to rewind or copy the enumerator,
    // so each walk needs a new one.
    HRESULT Skip(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(Enum**) override { return E_NOTIMPL; }

private:
    std::vector<Item*> m_items;
    std::size_t m_next = 0;
    ULONG m_refs = 0;
};
using GangTestConnEnum = GangTestEnum<IEnumParamConnections, IParamConnection>;
using GangTestGroupEnum = GangTestEnum<IEnumParamConnectionGroups, IParamConnectionGroup>;

// A member group: its name, mapped range and value, its connections and first attribute record;
// the range writes are recorded.
class GangTestGroup final : public IParamConnectionGroup {
public:
    std::u16string name;
    // Range and value are fractions from 0 to 1, not what the dialog shows. A fader is shown on a
    // scale of 127, so 10.0 / 127 appears as 10; a switch appears as 0 to 1.
    double mappedMin = 0.0;
    double mappedMax = 1.0;
    double current = 0.0;
    std::vector<ComPtr<FakeParamConnection>> connections;
    // Left empty, it makes FindAttributes fail, which is how a test gets a member without an
    // attribute record.
    std::optional<CONNECTION_ATTRIBUTES> attributes;
    // Writes are collected here and do not change mappedMin or mappedMax. A test can thus tell
    // "not written" from "written with the same value", and reading the range again still gives
    // the starting numbers.
    std::vector<double> minWrites;
    std::vector<double> maxWrites;

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Counts without ever deleting, because the groups are members of the fixture. TearDown
    // expects the count back at zero.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    long refs = 0;

    HRESULT GetName(LPWSTR* out) override {
        *out = gangDupString(name);
        return S_OK;
    }
    // The list of raw pointers is moved into the enumerator, while the group's own ComPtrs keep
    // the connections alive.
    HRESULT EnumParamConnections(IEnumParamConnections** out) override {
        std::vector<IParamConnection*> items;
        for (auto& c : connections) items.push_back(c.Get());
        *out = new GangTestConnEnum(std::move(items));
        (*out)->AddRef();
        return S_OK;
    }
    // The search criteria are ignored: whatever is asked for, the caller gets one record, copied
    // into task memory that it has to free. On failure neither output is touched.
    HRESULT FindAttributes(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, std::uint32_t,
                           CONNECTION_ATTRIBUTES** out, std::uint32_t* count) override {
        if (!attributes) return E_FAIL;
        *out = static_cast<CONNECTION_ATTRIBUTES*>(CoTaskMemAlloc(sizeof(CONNECTION_ATTRIBUTES)));
        **out = *attributes;
        *count = 1;
        return S_OK;
    }
    HRESULT GetCurrentValue(double* v) override {
        *v = current;
        return S_OK;
    }
    HRESULT GetMappedMin(double* v) override {
        *v = mappedMin;
        return S_OK;
    }
    HRESULT SetMappedMin(double v) override {
        minWrites.push_back(v);
        return S_OK;
    }
    HRESULT GetMappedMax(double* v) override {
        *v = mappedMax;
        return S_OK;
    }
    HRESULT SetMappedMax(double v) override {
        maxWrites.push_back(v);
        return S_OK;
    }

    // The rest of the interface refuses every call, so code that starts to depend on one of these
    // methods gets a failure instead of an invented answer.
    HRESULT GetID(GUID*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT Advise(IParamConnection*) override { return E_NOTIMPL; }
    HRESULT Unadvise(IParamConnection*) override { return E_NOTIMPL; }
    HRESULT UnadviseEx(IParamConnection*, UNADVISE_OPTIONS) override { return E_NOTIMPL; }
    HRESULT DeleteAttributes() override { return E_NOTIMPL; }
    HRESULT MergeFrom(IParamConnectionGroup*) override { return E_NOTIMPL; }
    HRESULT GetConnectionCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetValue(double*) override { return E_NOTIMPL; }
    HRESULT GetOffsetValue(double*) override { return E_NOTIMPL; }
    HRESULT GetValueAt(std::int64_t, double*) override { return E_NOTIMPL; }
    HRESULT GetAutomationValueAt(std::int64_t*, double*) override { return E_NOTIMPL; }
    HRESULT SetNow(std::int64_t, std::int64_t) override { return E_NOTIMPL; }
    HRESULT EnableGroup(std::int32_t) override { return E_NOTIMPL; }
    HRESULT IsGroupEnabled() override { return E_NOTIMPL; }
    HRESULT InitRender() override { return E_NOTIMPL; }
    HRESULT EndRender() override { return E_NOTIMPL; }
    HRESULT Notify(IParamConnection*, double, std::int32_t) override { return E_NOTIMPL; }
    HRESULT NotifyEx(IParamConnection*, double, double) override { return E_NOTIMPL; }
    HRESULT Reset(IParamConnection*) override { return E_NOTIMPL; }
    HRESULT AddEnvelope(IParamConnection*, std::uint32_t, _MP_ENVELOPE_SEGMENT*, std::int64_t,
                        std::int64_t) override {
        return E_NOTIMPL;
    }
    HRESULT FlushEnvelope(IParamConnection*, std::int64_t, std::int64_t) override { return E_NOTIMPL; }
    HRESULT SendEnvelope(std::int64_t, std::int64_t, std::uint32_t*, _MP_ENVELOPE_SEGMENT**,
                         SEND_TYPE) override {
        return E_NOTIMPL;
    }
    HRESULT ResendEnvelope(IParamConnection*, std::int64_t) override { return E_NOTIMPL; }
    HRESULT EnableRecord(std::int32_t) override { return E_NOTIMPL; }
    HRESULT IsRecordEnabled() override { return E_NOTIMPL; }
    HRESULT InitRecord() override { return E_NOTIMPL; }
    HRESULT EndRecord() override { return E_NOTIMPL; }
    HRESULT PunchIn(IParamConnection*, std::int64_t, PUNCH_TYPE) override { return E_NOTIMPL; }
    HRESULT PunchOut(IParamConnection*, std::int64_t, PUNCH_TYPE) override { return E_NOTIMPL; }
    HRESULT SetTimeoutPunch(IParamConnection*, std::int32_t, INT) override { return E_NOTIMPL; }
    HRESULT GetTimeoutPunch(IParamConnection*, std::int32_t*, INT*) override { return E_NOTIMPL; }
    HRESULT Snapshot() override { return E_NOTIMPL; }
    HRESULT GetGang(IParamGang**) override { return E_NOTIMPL; }
    HRESULT SetGang(IParamGang*) override { return E_NOTIMPL; }
    HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
    HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
    HRESULT SetNotifyMode(std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetNotifyMode(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT SetInitialOffset(double) override { return E_NOTIMPL; }
    HRESULT HasEnvelope() override { return E_NOTIMPL; }
};

// Plays the gang the dialog edits. As with the groups, its lifetime belongs to the fixture and its
// reference count is only a tally. Mode changes go to modeWrites and leave `mode` as it was, so a
// test sees exactly what the dialog wrote, including a write of the mode already set.
class GangTestGang final : public IParamGang {
public:
    GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_CUSTOM;
    std::vector<GANG_MAPPINGMODE> modeWrites;
    // Borrowed pointers whose order is the order of the rows in the dialog's list; tests reorder
    // them to choose which member is loaded first.
    std::vector<GangTestGroup*> members;
    long refs = 0;

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetName(LPWSTR* out) override {
        *out = gangDupString(u"Drums");
        return S_OK;
    }
    HRESULT GetMappingMode(GANG_MAPPINGMODE* out) override {
        *out = mode;
        return S_OK;
    }
    HRESULT SetMappingMode(GANG_MAPPINGMODE m) override {
        modeWrites.push_back(m);
        return S_OK;
    }
    // The vector is built as interface pointers because the enumerator stores those, not the
    // concrete group type.
    HRESULT EnumParamConnectionGroups(IEnumParamConnectionGroups** out) override {
        *out = new GangTestGroupEnum(std::vector<IParamConnectionGroup*>(members.begin(), members.end()));
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT GetID(GUID*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT GetData(void**, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetData(void*, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT Advise(IParamConnectionGroup*) override { return E_NOTIMPL; }
    HRESULT Unadvise(IParamConnectionGroup*) override { return E_NOTIMPL; }
    HRESULT Attach(IParamConnectionGroup*) override { return E_NOTIMPL; }
};

// Finds the open dialog among this thread's top-level windows by its Invert button, not by title.
// Returns null while there is none, or while it is still hidden, so a step does not run against a
// dialog that is not yet on screen.
HWND gangDlgOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CManageGangDlg::kInvert) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                // FALSE ends the enumeration at the first match. The lambda captures nothing, as a
                // Win32 callback requires, so the result travels through the LPARAM.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Reads the list as it stands now, one string per row in the form label, tab, minimum, tab,
// maximum. An empty list gives an empty vector.
std::vector<std::u16string> gangDlgRows(HWND dlg) {
    HWND list = GetDlgItem(dlg, CManageGangDlg::kList);
    std::vector<std::u16string> out;
    const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXT is not told the buffer size, so a row must stay within 127 characters plus
        // the terminator.
        WCHAR buffer[128] = {};
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buffer));
        out.emplace_back(buffer);
    }
    return out;
}

// Selects a row as a user would. LB_SETCURSEL does not notify the parent, so the LBN_SELCHANGE is
// sent by hand; without it the dialog would go on editing the previous member. Both messages are
// sent, not posted, so the new member is loaded on return.
void gangDlgSelect(HWND dlg, int row) {
    HWND list = GetDlgItem(dlg, CManageGangDlg::kList);
    SendMessageW(list, LB_SETCURSEL, row, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(CManageGangDlg::kList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// Sent synchronously, so the effect of the click can be read in the next statement. OK and Cancel
// are posted in the tests instead, which lets the step return before the dialog closes.
void gangDlgClick(HWND dlg, int id) { SendMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }

class ManageGangDialog : public vexil_test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        // A switch (mute: boolean parameter) and a fader; both mapped over their whole range.
        mute_.name = u"Mute";
        mute_.connections.push_back(FakeParamConnection::Make(GUID_NULL, CONNTYPE_STRIP));
        // The parameter type decides the scale shown: this one gives 0 to 1, the float below 0 to
        // 127.
        mute_.connections.back()->paramType = MPT_BOOL;
        fader_.name = u"Volume";
        fader_.connections.push_back(FakeParamConnection::Make(GUID_NULL, CONNTYPE_STRIP));
        fader_.connections.back()->paramType = MPT_FLOAT;
        // Row 0 is the switch and row 1 the fader, unless a test changes the order.
        gang_.members = {&mute_, &fader_};
    }
    void TearDown() override {
        // By now the dialog or member objects made by the test are gone, so a count other than
        // zero means a reference was leaked or released once too often.
        EXPECT_EQ(gang_.refs, 0);
        EXPECT_EQ(mute_.refs, 0);
        EXPECT_EQ(fader_.refs, 0);
        DialogsTest::TearDown();
    }
    // Runs the dialog over the gang with one step that sees the open dialog.
    LONG_PTR run(std::function<void(HWND, CManageGangDlg&)> step) {
        // The dialog lives only inside this call, so its members can be inspected from the step
        // but not after run() returns.
        CManageGangDlg dlg(&gang_, nullptr, nullptr);
        // The step has to be set up first because DoModal blocks until the dialog closes. False
        // means the dialog is not up yet. The step must post IDOK or IDCANCEL itself, or DoModal
        // would not return.
        vexil_test::whenModal({[&] {
            HWND h = gangDlgOpen();
            if (!h) return false;
            step(h, dlg);
            return true;
        }});
        return dlg.DoModal();
    }

    GangTestGroup mute_;
    GangTestGroup fader_;
    GangTestGang gang_;
};

TEST_F(ManageGangDialog, ASwitchShowsZeroToOneBesideAFaderAtZeroTo127AndCancelWritesNothing) {
    // Texts are copied out while the dialog is open, since its controls no longer exist once
    // DoModal returns.
    std::vector<std::u16string> rows;
    std::u16string title, firstMin, firstMax, secondMin, secondMax;
    const LONG_PTR result = run([&](HWND dlg, CManageGangDlg&) {
        rows = gangDlgRows(dlg);
        title = platform::ui::windowText(dlg);
        firstMin = textOf(dlg, CManageGangDlg::kMin);
        firstMax = textOf(dlg, CManageGangDlg::kMax);
        gangDlgSelect(dlg, 1);
        secondMin = textOf(dlg, CManageGangDlg::kMin);
        secondMax = textOf(dlg, CManageGangDlg::kMax);
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(rows.size(), 2u);
    // Comparing from the first tab leaves the label out, so this test depends on the ranges alone.
    EXPECT_EQ(rows[0].substr(rows[0].find(u'\t')), u"\t0\t1");
    EXPECT_EQ(rows[1].substr(rows[1].find(u'\t')), u"\t0\t127");
    EXPECT_EQ(title, u"Gang: Drums");
    EXPECT_EQ(firstMin + u"-" + firstMax, u"0-1");
    EXPECT_EQ(secondMin + u"-" + secondMax, u"0-127");
    EXPECT_TRUE(gang_.modeWrites.empty());
    EXPECT_TRUE(mute_.minWrites.empty() && mute_.maxWrites.empty());
    EXPECT_TRUE(fader_.minWrites.empty() && fader_.maxWrites.empty());
}

TEST_F(ManageGangDialog, InvertingSwapsTheRangeReflectsTheValueAndOkWritesTheRange) {
    // Dividing by 127 gives whole numbers on the fader's scale: a range of 10 to 100 with the
    // value at 30.
    fader_.mappedMin = 10.0 / 127;
    fader_.mappedMax = 100.0 / 127;
    fader_.current = 30.0 / 127;
    double value = -1;
    std::u16string shownMin, shownMax, row;
    const LONG_PTR result = run([&](HWND dlg, CManageGangDlg& d) {
        gangDlgSelect(dlg, 1);
        gangDlgClick(dlg, CManageGangDlg::kInvert);
        // The value is taken from the member itself, which is already updated when the synchronous
        // click returns.
        value = d.GetCurrentMember()->m_value;
        shownMin = textOf(dlg, CManageGangDlg::kMin);
        shownMax = textOf(dlg, CManageGangDlg::kMax);
        row = gangDlgRows(dlg)[1];
        // Rewriting the row must not lose the selection, or later edits would have no member to go
        // to.
        EXPECT_EQ(SendMessageW(GetDlgItem(dlg, CManageGangDlg::kList), LB_GETCURSEL, 0, 0), 1);
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(result, IDOK);
    // The value is mirrored within its range: 10 + 100 - 30 = 80, as far below 100 as it was above
    // 10.
    EXPECT_NEAR(value, 80.0, 1e-9);
    EXPECT_EQ(shownMin, u"100");
    EXPECT_EQ(shownMax, u"10");
    EXPECT_EQ(row.substr(row.find(u'\t')), u"\t100\t10");
    // OK writes the mode even though the gang was in custom mode already.
    EXPECT_EQ(gang_.modeWrites, std::vector<GANG_MAPPINGMODE>{GANG_MAPPINGMODE_CUSTOM});
    ASSERT_EQ(fader_.minWrites.size(), 1u);
    // An inverted range is stored with its minimum above its maximum, about 0.787 and 0.079, and
    // is not sorted again on the way out.
    EXPECT_NEAR(fader_.minWrites[0], 100.0 / 127, 1e-9);
    EXPECT_NEAR(fader_.maxWrites.at(0), 10.0 / 127, 1e-9);
    // The untouched switch gets its own range back unchanged.
    EXPECT_EQ(mute_.minWrites, std::vector<double>{0.0});
    EXPECT_EQ(mute_.maxWrites, std::vector<double>{1.0});
}

TEST_F(ManageGangDialog, AnEditedRangeClampsTheValueWhenTheNextMemberIsLoaded) {
    // With the fader first it is the member loaded on opening, so the maximum can be edited
    // without selecting anything.
    gang_.members = {&fader_, &mute_};
    fader_.current = 120.0 / 127;
    double value = -1;
    std::u16string row;
    run([&](HWND dlg, CManageGangDlg& d) {
        // Typing alone does not settle the edit here; the selection change that follows takes the
        // text into the fader before loading the switch.
        SetDlgItemTextW(dlg, CManageGangDlg::kMax, u"100");
        gangDlgSelect(dlg, 1);
        value = d.GetMembers()[0]->m_value;
        row = gangDlgRows(dlg)[0];
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    // The value starts at 120, above the new maximum of 100, and is pulled down to it.
    EXPECT_NEAR(value, 100.0, 1e-9);
    EXPECT_EQ(row.substr(row.find(u'\t')), u"\t0\t100");
    EXPECT_NEAR(fader_.maxWrites.at(0), 100.0 / 127, 1e-9);
}

// Nothing is selected after the typing, so OK itself has to collect the fields of the loaded
// member. The typed 20 becomes 20 / 127, about 0.157, and the maximum that was not edited stays at
// 1.0.
TEST_F(ManageGangDialog, TypedRangeOfTheLastMemberIsWrittenOnOk) {
    fader_.current = 0.5;
    run([&](HWND dlg, CManageGangDlg&) {
        gangDlgSelect(dlg, 1);
        SetDlgItemTextW(dlg, CManageGangDlg::kMin, u"20");
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_NEAR(fader_.minWrites.at(0), 20.0 / 127, 1e-9);
    EXPECT_NEAR(fader_.maxWrites.at(0), 1.0, 1e-9);
}

TEST_F(ManageGangDialog, SwitchingFromCustomToRelativeChangesOnlyTheMode) {
    bool customEnabled = true;
    // Starts at a count the list cannot have here, so the zero checked below must come from the
    // step.
    std::size_t rowsLeft = 9;
    const LONG_PTR result = run([&](HWND dlg, CManageGangDlg&) {
        // A pending edit, there to show that leaving custom mode drops it: no range is written for
        // either member, not even the switch this 5 was typed for.
        SetDlgItemTextW(dlg, CManageGangDlg::kMin, u"5");
        gangDlgClick(dlg, CManageGangDlg::kRelative);
        customEnabled = IsWindowEnabled(GetDlgItem(dlg, CManageGangDlg::kInvert));
        rowsLeft = gangDlgRows(dlg).size();
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(customEnabled);
    EXPECT_EQ(rowsLeft, 0u);
    EXPECT_EQ(gang_.modeWrites, std::vector<GANG_MAPPINGMODE>{GANG_MAPPINGMODE_RELATIVE});
    EXPECT_TRUE(mute_.minWrites.empty() && fader_.minWrites.empty());
    EXPECT_TRUE(mute_.maxWrites.empty() && fader_.maxWrites.empty());
}

TEST_F(ManageGangDialog, AbsoluteGangOpensWithoutRowsAndCustomFillsThem) {
    gang_.mode = GANG_MAPPINGMODE_ABSOLUTE;
    // The starting values differ from the expected ones, so the checks fail if the step does not
    // run.
    std::size_t before = 9, after = 0;
    std::u16string minText = u"?";
    run([&](HWND dlg, CManageGangDlg&) {
        before = gangDlgRows(dlg).size();
        minText = textOf(dlg, CManageGangDlg::kMin);
        gangDlgClick(dlg, CManageGangDlg::kCustom);
        after = gangDlgRows(dlg).size();
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(minText, u"");
    EXPECT_EQ(after, 2u);
    // Custom was chosen and the rows were filled, but the mode goes to the gang on OK, so Cancel
    // leaves no trace.
    EXPECT_TRUE(gang_.modeWrites.empty());
}

// Labels: controller numbers that name themselves use the group's name; other parameters
// fall back to the group's name when the type has no readable name.
TEST_F(ManageGangDialog, MemberLabelsFollowTheFirstAttributeRecord) {
    CONNECTION_ATTRIBUTES attrs{};
    attrs.guidContainerID = CONTAINER_TRACK;
    // The labels expected below end in 0, not in this 4, for members built with a null second
    // argument.
    attrs.nContainerNum = 4;
    attrs.guidParameterType = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
    struct Case {
        std::uint32_t param;
        bool hasAttributes;
        std::u16string label;
    };
    // With a record, the group's name is followed by the container's number; without one, the name
    // stands alone. The 11 in the last case has no effect, because the record that would carry it
    // is cleared.
    const Case cases[] = {
        {7, true, u"Volume 0"},
        {93, true, u"Volume 0"},
        {11, false, u"Volume"},
    };
    for (const Case& c : cases) {
        // The group stores a copy of the record, so the number has to be set before the assignment
        // below.
        attrs.dwParameterNum = c.param;
        if (c.hasAttributes)
            fader_.attributes = attrs;
        else
            fader_.attributes.reset();
        // Built after the group is prepared and destroyed at the end of each round, so no
        // reference is carried into the next case.
        CManageGangDlg::CGangMember member(&fader_, nullptr);
        EXPECT_EQ(std::u16string(member.GetLabel().GetString()), c.label) << c.param;
    }
    // A parameter of another kind names its type (or the group) and its container.
    attrs.dwParameterNum = 11;
    fader_.attributes = attrs;
    CManageGangDlg::CGangMember other(&fader_, nullptr);
    const std::u16string label = other.GetLabel().GetString();
    // Only the ending is fixed, so the test does not depend on the wording of the type's name; the
    // next check rules out a fall back to the group's name.
    EXPECT_EQ(label.substr(label.size() - 2), u" 0");
    EXPECT_NE(label, u"Volume 0");
}

}  // namespace
