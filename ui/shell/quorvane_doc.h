// The project document: the framework document that owns one project (CSeq) for as long as a
// project window is open. Views, commands and the transport reach the project through it: it
// creates and replaces the project (connected to its engine host, so that it can play), keeps the
// process-wide registry that finds a project's document, holds the selection and the undo
// history, fans hints out to its views and keeps the modified flag, which any thread may set
// (off the user-interface thread the change is posted to it). Opening and saving are in
// project_open_save.cpp; the template in quorvane_doc_template.h.
// User-interface thread only, except SetModifiedFlag.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "foundation/threads/thread_msg.h"
#include "interfaces/envelope_manager.h"
#include "interfaces/project_document.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "interfaces/selection_holder.h"
#include "interfaces/seq_documents.h"
#include "interfaces/soft_synth_advise.h"
#include "model/undo/undo_history.h"
#include "platform/ui/doc_view.h"
#include "ui/framework/views/base_document.h"

class CSeq;
class CStream;
class IAudioBus;
class ISoundFontProject;
class CTrack;
struct IAutomationDoc;
struct IUnknown;
struct IPersistStreamInit;
class CXTime;

// A load or save that the file layer refused: the result code (21, success, is never thrown)
// and a ready message, else the text the result code selects.
class CSeqFileException : public CFileException {
public:
    CSeqFileException(std::int32_t result, const CString& message)
        : CFileException(none, nullptr), m_result(result), m_message(message) {}
    BOOL GetErrorMessage(CString& text) const override;
    // The string id of the text for a result code.
    static std::uint32_t MessageIdOfResult(std::int32_t result);

    std::int32_t m_result;
    CString m_message;
    // The operating-system error of the framework's file exceptions: none here.
    std::int32_t m_lOsError = -1;
};

class CQuorvaneDoc : public CDocument, public CBaseDocument, public IProjectDocument {
public:
    // Hints this document sends or treats itself.
    static constexpr std::int32_t kHintSynthRack = 9;
    static constexpr std::int32_t kHintSelection = 13;
    static constexpr std::int32_t kHintNowTime = 14;
    static constexpr std::int32_t kHintTimebase = 16;
    static constexpr std::int32_t kHintTracksDeleted = 20;
    static constexpr std::int32_t kHintCurrentTrack = 23;
    static constexpr std::int32_t kHintSynthOutputs = 25;
    static constexpr std::int32_t kHintLoaded = 35;
    static constexpr std::int32_t kHintReturnTime = 36;
    // Whether a hint marks the project modified.
    static bool HintSetsModified(std::int32_t hint);
    // The registry: the document of a project, null when none. (The data model's free
    // GetDocFromSeq answers the same through the registered ISeqDocuments.)
    static CQuorvaneDoc* GetDocFromSeq(CSeq* seq);

    CQuorvaneDoc();
    ~CQuorvaneDoc() override;

    // --- the framework document and CBaseDocument ---
    CSeq* GetSeq() override { return m_pSeq; }
    CDocument* GetDocument() override { return this; }
    CBaseDocTemplate* GetDocTemplate() override;
    std::int32_t GetCurrentTrack() override { return m_currentTrack; }
    // Ignored for the bus track, for an id the project does not have and for the current id.
    void SetCurrentTrack(std::int32_t trackId, BOOL notify) override;
    std::int32_t GetTrackIdAt(std::int32_t index, BOOL flag) override;
    std::int32_t GetTrackIndex(std::int32_t trackId) override;
    std::int32_t GetTrackCount() override { return GetTrackCount(FALSE); }
    // Unless this is the main frame's active document, activates the MDI child frame of the
    // first of its views that has one.
    void ActivateFirstFrame();

    // --- tracks ---
    std::int32_t GetTrackCount(BOOL withBusTrack);
    CTrack* GetTrackById(std::int32_t id);
    CTrack* GetTrack(std::int32_t position);
    BOOL HasTrack(std::int32_t id);
    CTrack* GetMainsTrack() { return GetTrackById(2047); }
    // Whether the track takes part in the next recording.
    BOOL WillTrackRecord(CTrack* track);
    void RefreshCurrentTrackStrip(std::int32_t id);
    void SetNowTime(const CXTime& time);
    // 48.16 fixed-point ticks; the views hear the rounded tick (hint 36).
    void SetAuxTime(std::int64_t ticks);
    // The metronome operation: under a transport pause the project's click object takes the
    // project's metronome settings again (sounds, levels, duration, files).
    void ApplyMetronome();

    // --- loading state ---
    virtual BOOL IsLoaded() { return m_loaded; }
    virtual void SetLoaded(BOOL loaded);
    void SetModifiedWhileLoading(BOOL on) { m_modifiedWhileLoading = on ? 1 : 0; }
    std::uint32_t GetEditsSinceSave() const { return m_editsSinceSave; }
    // Counts the recording passes that left material; the count names the clips.
    std::int32_t RaiseRecordPassCount() { return ++m_recordPasses; }
    // Whether the project's system-exclusive banks marked for automatic sending go out when it
    // takes the MIDI hardware: 0 not decided yet, 1 kept back, 2 sent without asking.
    std::int32_t GetSysxAutoSendState() const { return m_sysxAutoSend; }
    void SetSysxAutoSendState(std::int32_t state) { m_sysxAutoSend = state; }

    // --- selection, hints, undo ---
    // The selection holder's announcement (hint 13 from `sender`); nothing without a holder.
    virtual void OnSelectionChanged(void* sender) = 0;
    void NotifySelectionChanged(void* sender) override { OnSelectionChanged(sender); }
    virtual HACCEL GetAcceleratorTable() = 0;

    // --- names ---
    // The file name with a path, else the default title (string 16707).
    CString GetDefaultTitle();
    // The project's own name, else the framework title, else the default title.
    CString GetProjectName();
    const CString& GetFileName() const { return m_fileName; }

    // --- opening and saving (project_open_save.cpp) ---
    void Serialize(CArchive& ar) override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(LPCWSTR lpszPathName) override;
    BOOL OnSaveDocument(LPCWSTR lpszPathName) override;
    void SetPathName(LPCWSTR path, BOOL addToMRU = TRUE) override;
    void ReportSaveLoadException(LPCWSTR lpszPathName, CException* e, BOOL bSaving, UINT nIDPDefault) override;
    BOOL DoSave(LPCWSTR lpszPathName, BOOL bReplace = TRUE) override;
    BOOL DoFileSave() override;
    // A new project from a template file; a template that cannot be opened gives a new empty
    // project instead.
    BOOL OpenPathOrNew(LPCWSTR path);
    BOOL SaveAs(LPCWSTR path, BOOL replace) { return DoSave(path, replace); }
    BOOL SaveTo(LPCWSTR path) { return DoSave(path, TRUE); }
    // The new-project road's view set-up (automation, containers, loaded flag).
    BOOL InitNewProjectViews();

    // --- statistics and legacy data (project_stats.cpp, console_groups.cpp) ---
    // The project's FILESTATS fields (each out may be null); FALSE without statistics.
    virtual BOOL GetFileStats(std::uint32_t* created, std::uint32_t* editingSeconds, std::uint32_t* revisions);
    // Turns an older project's saved console groups (the bag `bagName`, null for "Console View
    // Groups") into the gangs of its automation document and removes the bag: S_OK, 1 without
    // the bag, else the failure (the bag then stays for the next open).
    virtual HRESULT ConvertConsoleViewGroups(IAutomationDoc* automationDoc, LPCWSTR bagName);

    // The unpack fields of an open (bundles and interchange files).
    BOOL m_openAsTemplate = 0;
    BOOL m_createdProjectFolder = 0;
    BOOL m_createdAudioFolder = 0;
    BOOL m_unpackedFromBundle = 0;
    BOOL m_copyAudioAfterLoad = 0;
    // The path an unpacked project goes on under, and whether it came from a bundle or an
    // interchange file; ApplyPendingPath takes them up.
    CString m_unpackProjectPath;
    BOOL m_pendingBundlePath = 0;
    BOOL m_pendingInterchangePath = 0;
    // The audio folder chosen when the project was unpacked or made in a folder of its own; the
    // folder the created-audio-folder flag speaks of.
    CString m_unpackAudioFolder;
    // The format and tempo chosen for an interchange file before it is read; the read gives them
    // to the fresh project first.
    BOOL m_pendingInterchangeFormat = 0;
    std::int32_t m_interchangeRate = 0;
    std::int32_t m_interchangeDepth = 0;
    std::int32_t m_interchangeTempo = 0;

protected:
    // Replaces the project by a fresh default one (see DeleteContents of the derived document);
    // the old one is destroyed and the registry follows.
    void ReplaceProject();
    // Creates, registers and connects the first project.
    void CreateFirstProject();
    // Destroys the project and leaves the registry.
    void DestroyProject();
    // What the new and the load roads make of the bus track.
    void EnsureBusTrack();

    CSeq* m_pSeq = nullptr;
    CString m_defaultTitle;
    CString m_fileName;
    std::uint32_t m_editsSinceSave = 0;
    std::int32_t m_recordPasses = 0;
    BOOL m_loaded = 0;
    BOOL m_modifiedWhileLoading = 0;
    std::int32_t m_currentTrack = -1;
    std::int32_t m_sysxAutoSend = 0;
};

namespace shell {
class CDocSoundFontProject;
}

class CQuorvaneMFCDoc : public CQuorvaneDoc, public CThreadMsg {
public:
    CQuorvaneMFCDoc();
    ~CQuorvaneMFCDoc() override;

    // The project as the SoundFont support sees it (made on first use, kept with the document).
    ISoundFontProject* GetSoundFontProject();

    // The serial that names this document's thread message: unique in the process, so that a
    // message left for a closed document reaches no later one.
    std::uint32_t GetSerial() const { return m_serial; }

    // IProjectDocument
    CUndoHistory* GetUndoHistory() override { return &m_undoHistory; }
    CSelection* GetSelection() override;
    // The tracks shown by the view that owns the keyboard focus, when it is one of this
    // document's views other than its first; false (ids untouched) otherwise.
    bool GetFocusedViewSelectedTrackIds(std::vector<std::int32_t>* ids) override;
    // The envelope manager the clips pane gives the document (not owned);
    // null until then.
    IEnvelopeManager* GetEnvelopeManager() override { return m_envelopeManager; }
    // Puts another manager in place of the document's own (null: none); the document still frees
    // only its own.
    void SetEnvelopeManager(IEnvelopeManager* manager) { m_envelopeManager = manager; }
    // Whether a new track envelope's first segment spans the project (else a jump at its start);
    // on for a new document, switched by the track view.
    BOOL GetEnvelopeSegmentSpan() const { return m_envelopeSegmentSpan; }
    void SetEnvelopeSegmentSpan(BOOL on) { m_envelopeSegmentSpan = on ? TRUE : FALSE; }
    // The holder of the selection (null while the document has no project).
    ISelectionHolder* GetSelectionHolder() const { return m_holder; }
    // The one entry through which a change of the project reaches the user interface.
    void Notify(void* sender, std::int32_t hint, std::intptr_t argument) override;
    void MarkModified() override { SetModifiedFlag(TRUE); }
    void DropSelectionContents() override;
    void SetSelectionTimeServer(ITimeServer* server) override;
    void OnSelectionChanged(void* sender) override;
    HACCEL GetAcceleratorTable() override { return m_accelerators; }
    // Runs an edit command on the selection; a command that ran and is done goes onto the undo
    // history, which owns it from then on. Any other command is deleted: none is ever leaked.
    void ExecuteCommand(CUndoAction* command);

    // --- framework overrides ---
    BOOL IsModified() override { return CDocument::IsModified(); }
    // Any thread: off the user-interface thread the change is posted to it.
    void SetModifiedFlag(BOOL bModified = TRUE) override;
    void DeleteContents() override;
    void OnCloseDocument() override;
    BOOL CanCloseFrame(CFrameWnd* pFrame) override;
    // Asks about unsaved drum maps first (No keeps the project open), then the framework's save
    // question.
    BOOL SaveModified() override;
    HACCEL GetDefaultAccelerator() override { return m_accelerators; }
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    // The first drum map of the project's output routers with unsaved changes asks one Yes/No
    // question (string 17547); FALSE for No. TRUE when every map is saved.
    virtual BOOL ConfirmUnsavedDrumMaps();
    // Asks the ReWire devices of the project's soft-synth rack, in rack order, whether the
    // project may close; the first that refuses is named in an OK box (string 18413) and the
    // answer is FALSE. TRUE when none refuses.
    virtual BOOL ConfirmReWireDevicesClose();

    // Brings the project's audio click player in line with its metronome settings, under a
    // transport pause (metronome_settings.cpp). An audio click that sounds switches an internal
    // clock to the audio clock and marks the project modified.
    virtual void ApplyMetronomeSettings();

    // --- automation gangs (param_gangs.cpp) ---
    static constexpr std::int32_t kDefaultGangCount = 24;
    virtual std::int32_t GetDefaultGangCount();
    // Records the ids of the gangs past the default ones; a document without gangs gets the
    // default gangs "A" to "X"; each low-frequency bus of the topology past the first gets a
    // gang "LF n" of its own. The enumeration's result (or that of the last id read), else the
    // first failure.
    virtual HRESULT EnsureParamGangs(IUnknown* automation);
    // The track's first stream, in stream order, whose envelope is bound to the parameter (any
    // index for -1) of a matching container: a null or GUID_NULL kind, a null number and a null
    // container match any. Null when none does; a failing query counts as no match
    // (doc_envelopes.cpp).
    virtual CStream* FindEnvelopeStream(CTrack* track, const GUID& parameter, std::int32_t index,
                                        const GUID* container, const GUID* kind, const INT* number);
    // Detaches every connection group from every gang of the automation object and lets go of
    // the gangs the document made. E_POINTER for null; the result of the last group
    // enumeration, or of the gangs query when there is no gang.
    virtual HRESULT ReleaseParamGangs(IUnknown* automation);
    // Whether a gang is one beyond the default ones.
    virtual BOOL IsExtraGang(const GUID& id);
    // The ordered set of the gangs beyond the default ones (one for each output pair past the
    // first; the console's output columns link through them).
    const std::set<GUID>& GetGangIds() const { return m_extraGangIds; }

    // After an open: a project unpacked from a bundle (or an interchange file) into a new project
    // goes on under the unpack path (not added to the recent files) and is saved as a project
    // of its own. Only while per-project audio folders are allowed.
    void ApplyPendingPath();

    // The document's ear on its project's soft-synth rack: inserting, removing and moving synths
    // refresh the views (hints 9 and 25), a synth about to move refreshes the track views (hint
    // 9); the other notices are taken and ignored. Every notice answers S_OK.
    ISoftSynthAdvise* GetSynthAdvice() { return &m_synthAdvice; }

    // The modified-flag change proper, on the user-interface thread.
    virtual void ApplyModifiedFlag(BOOL modified);
    // User-interface thread: applies the value a worker could not post (its queue refused every
    // try); TRUE when there was one. Run on each idle pass and before the save prompt.
    BOOL ApplyPendingModifiedFlag();
    void OnThreadMessage(WPARAM wParam, LPARAM lParam) override;

    // The thread-message name of a serial.
    static CString ThreadMessageName(std::uint32_t serial);

    // The document's bus operations, which the edit commands' rows install: insert a bus of a list
    // kind at a position (-1: the end) with a creation value, handing the new bus back through
    // `bus` (may be null); delete the bus at an index of the aux and output buses. Each answers
    // the operation's own result; E_NOTIMPL while none is installed.
    using BusInserter = std::function<HRESULT(IAudioBus** bus, std::int32_t kind, std::int32_t position,
                                              std::uint32_t creation)>;
    using BusDeleter = std::function<HRESULT(std::uint32_t index)>;
    void SetBusOperations(BusInserter insert, BusDeleter remove) {
        m_busInserter = std::move(insert);
        m_busDeleter = std::move(remove);
    }
    HRESULT InsertBus(IAudioBus** bus, std::int32_t kind, std::int32_t position, std::uint32_t creation) {
        return m_busInserter ? m_busInserter(bus, kind, position, creation) : E_NOTIMPL;
    }
    HRESULT DeleteBus(std::uint32_t index) { return m_busDeleter ? m_busDeleter(index) : E_NOTIMPL; }

    // The document's own switch (command 33519): on when the document is made; the command flips it.
    BOOL GetDocumentSwitch() const { return m_documentSwitch; }
    void SetDocumentSwitch(BOOL on) { m_documentSwitch = on ? TRUE : FALSE; }

    // Rows of the document's command table that higher libraries add (the edit commands'
    // library, through the installer the application registers): a command handler, an update
    // handler, and the same for a range of ids. A later row for an id takes precedence.
    void AddCommandRow(UINT id, std::function<void()> handler) { onCommand(id, std::move(handler)); }
    void AddUpdateRow(UINT id, std::function<void(CCmdUI*)> handler) { onUpdateCommandUI(id, std::move(handler)); }
    void AddCommandRangeRow(UINT first, UINT last, std::function<void(UINT)> handler) {
        onCommandRange(first, last, std::move(handler));
    }
    void AddUpdateRangeRow(UINT first, UINT last, std::function<void(CCmdUI*)> handler) {
        onUpdateCommandUIRange(first, last, std::move(handler));
    }

private:
    std::unique_ptr<shell::CDocSoundFontProject> m_soundFontProject;
    // Frees the holder (through the factory that made it) and asks the registered factory for
    // a new one over the current project.
    void RebuildSelectionHolder();
    void FreeHolder();
    // The commands that open view types for the document, with their update rules.
    void InitViewCommands();
    // Command 32889 (the MIDI activity icon) and the Tools menu's tools, which run on this
    // document's project.
    void InitToolsCommands();
    // Command 33799, copying the project's audio.
    void InitProjectStatsCommands();

    std::uint32_t m_serial;
    ISelectionHolder* m_holder = nullptr;
    IEnvelopeManager* m_envelopeManager = nullptr;
    // The document's own manager and the factory that made it (both null without a factory).
    IEnvelopeManager* m_ownEnvelopeManager = nullptr;
    IEnvelopeManagerFactory* m_envelopeFactory = nullptr;
    BOOL m_envelopeSegmentSpan = TRUE;
    ISelectionHolderFactory* m_holderFactory = nullptr;  // the maker of m_holder
    CUndoHistory m_undoHistory;
    HACCEL m_accelerators = nullptr;
    class CSynthAdvice final : public ISoftSynthAdvise {
    public:
        explicit CSynthAdvice(CQuorvaneMFCDoc& doc) : m_doc(doc) {}
        HRESULT OnSynthInserted(std::int32_t) override { return RacksChanged(); }
        HRESULT OnSynthRemoved(std::int32_t, std::int32_t, std::int32_t) override { return RacksChanged(); }
        HRESULT OnSynthMoved() override { return RacksChanged(); }
        HRESULT OnSynthNoticeA() override { return S_OK; }
        HRESULT OnSynthNoticeB() override { return S_OK; }
        HRESULT CanChangeSynths() override { return S_OK; }
        HRESULT OnSynthMoving(std::int32_t, std::int32_t) override;
        HRESULT CanChangeSynthsAgain() override { return S_OK; }

    private:
        HRESULT RacksChanged();
        CQuorvaneMFCDoc& m_doc;
    };
    // Registers the advice with the project's rack, or takes it back before the project goes.
    void AdviseSynthRack(BOOL add);
    CSynthAdvice m_synthAdvice{*this};
    // The ids of the gangs beyond the default ones.
    std::set<GUID> m_extraGangIds;
    // The gangs this document made: a made gang lives only while someone holds it (its
    // collection keeps only the gangs it loaded), so the project holds its own for its life.
    std::vector<platform::com::ComPtr<IUnknown>> m_madeGangs;
    // The last value a worker failed to post, -1 for none.
    std::atomic<int> m_pendingModified{-1};
    BusInserter m_busInserter;
    BusDeleter m_busDeleter;
    BOOL m_documentSwitch = TRUE;
};

// Adds the command rows of higher libraries to every new document, after the document's own;
// null adds none.
using DocCommandRowsInstaller = void (*)(CQuorvaneMFCDoc& doc);
void SetDocCommandRowsInstaller(DocCommandRowsInstaller installer);
DocCommandRowsInstaller GetDocCommandRowsInstaller();

// Makes the selection holders of new documents; null leaves documents without a selection.
void SetSelectionHolderFactory(ISelectionHolderFactory* factory);
ISelectionHolderFactory* GetSelectionHolderFactory();
// The maker of every new document's envelope manager; documents made before it is set have none.
void SetEnvelopeManagerFactory(IEnvelopeManagerFactory* factory);
IEnvelopeManagerFactory* GetEnvelopeManagerFactory();

// The pending modified flags of every project document (the idle pass of the user-interface
// thread).
void ApplyPendingModifiedFlags();
// Notify (null, hint, argument) on every document of the project template, in template order.
void NotifyAllDocs(std::int32_t hint, std::intptr_t argument);
// Whether the document is still one of the project template's open documents (windows that
// outlive a project, such as the drum map manager, ask before they touch it).
BOOL IsOpenProjectDocument(const IProjectDocument* doc);
// The path of the project's document, else its title; empty when the project has none.
CString GetSeqDocumentName(CSeq* seq);
// The registry as the data model reaches it; the application registers it (SetSeqDocuments).
ISeqDocuments& GetProjectDocuments();
// The track whose strips echo MIDI input (the current track of the engine's project); -1 for none.
std::int32_t GetCurrentEchoTrackId();

// Appends the default extension to a path without a known one (or exchanges a known one when
// asked).
void EnsureKnownExtension(CString& path, const CString& defaultExtension, BOOL replaceKnown);
// Fills the author (from "User Name"), the creator version and, with an author and no
// copyright, the copyright line of the current year.
void StampProjectInfo(CSeq* seq);
// Shows each warning the last load of the project recorded, in the order of their codes; the
// missing plug-ins (11) in their dialog, 12, 13 and unknown codes nothing.
void ShowLoadWarnings(CSeq* seq);
// Sets the project's creator version to this program's file version.
void StampCreatorVersion(CSeq* seq);
// Hands the user's default surround configuration (the settings' "SurroundConfig" value
// "Default") to the project's topology; a missing or unreadable value changes nothing.
void LoadDefaultSurroundConfig(CQuorvaneDoc* doc);
// Loads the default drum map (the drum-map folder's file named by strings 18046 and 18388) into
// the first output router of the project's port host, names it by the file's title and applies
// it; S_FALSE when there is no router or no such file.
HRESULT ApplyDefaultDrumMap(CQuorvaneDoc* doc, const CString& drumMapFolder);
// Stores the object's stream as that default; FALSE when it could not be saved or written.
BOOL SaveDefaultSurroundConfig(IPersistStreamInit* object);
