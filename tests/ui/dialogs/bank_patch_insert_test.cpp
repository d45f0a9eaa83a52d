// Insert > Bank/Patch Change in the program's main window by real input, over a hand-written
// instrument definition file: at the start of the project the current track's strip takes the
// bank and patch chosen in the picker, later the patch change goes into the clip that covers
// the now time (or a new stream past every clip); each undone and redone by key. Cancel changes
// nothing, and a change the project refuses shows message 17146 and leaves it as it was.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "midi/instruments/name_list.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq_persist.h"
#include "model/seq/strip.h"
#include "model/undo/undo_records_support.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/persist_fixtures.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/journal_factory.h"
#include "model/undo/undo_services.h"
#include "ui/dialogs/patches/bank_patch_dlg.h"
#include "ui/dialogs/patches/bank_patch_insert.h"

namespace {

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;

const char kInsertIns[] =
    ".Patch Names\n"
    "[Keys]\n"
    "0=Acoustic Piano\n"
    "1=Bright Piano\n"
    "2=Electric Grand\n"
    ".Instrument Definitions\n"
    "[Synth]\n"
    "Patch[3]=Keys\n"
    "BankSelMethod=1\n";

// File, Edit, View, Transport, Options, Tools, Track, Insert, ...; Insert holds the soft-synth
// and ReWire headings, Audio Files, Audio Bus, Surround Bus, a separator, Bank/Patch Change, Marker
// and the MIDI plug-ins heading.
constexpr int kInsertMenu = 7;
constexpr int kInsertItems = 9;
constexpr int kBankPatchItem = 6;

struct InsPatch {
    std::int32_t tick, bank, patch, method;
    bool operator==(const InsPatch&) const = default;
};
std::ostream& operator<<(std::ostream& out, const InsPatch& p) {
    return out << "{" << p.tick << " " << p.bank << " " << p.patch << " " << p.method << "}";
}
using Patches = std::vector<std::vector<InsPatch>>;

class BankPatchInsertTest : public edit_menu_test::EditMenuWindowTest {
protected:
    void SetUp() override {
        EditMenuWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        InitNameLists();
        const std::filesystem::path ins = registry_.path() / "insert.ins";
        std::ofstream(ins, std::ios::binary) << kInsertIns;
        ASSERT_TRUE(LoadInstrumentDefinitions(ins));
        CInstrument* synth = nullptr;
        ASSERT_TRUE(FindInstrument(u"Synth", &synth));
        previousAssignments_ = GetInstrumentAssignments();
        SetInstrumentAssignments(&InstrumentAssignmentService());
        AssignInstrument(0, 0, synth);
        InstallPatchCommandRows(*doc_);
        // The strip's change goes through a duplicate of the track, as in the program.
        SetChangeJournalFactory(&ChangeJournalFactory());
        CTrack* track = Track(101);
        ASSERT_NE(track, nullptr);
        track->GetStrip().SetOutputPort(0);
        track->GetStrip().SetChannel(0);
        track->GetStrip().bank = -1;
        track->GetStrip().patch = 0;
        doc_->SetCurrentTrack(101, FALSE);
        // Notes at 0 and 1500 in a clip over 0..1920.
        std::vector<CEvent> notes;
        for (const std::int32_t tick : {0, 1500}) {
            CEvent e(CEvent::NOTE);
            e.SetTick(tick);
            e.SetDuration(100);
            notes.push_back(e);
        }
        ASSERT_NO_FATAL_FAILURE(PutEvents(notes));
        stream_->SetLength(Ticks(1920), 0);
        Selection()->SelectNone();
    }
    void TearDown() override {
        SetTransportRecordingFlag(false);
        EditMenuWindowTest::TearDown();
        SetChangeJournalFactory(nullptr);
        SetInstrumentAssignments(previousAssignments_);
        ShutdownNameLists();
    }

    // The picker: Down in the bank list (to 3-Keys), Down twice in the patch list (to patch 2),
    // then OK or Cancel.
    static std::vector<vexil_test::ModalStep> Pick(int ending) {
        auto down = [](int id, int times) -> vexil_test::ModalStep {
            return [id, times] {
                const HWND d = FindEditDialog(CBankPatchDlg::kBank);
                if (!d)
                    return false;
                const HWND combo = GetDlgItem(d, id);
                SetFocus(combo);
                for (int i = 0; i < times; ++i)
                    QTest::keyClick(platform::ui::qt::widgetOf(combo), Qt::Key_Down);
                return true;
            };
        };
        return {down(CBankPatchDlg::kBank, 1), down(CBankPatchDlg::kPatch, 2), [ending] {
                    const HWND d = FindEditDialog(CBankPatchDlg::kBank);
                    if (!d)
                        return false;
                    ClickEditDialogButton(d, ending);
                    return true;
                }};
    }
    void InsertFromMenu(int ending) { ClickMenu(kInsertMenu, kInsertItems, kBankPatchItem, {}, Pick(ending)); }

    // The patch events of the track's streams, by stream and index.
    Patches PatchEvents() {
        Patches out;
        CTrack* track = Track(101);
        for (std::int32_t s = 0; track && s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            std::vector<InsPatch> in;
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                const CEvent* e = stream->GetEventAndTick(i, &tick);
                if (e && e->GetKind() == CEvent::PATCH)
                    in.push_back({tick, e->GetBank(), e->GetPatchNumber(), e->GetBankMethod()});
            }
            out.push_back(in);
        }
        return out;
    }
    std::vector<std::int32_t> NoteIndexesOfFirstStream() {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < stream_->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            if (const CEvent* e = stream_->GetEventAndTick(i, &tick); e && e->GetKind() == CEvent::NOTE)
                out.push_back(i);
        }
        return out;
    }
    persist_test::Image SavedBytes() {
        CSeqChunk chunk(doc_->GetSeq());
        auto stream = persist_test::MemoryStream();
        EXPECT_EQ(chunk.Save(stream.Get(), TRUE), S_OK);
        return persist_test::StreamBytes(stream.Get());
    }

    vexil_test::ScopedRegistryFolder registry_;
    IInstrumentAssignments* previousAssignments_ = nullptr;
};


TEST_F(BankPatchInsertTest, AtTheStartTheStripTakesTheChoiceAsOneUndoStep) {
    ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(0), S_OK);
    const int before = doc_->GetUndoHistory()->GetCount();
    InsertFromMenu(IDOK);
    CStrip& strip = Track(101)->GetStrip();
    EXPECT_EQ(strip.bank, 3);
    EXPECT_EQ(strip.patch, 2);
    EXPECT_EQ(PatchEvents(), (Patches{{}})) << "no event at tick 0: the strip itself changes";
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), before + 1);
    CString undoText;
    doc_->GetUndoHistory()->GetUndoText(&undoText);
    EXPECT_NE(undoText.str().find(u"Bank/Patch Change"), std::u16string::npos) << platform::text::toUtf8(undoText.str());
    UndoByKey();
    EXPECT_EQ(Track(101)->GetStrip().bank, -1);
    EXPECT_EQ(Track(101)->GetStrip().patch, 0);
    RedoByKey();
    EXPECT_EQ(Track(101)->GetStrip().bank, 3);
    EXPECT_EQ(Track(101)->GetStrip().patch, 2);
}

TEST_F(BankPatchInsertTest, LaterTheEventGoesIntoTheCoveringClipOrANewStreamEachUndoneAndRedone) {
    ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(960), S_OK);
    const persist_test::Image untouched = SavedBytes();
    InsertFromMenu(IDOK);
    // Between the two notes, with the method the picker showed (the instrument's own).
    EXPECT_EQ(PatchEvents(), (Patches{{{960, 3, 2, 0}}}));
    ASSERT_EQ(stream_->GetEventCount(), 3);
    EXPECT_EQ(NoteIndexesOfFirstStream(), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(Track(101)->GetStrip().bank, -1) << "the strip keeps its own patch";
    UndoByKey();
    EXPECT_EQ(PatchEvents(), (Patches{{}}));
    EXPECT_EQ(SavedBytes(), untouched);
    RedoByKey();
    EXPECT_EQ(PatchEvents(), (Patches{{{960, 3, 2, 0}}}));
    UndoByKey();

    // Far past the clip no clip takes it: a new stream does.
    ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(40000), S_OK);
    InsertFromMenu(IDOK);
    EXPECT_EQ(PatchEvents(), (Patches{{}, {{40000, 3, 2, 0}}}));
    UndoByKey();
    EXPECT_EQ(PatchEvents(), (Patches{{}, {}}));
    RedoByKey();
    EXPECT_EQ(PatchEvents(), (Patches{{}, {{40000, 3, 2, 0}}}));
}

TEST_F(BankPatchInsertTest, CancelAndARefusedChangeLeaveTheProjectAsItWas) {
    const int before = doc_->GetUndoHistory()->GetCount();
    for (const std::int32_t now : {0, 960, 40000}) {
        ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(now), S_OK);
        const persist_test::Image untouched = SavedBytes();
        InsertFromMenu(IDCANCEL);
        EXPECT_EQ(SavedBytes(), untouched) << now;
        EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), before) << now;
    }
    EXPECT_TRUE(messages_.texts.empty());

    // A recording pass refuses the strip's change: message 17146, nothing changed. (The menu
    // item is off while the transport runs, so the command is run directly.)
    ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(0), S_OK);
    const persist_test::Image untouched = SavedBytes();
    SetTransportRecordingFlag(true);
    vexil_test::whenModal(Pick(IDOK));
    EXPECT_FALSE(InsertBankPatchEvent(doc_));
    SetTransportRecordingFlag(false);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.back(), std::u16string(LoadResString(kStrInsertFailed)));
    EXPECT_EQ(SavedBytes(), untouched);
    EXPECT_EQ(Track(101)->GetStrip().bank, -1);
}

}  // namespace
