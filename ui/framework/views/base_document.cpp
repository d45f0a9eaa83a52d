/*
 * Lets view code reach a document's time-property host, restacks the MDI child frames made for the
 * document, and lets a template's frame and view classes be exchanged. AddChildFrame gathers
 * frames one by one into two parallel lists, pointers and window handles, and RaiseChildFrames
 * later uses and empties both, so the two must grow and shrink together.
 */
#include "ui/framework/views/base_document.h"

#include "model/seq/seq.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

ITimePropertyHost* CBaseDocument::GetTimePropertyHost() {
    CSeq* seq = GetSeq();
    return seq ? static_cast<ITimePropertyHost*>(seq) : nullptr;
}

CBaseDocument::~CBaseDocument() = default;

void CBaseDocument::AddChildFrame(CMDIChildWnd* frame) {
    if (!frame) return;
    m_frames.Add(frame);
    m_frameWindows.push_back(frame->m_hWnd);
}

void CBaseDocument::RaiseChildFrames(CMDIFrameWnd* mainFrame) {
    const int n = m_frames.GetCount();
    if (n == 0) return;
    // The stored pointer may outlive its frame, so it is only compared, not dereferenced, until
    // the handle proves to be a window that still maps to this very object; a reused handle fails
    // the second test.
    auto alive = [this](int i) {
        const HWND h = m_frameWindows[static_cast<std::size_t>(i)];
        return IsWindow(h) && CWnd::FromHandlePermanent(h) == m_frames[i];
    };
    for (int i = 0; i < n; ++i) {
        if (alive(i)) {
            ::SetWindowPos(m_frames[i]->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    CMDIChildWnd* last = m_frames[n - 1];
    if (mainFrame && alive(n - 1) && mainFrame->MDIGetActive() != last) {
        ::SendMessageW(mainFrame->m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(last->m_hWnd), 0);
    }
    m_frames.RemoveAll();
    m_frameWindows.clear();
}

CBaseDocTemplate::CBaseDocTemplate(UINT resourceId, const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : CMultiDocTemplate(resourceId, frameClass, viewClass) {}

const CRuntimeClass* CBaseDocTemplate::SwapFrameAndViewClass(const CRuntimeClass* frameClass,
                                                             const CRuntimeClass* viewClass,
                                                             const CRuntimeClass** oldFrameClass,
                                                             const CRuntimeClass** oldViewClass) {
    if (oldFrameClass) *oldFrameClass = m_pFrameClass;
    if (oldViewClass) *oldViewClass = m_pViewClass;
    m_pFrameClass = frameClass;
    m_pViewClass = viewClass;
    return viewClass;
}
