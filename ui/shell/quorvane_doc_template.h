// The one document template of projects: it makes project documents with their frame and view,
// keeps single-document mode (one project open at a time, when the user asked for it) and tidies
// up after every open (raises the new project's windows, closes the untouched start-up project).
// The frame and view are the track view's ("CTrackViewFrame" / "CTrackView") once those classes
// are registered (the frame alone makes its own strip pane); until then a plain child frame whose
// view shows the document's title.
// User-interface thread only.
#pragma once

#include "platform/ui/doc_view.h"
#include "platform/ui/mdi.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/view_frames.h"

class CQuorvaneMFCDoc;

class CQuorvaneDocTemplate : public CBaseDocTemplate {
public:
    // The menu, accelerators and document strings of projects.
    static constexpr UINT kResourceId = 158;

    // Reads "SingleDocMode" of the application key into the mode flag.
    CQuorvaneDocTemplate();

    // The next project document from pos (an index into the template's documents, advanced);
    // null past the end or for a document of another class.
    CQuorvaneMFCDoc* GetNextProjectDoc(std::size_t& pos) const;

    // In single-document mode first closes every open project (each asked to save); then the
    // framework's open, the new project's windows raised, the untouched start-up project closed.
    // Null when nothing opened.
    CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
    // The framework's, then the initial update once more for a frame made invisible.
    void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE) override;

    // Takes the track view's frame and view once they are registered.
    void UseRegisteredViewClasses();
};

// The template, made at the first call and kept for the life of the process.
CQuorvaneDocTemplate* GetProjectDocTemplate();

// Single-document mode: stored and written to the application key as "SingleDocMode".
BOOL GetSingleDocMode();
void SetSingleDocMode(BOOL on);
// TRUE: unless already suspended, keeps the mode aside and turns it off; FALSE: when suspended,
// puts the kept mode back. Not written to the registry.
void SuspendSingleDocMode(BOOL suspend);
// Whether a play list holds the mode suspended.
BOOL IsSingleDocModeSuspended();

// The least view of a project until the track view exists, in a CChildFrame: a pane that paints
// the document's title.
class CEmptyPaneView : public CView {
public:
    void OnDraw(CDC* pDC) override;
};
