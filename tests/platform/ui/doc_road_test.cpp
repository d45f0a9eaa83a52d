// The document road: new, open, save and close of documents through their templates and the
// application, the save question and the file dialogs answered as a user would, frames closed
// by the user, the file commands and the command line.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/system/text.h"
#include "platform/ui/command_line_info.h"
#include "platform/ui/mdi.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/recent_files.h"
#include "platform/ui/win_app.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/command_line_args.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/ui_modal_driver.h"

namespace {

namespace fs = std::filesystem;
using platform::text::fromUtf8;
using platform::text::toUtf8;

// A file that cannot be opened reads as an empty string, the same as an empty file, so a test that
// cares about the difference asks fs::exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the text is in the file when the
// function returns. An existing file is replaced.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A load failure that carries its own text.
class DamagedFile : public CException {
public:
    // Returning TRUE says that the text was filled in, and the failure box then shows it.
    BOOL GetErrorMessage(CString& text) const override {
        text = u"The song is damaged.";
        return TRUE;
    }
};

// A document of one line of text, read and written whole. A file that starts with "bad" is
// refused; a save to a file whose name starts with "full" fails as a full disk would. Saves
// write a temporary file and rename it over the target.
class RoadDoc : public CDocument {
public:
    // Construction and destruction are counted so that tests can tell what became of a document
    // without touching a pointer that may already be deleted.
    RoadDoc() { ++alive; }
    ~RoadDoc() override {
        --alive;
        ++deleted;
    }
    void DeleteContents() override { text.clear(); }
    // With failNew set the base is not called at all, and the FALSE makes the template give the
    // new document up.
    BOOL OnNewDocument() override { return failNew ? FALSE : CDocument::OnNewDocument(); }
    void PreCloseFrame(CFrameWnd*) override { ++preClosed; }
    // The archive supplies only the direction and the path; the file itself is read and written
    // directly. Loading goes through a local string, so a refused file leaves the current text as
    // it was.
    void Serialize(CArchive& ar) override {
        const fs::path path(toUtf8(ar.GetPathName().str()));
        if (ar.IsLoading()) {
            const std::string read = readFile(path);
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for the prefix.
            if (read.rfind("bad", 0) == 0) throw DamagedFile();
            text = read;
            return;
        }
        // This check comes before anything is written, so the simulated full disk leaves neither a
        // target nor a ".part" file behind.
        if (path.filename().string().rfind("full", 0) == 0) {
            throw CFileException(CFileException::diskFull, ar.GetPathName());
        }
        // For song.sng this is song.sng.part in the same folder. The rename then stays within one
        // file system and swaps the finished file in whole, so a half-written one does not appear
        // under the document's name.
        const fs::path temp = path.string() + ".part";
        writeFile(temp, text);
        fs::rename(temp, path);
    }
    std::string text;
    // Documents in existence now. It must be back at zero after TearDown; a leak leaves it above
    // and a double deletion puts it below.
    static inline int alive = 0;
    // Deletions since SetUp, which tell a document that has gone from one that was never made.
    static inline int deleted = 0;
    // Counts frames, not documents: one that closes with three frames adds three.
    static inline int preClosed = 0;
    static inline bool failNew = false;
};

// Pairs a name with a factory; the templates make their frames and views through these objects.
const CRuntimeClass kRoadChild("road_test::Child", []() -> CWnd* { return new CMDIChildWnd; });
const CRuntimeClass kRoadView("road_test::View", []() -> CWnd* { return new CView; });
// A view whose window refuses to be made, so its frame's creation fails half-way.
class RefusingView : public CView {
public:
    RefusingView() {
        // An answer of -1 to WM_CREATE makes the creation of the window fail.
        onMessage(WM_CREATE, [](WPARAM, LPARAM) -> LRESULT { return -1; });
    }
};
const CRuntimeClass kRefusingView("road_test::RefusingView", []() -> CWnd* { return new RefusingView; });

// Answers the next message box with a button (NoButton: Escape), noting its text.
vexil_test::ModalStep answerBox(QMessageBox::StandardButton button, std::vector<std::string>* texts = nullptr) {
    // The step runs after this function has returned, so it captures copies. The vector behind the
    // pointer belongs to the test and must live until the modal call is over.
    return [button, texts] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        // The text is read before the answer is given, because the answer closes the box.
        if (texts) texts->push_back(box->text().toStdString());
        if (button == QMessageBox::NoButton) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            box->button(button)->click();
        }
        return true;
    };
}

// Notes the filters of the file dialog that is up, then cancels it.
vexil_test::ModalStep cancelNotingFilters(QStringList* filters) {
    return [filters] {
        // The false below means that no file dialog is up and nothing has been done; the filters
        // are read before reject() closes the dialog.
        auto* dlg = vexil_test::visibleTopLevel<QFileDialog>();
        if (!dlg) return false;
        *filters = dlg->nameFilters();
        dlg->reject();
        return true;
    };
}

// Takes and dispatches everything queued; true when WM_QUIT was among it.
bool pumpSeeingQuit() {
    bool quit = false;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            quit = true;
            // The quit message is noted and dropped, and the loop goes on, so messages queued
            // behind it are still handled and nothing is left over for a later pump.
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return quit;
}

// Sets up an application with two document templates and an MDI main window, all in a folder of
// its own. Songs are added before notes, and several tests rely on that order: for new documents,
// the file filters, unknown extensions and the questions on closing.
class DocRoadTest : public vexil_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The counters are static and outlive a test, so they start from zero here.
        RoadDoc::alive = RoadDoc::deleted = RoadDoc::preClosed = 0;
        RoadDoc::failNew = false;
        const char* tmp = std::getenv("VEXIL_TEST_TMP");
        // The folder is named after the running test, so two tests do not share files, and what an
        // earlier run left in it is removed.
        folder_ = fs::path(tmp ? tmp : testing::TempDir()) /
                  (std::string("doc_road_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (CMultiDocTemplate* t : {&songs, &notes}) {
            t->SetDocumentFactory([]() -> CDocument* { return new RoadDoc; });
            app.AddDocTemplate(t);
        }
        // The fields are separated by line breaks. The tests see "Song" in titles such as Song1,
        // while "Songs" and ".sng" make the filter "Songs (*.sng)". The notes below list two
        // extensions, split by a semicolon.
        songs.SetDocStrings(u"\nSong\nSong\nSongs\n.sng");
        notes.SetDocStrings(u"\nNote\nNote\nNotes\n.nte;.txt");
        // Creates the recent-file list, here with room for four entries, before a document is
        // opened or saved.
        app.LoadStdProfileSettings(4);
        main = new CMDIFrameWnd;
        ASSERT_TRUE(main->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        app.m_pMainWnd = main;
    }
    void TearDown() override {
        // FALSE closes the documents without asking to save, so modified ones do not raise a box
        // that nobody would answer. This happens while the main window still exists; the count of
        // living documents is checked last, when all windows have gone.
        app.CloseAllDocuments(FALSE);
        app.m_pMainWnd = nullptr;
        WindowTest::TearDown();
        EXPECT_EQ(RoadDoc::alive, 0);
    }
    std::u16string path(const char* name) const { return fromUtf8((folder_ / name).string()); }
    // The MDI children of the main window.
    int frameCount() const {
        // Counts the direct children of the MDI client, so a document shown in two frames counts
        // twice.
        int n = 0;
        for (HWND c = GetWindow(main->m_hWndMDIClient, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
        return n;
    }
    // A null path asks for a new document. The cast holds because the factory of this template
    // makes nothing but RoadDocs; the result is null when the document or its frame fails.
    RoadDoc* newSong() { return static_cast<RoadDoc*>(songs.OpenDocumentFile(nullptr)); }
    // A second frame with a view for the document.
    CFrameWnd* addFrame(CDocument* doc) {
        // The frame is brought up in two steps, and the second is skipped when the first yields
        // none. The document then has one more view, at the end of its list.
        CFrameWnd* frame = doc->GetDocTemplate()->CreateNewFrame(doc, nullptr);
        if (frame) doc->GetDocTemplate()->InitialUpdateFrame(frame, doc, TRUE);
        return frame;
    }
    // A view index out of range throws from at() instead of reading past the list.
    static CFrameWnd* frameOf(CDocument* doc, std::size_t view = 0) { return doc->GetViews().at(view)->GetParentFrame(); }
    // The user closes a window (its close box): the request goes through the queue.
    static bool closeByUser(HWND hwnd) {
        // The close takes effect while the queue is drained, and so do the questions it raises, so
        // the answers must be set up with whenModal before this call. The result tells whether the
        // application was asked to quit.
        platform::ui::qt::widgetOf(hwnd)->close();
        return pumpSeeingQuit();
    }

    fs::path folder_;
    CWinApp app;
    CMultiDocTemplate songs{1, &kRoadChild, &kRoadView};
    CMultiDocTemplate notes{2, &kRoadChild, &kRoadView};
    CMDIFrameWnd* main = nullptr;
};

TEST_F(DocRoadTest, NewSavedThroughTheDialogThenReopenedFromTheRecentList) {
    ASSERT_TRUE(app.OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr));
    // Two templates are registered, and the first one added takes the new document without asking.
    ASSERT_EQ(songs.GetDocuments().size(), 1u);
    auto* doc = static_cast<RoadDoc*>(songs.GetDocuments().front());
    EXPECT_EQ(doc->GetTitle(), u"Song1");
    EXPECT_FALSE(doc->IsModified());
    ASSERT_EQ(frameCount(), 1);
    EXPECT_EQ(main->MDIGetActive()->GetActiveDocument(), doc);

    doc->text = "first take";
    doc->SetModifiedFlag();
    // Save of a document without a file asks for one; the command reaches the document
    // through the main window, its active child and the child's view.
    QStringList filters;
    // The filters must be noted before the dialog is accepted. acceptFileDialog returns a step,
    // which the second pair of parentheses runs at once.
    vexil_test::whenModal({[&] {
        if (auto* dlg = vexil_test::visibleTopLevel<QFileDialog>()) filters = dlg->nameFilters();
        return vexil_test::acceptFileDialog(QString::fromStdU16String(path("take")))();
    }});
    ASSERT_TRUE(main->OnCmdMsg(ID_FILE_SAVE, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(filters, QStringList{QStringLiteral("Songs (*.sng)")}) << "the document's own filter only";
    // The name was given as "take"; the template's extension was added.
    EXPECT_EQ(readFile(folder_ / "take.sng"), "first take");
    EXPECT_EQ(doc->GetPathName(), path("take.sng"));
    EXPECT_EQ(doc->GetTitle(), u"take.sng");
    EXPECT_FALSE(doc->IsModified());
    ASSERT_EQ(app.m_pRecentFileList->GetSize(), 1);
    EXPECT_EQ((*app.m_pRecentFileList)[0], path("take.sng"));

    // Opening the open file again (by another spelling) brings its frame forward instead.
    CDocument* other = newSong();
    // This second document takes the active place, so that the reopening below has a frame to
    // bring forward.
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetTitle(), u"Song2");
    // The folder "x" was never made, so the match must come from reducing x/../take.sng to
    // take.sng.
    EXPECT_EQ(app.OpenDocumentFile(fromUtf8((folder_ / "x" / ".." / "take.sng").string()).c_str()), doc);
    EXPECT_EQ(frameCount(), 2);
    EXPECT_EQ(main->MDIGetActive(), frameOf(doc));

    // Close, then the recent-file entry opens it again.
    ASSERT_TRUE(main->OnCmdMsg(ID_FILE_CLOSE, CN_COMMAND, nullptr, nullptr));
    // The command went to the active frame, which is the one just brought forward, and the
    // unmodified document closed without a question.
    EXPECT_EQ(RoadDoc::deleted, 1);
    EXPECT_EQ(frameCount(), 1);
    ASSERT_TRUE(app.OnCmdMsg(ID_FILE_MRU_FILE1, CN_COMMAND, nullptr, nullptr));
    // Song2 is still open, so the reopened document is the second in the list and sits at the
    // back.
    ASSERT_EQ(songs.GetDocuments().size(), 2u);
    auto* again = static_cast<RoadDoc*>(songs.GetDocuments().back());
    EXPECT_EQ(again->text, "first take");
    EXPECT_EQ(again->GetPathName(), path("take.sng"));
    EXPECT_FALSE(again->IsModified());
}

TEST_F(DocRoadTest, FailedOpensReportOnceAndLeaveNothingBehind) {
    writeFile(folder_ / "damaged.sng", "bad bytes");
    struct Case {
        const char* file;
        const char* message;
    };
    // The first file exists but Serialize refuses it, so the box must carry the exception's own
    // text. The second does not exist, so the general message for a file not found is expected.
    for (const Case& c : {Case{"damaged.sng", "The song is damaged."}, Case{"missing.sng", "was not found"}}) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> texts;
        vexil_test::whenModal({answerBox(QMessageBox::Ok, &texts)});
        EXPECT_EQ(app.OpenDocumentFile(path(c.file).c_str()), nullptr);
        // Exactly one box: a failure reported by both the document and its template would annoy
        // the user twice.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(c.message), std::string::npos) << texts[0];
        EXPECT_EQ(frameCount(), 0);
        EXPECT_TRUE(songs.GetDocuments().empty());
        EXPECT_EQ(RoadDoc::alive, 0);
    }
    // A frame that cannot be made takes its document with it.
    CMultiDocTemplate frameless(3, nullptr, &kRoadView);
    frameless.SetDocumentFactory([]() -> CDocument* { return new RoadDoc; });
    EXPECT_EQ(frameless.OpenDocumentFile(nullptr), nullptr);
    EXPECT_EQ(RoadDoc::alive, 0);
    // A child frame that deletes itself while it fails (its view refuses to be made, or there is
    // no MDI client to hold it) is not touched again (ASan) and takes its document with it.
    CMultiDocTemplate viewless(4, &kRoadChild, &kRefusingView);
    viewless.SetDocumentFactory([]() -> CDocument* { return new RoadDoc; });
    EXPECT_EQ(viewless.OpenDocumentFile(nullptr), nullptr);
    EXPECT_EQ(RoadDoc::alive, 0);
    // Without a main window there is no MDI client for the child. The pointer is put back right
    // after the attempt, because the documents opened later need it.
    app.m_pMainWnd = nullptr;
    EXPECT_EQ(songs.OpenDocumentFile(nullptr), nullptr);
    app.m_pMainWnd = main;
    EXPECT_EQ(RoadDoc::alive, 0);
    EXPECT_EQ(frameCount(), 0);
    // A new document that fails goes with its frame and does not use up its number.
    RoadDoc::failNew = true;
    EXPECT_EQ(newSong(), nullptr);
    EXPECT_EQ(frameCount(), 0);
    EXPECT_EQ(RoadDoc::alive, 0);
    RoadDoc::failNew = false;
    RoadDoc* made = newSong();
    ASSERT_NE(made, nullptr);
    // Still number 1, although two attempts with this template to make a new document have failed
    // by now.
    EXPECT_EQ(made->GetTitle(), u"Song1");

    // A recent file that no longer opens leaves the list; the others stay.
    writeFile(folder_ / "kept.sng", "kept");
    app.AddToRecentFileList(path("kept.sng").c_str());
    // Added last, so it stands first in the list and ID_FILE_MRU_FILE1 opens it. When that fails
    // the entry goes and kept.sng moves up to index 0.
    app.AddToRecentFileList(path("gone.sng").c_str());
    vexil_test::whenModal({answerBox(QMessageBox::Ok)});
    app.OnCmdMsg(ID_FILE_MRU_FILE1, CN_COMMAND, nullptr, nullptr);
    ASSERT_EQ(app.m_pRecentFileList->GetSize(), 1);
    EXPECT_EQ((*app.m_pRecentFileList)[0], path("kept.sng"));
}

TEST_F(DocRoadTest, SaveQuestionYesSavesNoDiscardsCancelKeeps) {
    struct Case {
        QMessageBox::StandardButton answer;
        BOOL mayGo;
        const char* file;
        BOOL modified;
    };
    // Yes writes "new" and clears the flag. No lets the document go but leaves the file and the
    // flag alone. Escape forbids closing and changes nothing.
    for (const Case& c : {Case{QMessageBox::Yes, TRUE, "new", FALSE}, Case{QMessageBox::No, TRUE, "old", TRUE},
                          Case{QMessageBox::NoButton, FALSE, "old", TRUE}}) {
        SCOPED_TRACE(c.answer);
        // Written afresh in each round, because the Yes round replaces the contents.
        writeFile(folder_ / "song.sng", "old");
        RoadDoc* doc = newSong();
        ASSERT_NE(doc, nullptr);
        // With a path already set, Yes can save straight to the file and no file dialog comes up.
        doc->SetPathName(path("song.sng").c_str(), FALSE);
        doc->text = "new";
        doc->SetModifiedFlag();
        std::vector<std::string> texts;
        vexil_test::whenModal({answerBox(c.answer, &texts)});
        EXPECT_EQ(doc->SaveModified(), c.mayGo);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(toUtf8(path("song.sng"))), std::string::npos) << texts[0];
        EXPECT_EQ(readFile(folder_ / "song.sng"), c.file);
        EXPECT_EQ(doc->IsModified(), c.modified);
        // OnCloseDocument does not ask again, so it also ends the documents that are still
        // modified.
        doc->OnCloseDocument();
    }
    // An unmodified document goes without a question.
    RoadDoc* clean = newSong();
    // An empty list of steps means that no modal window is expected.
    vexil_test::whenModal({});
    EXPECT_TRUE(clean->SaveModified());
}

TEST_F(DocRoadTest, SaveAsTakesTheChosenPathOnlyWhenReplacingAndAFailedSaveKeepsTheOld) {
    writeFile(folder_ / "song.sng", "old");
    RoadDoc* doc = newSong();
    doc->SetPathName(path("sub/../song.sng").c_str(), FALSE);
    EXPECT_EQ(doc->GetPathName(), path("song.sng")) << "kept full and normal";
    doc->text = "edited";
    doc->SetModifiedFlag();

    vexil_test::whenModal({vexil_test::cancelFileDialog()});
    // A null path makes DoSave ask for one; cancelling that dialog fails the save and leaves the
    // path alone.
    EXPECT_FALSE(doc->DoSave(nullptr));
    EXPECT_EQ(doc->GetPathName(), path("song.sng"));

    // A copy: the document keeps its path and stays modified.
    vexil_test::whenModal({vexil_test::acceptFileDialog(QString::fromStdU16String(path("copy.sng")))});
    EXPECT_TRUE(doc->DoSave(nullptr, FALSE));
    EXPECT_EQ(readFile(folder_ / "copy.sng"), "edited");
    EXPECT_EQ(doc->GetPathName(), path("song.sng"));
    EXPECT_TRUE(doc->IsModified());

    // A save that fails is reported; path, flag and the old file stay.
    std::vector<std::string> texts;
    // Two windows come up in turn, the file dialog and then the failure report, and the steps
    // answer them in that order. The name full.sng is what makes Serialize throw.
    vexil_test::whenModal({vexil_test::acceptFileDialog(QString::fromStdU16String(path("full.sng"))),
                           answerBox(QMessageBox::Ok, &texts)});
    EXPECT_FALSE(doc->DoSave(nullptr));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("The disk is full"), std::string::npos) << texts[0];
    EXPECT_EQ(doc->GetPathName(), path("song.sng"));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(readFile(folder_ / "song.sng"), "old");
    // The refused save must not leave an empty or partial file under the new name.
    EXPECT_FALSE(fs::exists(folder_ / "full.sng"));

    // Save As through the document's command: the new path is taken.
    vexil_test::whenModal({vexil_test::acceptFileDialog(QString::fromStdU16String(path("renamed.sng")))});
    ASSERT_TRUE(doc->OnCmdMsg(ID_FILE_SAVE_AS, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(doc->GetPathName(), path("renamed.sng"));
    EXPECT_EQ(doc->GetTitle(), u"renamed.sng");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(readFile(folder_ / "renamed.sng"), "edited");
}

TEST_F(DocRoadTest, FileSaveAsksForANameForAReadOnlyFileAndWritesAMissingOneWhereItWas) {
    writeFile(folder_ / "locked.sng", "locked");
    // All write permission is taken away, so DoFileSave has to notice this and ask for another
    // name.
    fs::permissions(folder_ / "locked.sng", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RoadDoc* doc = newSong();
    doc->SetPathName(path("locked.sng").c_str(), FALSE);
    doc->text = "edited";
    bool asked = false;
    vexil_test::whenModal({[&] {
        // Notes whether a file dialog is really up before handing over to the step that cancels
        // it.
        asked = vexil_test::visibleTopLevel<QFileDialog>() != nullptr;
        return vexil_test::cancelFileDialog()();
    }});
    EXPECT_FALSE(doc->DoFileSave());
    EXPECT_TRUE(asked);
    EXPECT_EQ(readFile(folder_ / "locked.sng"), "locked");

    // A file that is missing is not a read-only one: the path is still good, so the save recreates
    // the file there without a dialog.
    doc->SetPathName(path("gone.sng").c_str(), FALSE);
    vexil_test::whenModal({});  // no dialog
    EXPECT_TRUE(doc->DoFileSave());
    EXPECT_EQ(readFile(folder_ / "gone.sng"), "edited");
}

TEST_F(DocRoadTest, ClosingFramesAsksOnlyAtTheLastFrameOfADocument) {
    RoadDoc* doc = newSong();
    CFrameWnd* second = addFrame(doc);
    ASSERT_NE(second, nullptr);
    // View 0 belongs to the frame made with the document; addFrame put its own view behind it.
    CFrameWnd* first = frameOf(doc);
    doc->SetModifiedFlag();
    vexil_test::whenModal({});  // no question while another frame shows the document
    EXPECT_TRUE(doc->CanCloseFrame(first));
    // The handle is kept because the frame object may be gone after the close, while IsWindow can
    // still be asked about the handle.
    const HWND firstWindow = first->m_hWnd;
    closeByUser(firstWindow);
    EXPECT_FALSE(IsWindow(firstWindow));
    EXPECT_EQ(RoadDoc::alive, 1);
    EXPECT_EQ(RoadDoc::preClosed, 1);

    const HWND secondWindow = second->m_hWnd;
    // Now the last frame is closing, so the question comes. Cancel keeps both the window and the
    // document; No, further down, lets both go.
    vexil_test::whenModal({answerBox(QMessageBox::Cancel)});
    closeByUser(secondWindow);
    EXPECT_TRUE(IsWindow(secondWindow));
    EXPECT_EQ(RoadDoc::alive, 1);

    vexil_test::whenModal({answerBox(QMessageBox::No)});
    closeByUser(secondWindow);
    EXPECT_FALSE(IsWindow(secondWindow));
    EXPECT_EQ(RoadDoc::alive, 0);
    EXPECT_EQ(frameCount(), 0);
}

TEST_F(DocRoadTest, ClosingADocumentDestroysEachFrameAndDeletesItOnce) {
    RoadDoc* doc = newSong();
    addFrame(doc);
    addFrame(doc);
    RoadDoc* other = newSong();
    // Three frames for the first document and one for the other.
    ASSERT_EQ(frameCount(), 4);
    doc->OnCloseDocument();
    EXPECT_EQ(frameCount(), 1);
    EXPECT_EQ(RoadDoc::preClosed, 3);
    // Three frames go down with the document, and each could be taken for its last one, so this
    // guards against deleting it more than once.
    EXPECT_EQ(RoadDoc::deleted, 1);
    EXPECT_EQ(songs.GetDocuments(), std::vector<CDocument*>{other});
}

TEST_F(DocRoadTest, ClosingTheMainWindowAsksEveryDocumentInTemplateOrderThenQuits) {
    // The documents have no file, so each gets a title by which its question can be recognised.
    auto make = [&](CDocTemplate& t, const char* title) {
        CDocument* d = t.OpenDocumentFile(nullptr);
        d->SetTitle(fromUtf8(title).c_str());
        d->SetModifiedFlag();
        return d;
    };
    make(songs, "first song");
    make(notes, "a note");
    make(songs, "second song");
    const HWND mainWindow = main->m_hWnd;

    std::vector<std::string> texts;
    // The No is given for the first song and the Cancel for the second, and the note is not asked
    // about at all. All three documents must survive, so nothing may be closed until every
    // question has been answered.
    vexil_test::whenModal({answerBox(QMessageBox::No, &texts), answerBox(QMessageBox::Cancel, &texts)});
    EXPECT_FALSE(closeByUser(mainWindow));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find("second song"), std::string::npos) << "songs before notes: " << texts[1];
    EXPECT_TRUE(IsWindow(mainWindow));
    EXPECT_EQ(frameCount(), 3);
    EXPECT_EQ(RoadDoc::alive, 3);

    texts.clear();
    vexil_test::whenModal(
        {answerBox(QMessageBox::No, &texts), answerBox(QMessageBox::No, &texts), answerBox(QMessageBox::No, &texts)});
    EXPECT_TRUE(closeByUser(mainWindow));
    ASSERT_EQ(texts.size(), 3u);
    // The note was made second but is asked about last, because the questions go template by
    // template and not in order of creation.
    EXPECT_NE(texts[2].find("a note"), std::string::npos) << texts[2];
    EXPECT_FALSE(IsWindow(mainWindow));
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(RoadDoc::alive, 0);
}

TEST_F(DocRoadTest, OpenOffersEveryTemplateAndPicksOneByExtension) {
    writeFile(folder_ / "tune.NTE", "a note");
    writeFile(folder_ / "tune.xyz", "foreign");
    QStringList filters;
    vexil_test::whenModal({cancelNotingFilters(&filters)});
    app.OnCmdMsg(ID_FILE_OPEN, CN_COMMAND, nullptr, nullptr);
    // One filter for each template in the order they were added, then the one for all files. The
    // two extensions of the notes share a filter.
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Songs (*.sng)"), QStringLiteral("Notes (*.nte *.txt)"),
                                    QStringLiteral("All Files (*)")}));
    EXPECT_EQ(RoadDoc::alive, 0);

    vexil_test::whenModal({vexil_test::acceptFileDialog(QString::fromStdU16String(path("tune.NTE")))});
    app.OnCmdMsg(ID_FILE_OPEN, CN_COMMAND, nullptr, nullptr);
    ASSERT_EQ(notes.GetDocuments().size(), 1u) << "extensions compare without case";
    EXPECT_EQ(static_cast<RoadDoc*>(notes.GetDocuments()[0])->text, "a note");
    // A file of no template's extension is tried with the first template.
    CDocument* foreign = app.OpenDocumentFile(path("tune.xyz").c_str());
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->GetDocTemplate(), &songs);
}

TEST_F(DocRoadTest, RecentFileEntriesAreNamedAndKeptUnderTheApplicationKey) {
    // Takes the place of a menu item and records what the update handler sets. Setting
    // m_bEnableChanged tells DoUpdate that a handler has already decided, so it does not disable
    // the item by itself.
    struct NotedUi : CCmdUI {
        void Enable(BOOL on) override {
            enabled = on;
            m_bEnableChanged = TRUE;
        }
        void SetText(LPCWSTR text) override { shown = text; }
        // The value -1 stands for not set. It counts as true, so the checks for a disabled entry
        // pass only if Enable(FALSE) was really called.
        BOOL enabled = -1;
        std::u16string shown;
    };
    auto update = [&](CWinApp& a, UINT id) {
        NotedUi ui;
        ui.m_nID = id;
        ui.DoUpdate(&a, TRUE);
        return ui;
    };
    // With an empty list the first entry shows a placeholder and is disabled.
    NotedUi none = update(app, ID_FILE_MRU_FILE1);
    EXPECT_EQ(none.shown, u"Recent File");
    EXPECT_FALSE(none.enabled);

    // The key and the profile name form the path of the stored list, so both are set before the
    // settings are loaded again, now with room for two files.
    app.SetRegistryKey(u"Vexil Road Tests");
    app.m_strProfileName = u"1.0";
    app.LoadStdProfileSettings(2);
    writeFile(folder_ / "a.sng", "a");
    writeFile(folder_ / "b.sng", "b");
    ASSERT_NE(app.OpenDocumentFile(path("a.sng").c_str()), nullptr);
    ASSERT_NE(app.OpenDocumentFile(path("b.sng").c_str()), nullptr);
    NotedUi first = update(app, ID_FILE_MRU_FILE1);
    // The file opened last comes first, with its number as the menu mnemonic.
    EXPECT_EQ(first.shown, u"&1 " + path("b.sng"));
    EXPECT_TRUE(first.enabled);
    // The third entry lies beyond the list's two places.
    EXPECT_FALSE(update(app, ID_FILE_MRU_FILE1 + 2).enabled);
    app.ExitInstance();

    // A second list reads the same key, which shows that ExitInstance stored the entries. It has
    // room for four, so the size of 2 comes from what was stored and not from its own limit.
    CRecentFileList stored(CString(u"Software\\Vexil Road Tests\\1.0\\Recent File List"), 4);
    stored.ReadList();
    ASSERT_EQ(stored.GetSize(), 2);
    EXPECT_EQ(stored[0], path("b.sng"));
    EXPECT_EQ(stored[1], path("a.sng"));
}

TEST_F(DocRoadTest, CommandLineGivesNewOpenOrNothing) {
    struct Case {
        std::vector<const char*> args;
        CCommandLineInfo::ShellCommand command;
        const char16_t* file;
        BOOL splash;
    };
    const std::string absolute = (folder_ / "song.sng").string();
    // Switches may start with a slash or a dash. Automation starts nothing and shows no splash,
    // yet still records the file name; the print switches open their file like a plain argument.
    const std::vector<Case> cases = {
        {{}, CCommandLineInfo::FileNew, u"", TRUE},
        {{"song.sng"}, CCommandLineInfo::FileOpen, u"song.sng", TRUE},
        {{absolute.c_str()}, CCommandLineInfo::FileOpen, nullptr, TRUE},
        {{"/p", "song.sng"}, CCommandLineInfo::FileOpen, u"song.sng", TRUE},
        {{"/pt", "song.sng", "printer", "driver", "port"}, CCommandLineInfo::FileOpen, u"song.sng", TRUE},
        {{"-dde"}, CCommandLineInfo::FileNew, u"", TRUE},
        {{"/Embedding"}, CCommandLineInfo::FileNothing, u"", FALSE},
        {{"-automation", "song.sng"}, CCommandLineInfo::FileNothing, u"song.sng", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        CCommandLineInfo info;
        vexil_test::parseCommandLine(app, c.args, info);
        EXPECT_EQ(info.m_nShellCommand, c.command);
        // A null file in the table stands for the absolute path, which is known only at run time.
        EXPECT_EQ(info.m_strFileName, c.file ? std::u16string(c.file) : fromUtf8(absolute));
        EXPECT_EQ(info.m_bShowSplash, c.splash);
        // Only the /pt case has five arguments: the switch, the file, the printer, the driver and
        // the port.
        if (c.args.size() == 5) {
            EXPECT_EQ(info.m_strPrinterName, u"printer");
            EXPECT_EQ(info.m_strPortName, u"port");
        }
    }

    // The shell command runs.
    writeFile(folder_ / "song.sng", "on disk");
    CCommandLineInfo open;
    open.m_nShellCommand = CCommandLineInfo::FileOpen;
    open.m_strFileName = path("song.sng");
    EXPECT_TRUE(app.ProcessShellCommand(open));
    ASSERT_EQ(songs.GetDocuments().size(), 1u);
    EXPECT_EQ(static_cast<RoadDoc*>(songs.GetDocuments()[0])->text, "on disk");
    open.m_strFileName = path("missing.sng");
    vexil_test::whenModal({answerBox(QMessageBox::Ok)});
    EXPECT_FALSE(app.ProcessShellCommand(open));
    CCommandLineInfo nothing;
    nothing.m_nShellCommand = CCommandLineInfo::FileNothing;
    // Doing nothing counts as success and opens no document.
    EXPECT_TRUE(app.ProcessShellCommand(nothing));
    // A command line that was not parsed defaults to a new document, which brings the count of
    // songs to two: the file opened above and this one.
    CCommandLineInfo fresh;
    EXPECT_TRUE(app.ProcessShellCommand(fresh));
    EXPECT_EQ(songs.GetDocuments().size(), 2u);
    EXPECT_EQ(RoadDoc::alive, 2);
}

}  // namespace
