// The project documents' tests: the window layer on the offscreen platform with an MDI main
// frame, the data model's neighbours faked (each project's audio document gets an audio graph of
// its own, so that imported MIDI tracks get their ids), the document registry registered, a
// folder for the files and helpers to answer message boxes and to pump thread messages.
#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/thread_msg.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/time/xtime.h"
#include "platform/system/text.h"
#include "platform/ui/mdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/smf_builder.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/shell_state.h"

namespace shell_doc_test {

namespace doc_fs = std::filesystem;

// Audio documents, each over an audio graph and an automation document of its own (an imported
// file starts its automation afresh).
class GraphAudioDocuments final : public IAudioDocumentFactory {
public:
    GraphAudioDocuments() { SetAudioDocumentFactory(this); }
    ~GraphAudioDocuments() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t rate, std::int32_t bits,
                                        std::uint32_t) override {
        if (!automationDoc)
            automationDoc = defaultAutomationDoc;
        if (!automationDoc) {
            automations.push_back(std::make_unique<automation_test::FakeAutomationDoc>());
            automations.back()->offerFreshStart = true;
            automationDoc = automations.back().get();
        }
        auto* doc = new vexil_test::FakeAudioDocument(&journal, automationDoc, rate < 0 ? 44100 : rate,
                                                      bits < 0 ? 16 : bits);
        graphs.push_back(std::make_unique<vexil_test::FakeTopologyGraph>());
        graphs.back()->onSurroundConfig = onSurroundConfig;
        if (onGraph)
            onGraph(graphs.back().get());
        doc->topologyOverride = graphs.back().get();
        return doc;
    }
    vexil_test::Journal journal;
    // The automation document of a project made without one; null: a fresh fake for each.
    IAutomationDoc* defaultAutomationDoc = nullptr;
    // Handed to every new graph: sees the surround configurations projects are given.
    std::function<void(const CSurroundConfig*)> onSurroundConfig;
    // Handed every new graph before its project sees it.
    std::function<void(vexil_test::FakeTopologyGraph*)> onGraph;
    std::vector<std::unique_ptr<automation_test::FakeAutomationDoc>> automations;
    std::vector<std::unique_ptr<vexil_test::FakeTopologyGraph>> graphs;
};

// A selection holder that records the hints it is handed.
class RecordingHolder final : public ISelectionHolder {
public:
    RecordingHolder(std::vector<std::int32_t>* hints, std::vector<void*>* announced, const BOOL* runs,
                    const BOOL* audio)
        : hints_(hints), announced_(announced), runs_(runs), audio_(audio) {}
    CSelection* GetSelection() override { return nullptr; }
    const CSelectionSummary* GetSummaries() const override { return summaries_; }
    void NotifySelectionChanged(void* sender) override { announced_->push_back(sender); }
    void ForwardTracksDeletedHint(std::int32_t hint, std::intptr_t) override { hints_->push_back(hint); }
    void DropContents() override {}
    void SetTimeServer(ITimeServer*) override {}
    BOOL RunInteractive(CUndoAction*) override { return *runs_; }
    BOOL GetSelectedRange(std::int64_t*, std::int64_t*) override { return FALSE; }
    BOOL ContainsClip(CStream*) override { return FALSE; }
    BOOL HasSelectedAudioEvents() override { return *audio_; }
    // A selection without events keeps only its range.
    BOOL GetTimeRange(CXTime* from, CXTime* thru) override {
        if (from) *from = from_;
        if (thru) *thru = thru_;
        return TRUE;
    }
    BOOL SetTimeRange(const CXTime& from, const CXTime& thru) override {
        from_ = from;
        thru_ = thru;
        return TRUE;
    }

private:
    std::vector<std::int32_t>* hints_;
    std::vector<void*>* announced_;
    const BOOL* runs_;
    const BOOL* audio_;
    CSelectionSummary summaries_[2];
    CXTime from_;
    CXTime thru_;
};

class RecordingHolders final : public ISelectionHolderFactory {
public:
    ISelectionHolder* InitSelectionHolder(IProjectDocument*) override {
        ++made;
        return new RecordingHolder(&hints, &announced, &runs, &audio);
    }
    void FreeSelectionHolder(ISelectionHolder* holder) override {
        ++freed;
        delete static_cast<RecordingHolder*>(holder);
    }
    std::vector<std::int32_t> hints;  // of every document's holder
    std::vector<void*> announced;     // the senders of the selection changes they announced
    BOOL runs = TRUE;                 // what the holders answer when asked to run a command
    BOOL audio = FALSE;               // whether their selections hold a selected audio event
    int made = 0;
    int freed = 0;
};

// Two tracks of notes, at 480 ticks per quarter.
inline std::vector<std::uint8_t> TwoTrackSong() {
    return smf_test::File(1, 480,
                          {smf_test::Track().Text(0, 0x03, "Lead").Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0})
                               .Msg(0, 0x90, {64, 90}).Msg(240, 0x80, {64, 0}).End(),
                           smf_test::Track().Text(0, 0x03, "Bass").Msg(0, 0x91, {36, 110}).Msg(960, 0x81, {36, 0})
                               .End()});
}

// Files an open refuses, each named: text that is no project, the MIDI file `song` cut inside its
// header and inside a track, and the saved project `project` cut at its start, in its middle and
// before its last byte.
struct RefusedFile {
    const char* name;
    std::vector<std::uint8_t> bytes;
};
inline std::vector<RefusedFile> RefusedFiles(const std::vector<std::uint8_t>& song,
                                             const std::vector<std::uint8_t>& project) {
    const auto cut = [](const std::vector<std::uint8_t>& bytes, std::size_t n) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    };
    return {
        {"text that is no project", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"MIDI cut inside its header", cut(song, 10)},
        {"MIDI cut inside a track", cut(song, song.size() - 9)},
        {"project cut after its first bytes", cut(project, 20)},
        {"project cut in the middle", cut(project, project.size() / 2)},
        {"project without its last byte", cut(project, project.size() - 1)},
    };
}

// Whether a refused open's message is one of the two it may give: unreadable or cut short.
inline bool IsRefusedOpenText(const std::u16string& text) {
    return text == std::u16string(LoadResString(16414)) || text == std::u16string(LoadResString(16419));
}

class ProjectDocTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        const char* base = std::getenv("VEXIL_TEST_TMP");
        dir_ = doc_fs::path(base ? base : doc_fs::temp_directory_path().string()) /
               ("shell_doc_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        doc_fs::create_directories(dir_);
        app_ = MakeApplication();
        main_ = MakeMainFrame();
        ASSERT_NE(main_, nullptr);
        app_->m_pMainWnd = main_;
        shell::ResetShellState();
        SetSingleDocMode(FALSE);
        SetSeqDocuments(&GetProjectDocuments());
        SetSelectionHolderFactory(&holders_);
        // A box nobody expected would wait for ever: report it and close it.
        watchdog_ = new QTimer(qApp);
        QObject::connect(watchdog_, &QTimer::timeout, [this] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box || pendingAnswers_ > 0 || vexil_test::modalRunsActive() > 0) return;
            ADD_FAILURE() << "unexpected message box: " << box->text().toStdString();
            box->reject();
        });
        watchdog_->start(100);
    }
    void TearDown() override {
        delete watchdog_;
        CloseAll();
        SetSelectionHolderFactory(nullptr);
        SetSeqDocuments(nullptr);
        shell::ResetShellState();
        app_->m_pMainWnd = nullptr;
        vexil_test::UiAppTest::TearDown();
        app_.reset();
        std::error_code ec;
        doc_fs::remove_all(dir_, ec);
    }

    // The application object the documents run under, and the main frame; a fixture of the
    // program's own commands makes the program's.
    virtual std::unique_ptr<CWinApp> MakeApplication() { return std::make_unique<CWinApp>(); }
    virtual CMDIFrameWnd* MakeMainFrame() {
        auto* frame = new CMDIFrameWnd;
        return frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr) ? frame : nullptr;
    }

    static CQuorvaneDocTemplate* Tmpl() { return GetProjectDocTemplate(); }
    static void CloseAll() {
        while (!Tmpl()->GetDocuments().empty())
            Tmpl()->GetDocuments().front()->OnCloseDocument();
    }
    static CQuorvaneMFCDoc* Open(const doc_fs::path& path) {
        const std::u16string wide = platform::text::fromUtf8(path.string());
        return dynamic_cast<CQuorvaneMFCDoc*>(Tmpl()->OpenDocumentFile(wide.c_str()));
    }
    static CQuorvaneMFCDoc* New() { return dynamic_cast<CQuorvaneMFCDoc*>(Tmpl()->OpenDocumentFile(nullptr)); }
    static std::u16string Wide(const doc_fs::path& path) { return platform::text::fromUtf8(path.string()); }

    doc_fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const doc_fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::vector<std::uint8_t> Read(const doc_fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Answers the next message box with the button; its text is kept in boxText_.
    void AnswerBox(QMessageBox::StandardButton button) {
        ++pendingAnswers_;
        vexil_test::whenModal({[this, button] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box || !box->button(button)) return false;
            --pendingAnswers_;
            boxTexts_.push_back(box->text().toStdU16String());
            box->button(button)->click();
            return true;
        }});
    }

    // Hands the UI thread's queued thread messages to their receivers, as the application's
    // message pump does.
    static int PumpThreadMessages() {
        int handled = 0;
        MSG msg{};
        while (PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
            if (CThreadMsg::DispatchThreadMessage({msg.message, msg.wParam, msg.lParam}))
                ++handled;
        }
        return handled;
    }

    doc_fs::path dir_;
    std::unique_ptr<CWinApp> app_;
    CMDIFrameWnd* main_ = nullptr;
    track_fuzz::PlainLayouts layouts_;  // tracks save their notation layouts
    GraphAudioDocuments audioDocs_;
    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
    RecordingHolders holders_;
    std::vector<std::u16string> boxTexts_;
    int pendingAnswers_ = 0;
    QTimer* watchdog_ = nullptr;
};

}  // namespace shell_doc_test
