#include "ui/shell/quorvane_doc_template.h"

#include <algorithm>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "platform/com/unknown.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/cdc.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/win_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

const CRuntimeClass kChildFrameClass("CChildFrame", []() -> CWnd* { return new CChildFrame; });
const CRuntimeClass kEmptyPaneViewClass("CEmptyPaneView", []() -> CWnd* { return new CEmptyPaneView; });

constexpr const WCHAR* kSingleDocModeValue = u"SingleDocMode";

struct SingleDocState {
    BOOL mode = 0;
    BOOL suspended = 0;
    BOOL saved = 0;
};

SingleDocState& SingleDoc() {
    static SingleDocState state;
    return state;
}

CDocument* MakeProjectDocument() { return new CQuorvaneMFCDoc; }

bool IsOpen(const CDocTemplate& tmpl, CDocument* doc) {
    const auto& docs = tmpl.GetDocuments();
    return std::find(docs.begin(), docs.end(), doc) != docs.end();
}

}  // namespace

BOOL GetSingleDocMode() { return SingleDoc().mode; }

void SetSingleDocMode(BOOL on) {
    SingleDoc().mode = on ? 1 : 0;
    CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(kSingleDocModeValue, SingleDoc().mode);
}

BOOL IsSingleDocModeSuspended() { return SingleDoc().suspended; }

void SuspendSingleDocMode(BOOL suspend) {
    SingleDocState& state = SingleDoc();
    if (suspend) {
        if (state.suspended)
            return;
        state.saved = state.mode;
        state.suspended = 1;
        state.mode = 0;
    } else if (state.suspended) {
        state.suspended = 0;
        state.mode = state.saved;
    }
}

CQuorvaneDocTemplate::CQuorvaneDocTemplate()
    : CBaseDocTemplate(kResourceId, &kChildFrameClass, &kEmptyPaneViewClass) {
    CAppRegKey key(u"", 0, kRegRootCurrentUser, FALSE);
    SingleDoc().mode = key.GetDWord(kSingleDocModeValue, SingleDoc().mode) ? 1 : 0;
    SetDocStrings(LoadResString(kResourceId));
    // The menu and keys the main window shows while a project window is active.
    m_hMenuShared = LoadMenuW(nullptr, MAKEINTRESOURCEW(kResourceId));
    m_hAccelTable = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kResourceId));
    SetDocumentFactory(&MakeProjectDocument);
    UseRegisteredViewClasses();
}

void CQuorvaneDocTemplate::UseRegisteredViewClasses() {
    // The frame makes its own strip pane when the strip pane's class is not registered yet.
    const CRuntimeClass* frame = CRuntimeClass::FromName("CTrackViewFrame");
    const CRuntimeClass* view = CRuntimeClass::FromName("CTrackView");
    if (frame)
        SwapFrameAndViewClass(frame, view ? view : m_pViewClass, nullptr, nullptr);
}

CQuorvaneMFCDoc* CQuorvaneDocTemplate::GetNextProjectDoc(std::size_t& pos) const {
    const auto& docs = GetDocuments();
    if (pos >= docs.size())
        return nullptr;
    return dynamic_cast<CQuorvaneMFCDoc*>(docs[pos++]);
}

CDocument* CQuorvaneDocTemplate::OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible) {
    const BOOL single = GetSingleDocMode();
    if (single) {
        if (shell::IsTransportRunning())
            return nullptr;
        // Each project is asked in turn and closed before the next is asked, so that a refusal
        // leaves the ones after it open.
        const std::vector<CDocument*> open = GetDocuments();
        for (CDocument* doc : open) {
            if (!IsOpen(*this, doc))
                continue;
            if (!doc->SaveModified())
                return nullptr;
            doc->OnCloseDocument();
        }
    }
    UseRegisteredViewClasses();
    CDocument* made = CBaseDocTemplate::OpenDocumentFile(lpszPathName, bMakeVisible);
    auto* doc = dynamic_cast<CQuorvaneDoc*>(made);
    if (!doc)
        return made;
    if (auto* project = dynamic_cast<CQuorvaneMFCDoc*>(doc))
        project->ApplyPendingPath();
    doc->RaiseChildFrames(dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()));
    if (!single && !GetDocuments().empty()) {
        CDocument* first = GetDocuments().front();
        if (first != made && !first->IsModified() && first->GetPathName().IsEmpty())
            first->OnCloseDocument();
    }
    // Old console groups become gangs (a failure is not the user's business: the bag stays for the
    // next open).
    if (CSeq* seq = doc->GetSeq()) {
        platform::com::ComPtr<IAutomationDoc> automation;
        if (SUCCEEDED(seq->GetAutomationDoc(automation.GetAddressOf())) && automation) {
            doc->ConvertConsoleViewGroups(automation.Get(), nullptr);
            // The default gangs of a new project, the ids of a loaded one's further gangs and
            // the low-frequency buses' gangs.
            if (auto* project = dynamic_cast<CQuorvaneMFCDoc*>(doc))
                project->EnsureParamGangs(automation.Get());
        }
    }
    // Waking soft synths that need it and the edit commands' post-open step come with the synth
    // host and the edit commands' share of the document.
    return made;
}

void CQuorvaneDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    CBaseDocTemplate::InitialUpdateFrame(pFrame, pDoc, bMakeVisible);
    if (pFrame && !bMakeVisible && pFrame->GetSafeHwnd())
        pFrame->SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
}

CQuorvaneDocTemplate* GetProjectDocTemplate() {
    static CQuorvaneDocTemplate* tmpl = new CQuorvaneDocTemplate;
    return tmpl;
}

void CEmptyPaneView::OnDraw(CDC* pDC) {
    RECT client{0, 0, 0, 0};
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(255, 255, 255));
    if (CDocument* doc = GetDocument()) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(RGB(0, 0, 0));
        RECT text = client;
        pDC->DrawText(doc->GetTitle(), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}
