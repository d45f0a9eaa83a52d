// File > Close in the program's main window, reached with real mouse input, over a project whose
// soft-synth rack holds a ReWire device and whose output routers hold drum maps: a device that
// refuses keeps the project open and is named in the box; unsaved drum maps ask one question,
// where No keeps the project open and Yes goes on to the save question.
#include <QMessageBox>
#include <QTest>

#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "midi/host/drum_map.h"
#include "midi/host/rewire_device.h"
#include "midi/host/synth_rack.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/com/unknown.h"
#include "platform/ui/menu.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/shell/quorvane_doc_template.h"

namespace {

constexpr int kCloseFileItems = 15, kCloseFileItem = 3;

// A ReWire device that lets its project close or not, as the test says.
class CloseCheckDevice final : public IReWireDevice {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == platform::com::uuidof<IReWireDevice>() || riid == IUnknown::iid) {
            *out = static_cast<IReWireDevice*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives in the test fixture
    HRESULT Open(const char*) override { return S_OK; }
    HRESULT Activate() override { return S_OK; }
    HRESULT GetUsage(std::int32_t, std::int32_t* count) override {
        *count = 0;
        return S_OK;
    }
    std::int32_t IsRunning() override { return 0; }
    HRESULT Quit(std::uint32_t) override { return S_OK; }
    HRESULT Close(std::uint32_t) override { return S_OK; }
    HRESULT SetMode(std::int32_t) override { return S_OK; }
    std::int32_t CheckClose() override {
        ++asked;
        return allows;
    }
    ULONG refs = 1;
    std::int32_t allows = 1;
    int asked = 0;
};

class ProjectCloseWindowTest : public doc_window_test::DocWindowTest {
protected:
    // The project gets the program's rack and the test's host, whose routers are the maps.
    ProjectCloseWindowTest() { SetSynthRackFactory(&SynthRackFactory()); }
    ~ProjectCloseWindowTest() override {
        SetSynthRackFactory(nullptr);
        for (CDrumMap* map : maps_)
            map->Release();
    }
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        rack_ = dynamic_cast<CSynthRack*>(doc_->GetSeq()->GetSynthRack());
        ASSERT_NE(rack_, nullptr);
    }

    void AddDevice(CloseCheckDevice* device, const std::u16string& name, int n) {
        GUID id = platform::com::guidOf("6B1D3C1E-0000-4000-8000-000000000000");
        id.Data2 = static_cast<std::uint16_t>(n);
        ASSERT_TRUE(SUCCEEDED(rack_->InsertSynth(id, device, name, id, GUID_NULL, 0, TRUE, 1)));
    }
    // A drum map behind an output router; an unsaved one has a row added since its last save.
    void AddDrumMap(bool unsaved) {
        CDrumMap* map = CDrumMap::Create();
        ASSERT_NE(map, nullptr);
        maps_.push_back(map);
        // Detached from a host the map cannot report its new outputs, but the row is its own.
        if (unsaved)
            map->AddRow(36, 0, 9, 36, u"Kick");
        ASSERT_EQ(map->IsModified(), unsaved ? S_OK : S_FALSE);
        hosts_.host.routers.push_back(static_cast<IDrumMap*>(map));
    }

    // File > Close; `answers` are the buttons given to the boxes it shows, in order, whose texts
    // are kept.
    std::vector<std::u16string> ClickClose(std::vector<QMessageBox::StandardButton> answers) {
        boxTexts_.clear();
        std::vector<vexil_test::ModalStep> steps;
        for (const QMessageBox::StandardButton button : answers) {
            steps.push_back([this, button] {
                auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                if (!box || !box->button(button))
                    return false;
                boxTexts_.push_back(box->text().toStdU16String());
                box->button(button)->click();
                return true;
            });
        }
        ClickMenu(0, kCloseFileItems, kCloseFileItem, {}, std::move(steps));
        return boxTexts_;
    }
    // Whether the project is still open; once it has gone the fixture lets go of it.
    bool StillOpen() {
        if (GetProjectDocTemplate()->GetDocuments().size() == 1)
            return true;
        doc_ = nullptr;
        return false;
    }

    // The devices outlive the project's rack, which lets them go when the project closes.
    CloseCheckDevice willing_, busy_;
    vexil_test::FakePerProjectHosts hosts_;
    CSynthRack* rack_ = nullptr;
    std::vector<CDrumMap*> maps_;
    // Kept by the fixture: a step still waiting when the test fails may yet write them.
    std::vector<std::u16string> boxTexts_;
};

TEST_F(ProjectCloseWindowTest, RefusingReWireDeviceKeepsTheProjectOpenAndIsNamed) {
    ASSERT_NO_FATAL_FAILURE(AddDevice(&willing_, u"Willing Rack", 1));
    ASSERT_NO_FATAL_FAILURE(AddDevice(&busy_, u"Busy Rack", 2));
    busy_.allows = 0;
    doc_->SetModifiedFlag(TRUE);

    const std::vector<std::u16string> texts = ClickClose({QMessageBox::Ok});
    ASSERT_EQ(texts.size(), 1u) << "no save question follows";
    EXPECT_NE(texts[0].find(u"Busy Rack"), std::u16string::npos);
    EXPECT_EQ(texts[0].find(u"Willing Rack"), std::u16string::npos);
    EXPECT_EQ(willing_.asked, 1);
    EXPECT_EQ(busy_.asked, 1);
    ASSERT_TRUE(StillOpen());
    EXPECT_TRUE(doc_->IsModified());

    // Once the device has finished, the close goes on (nothing to save).
    busy_.allows = 1;
    doc_->SetModifiedFlag(FALSE);
    doc_->RemoveView(&view_);  // the counting view is the test's, not the frame's
    EXPECT_TRUE(ClickClose({}).empty());
    EXPECT_FALSE(StillOpen());
}

TEST_F(ProjectCloseWindowTest, UnsavedDrumMapsAskOnceNoCancelsYesGoesOnToTheSaveQuestion) {
    ASSERT_NO_FATAL_FAILURE(AddDrumMap(false));
    ASSERT_NO_FATAL_FAILURE(AddDrumMap(true));
    ASSERT_NO_FATAL_FAILURE(AddDrumMap(true));
    doc_->SetModifiedFlag(TRUE);
    const std::u16string question(LoadResString(17547));
    ASSERT_FALSE(question.empty());

    std::vector<std::u16string> texts = ClickClose({QMessageBox::No});
    ASSERT_EQ(texts.size(), 1u) << "one question for both maps, and No asks nothing more";
    EXPECT_EQ(texts[0], question);
    ASSERT_TRUE(StillOpen());
    EXPECT_TRUE(doc_->IsModified());

    // Yes: the save question comes next; No there closes without saving.
    doc_->RemoveView(&view_);
    texts = ClickClose({QMessageBox::Yes, QMessageBox::No});
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], question);
    EXPECT_NE(texts[1].find(u"Save changes"), std::u16string::npos);
    EXPECT_FALSE(StillOpen());
}

TEST_F(ProjectCloseWindowTest, SavedDrumMapsAskNothing) {
    ASSERT_NO_FATAL_FAILURE(AddDrumMap(false));
    doc_->SetModifiedFlag(FALSE);
    doc_->RemoveView(&view_);
    EXPECT_TRUE(ClickClose({}).empty());
    EXPECT_FALSE(StillOpen());
}

}  // namespace
