// CBaseDocument: the mix-in the project document adds to the framework's document so that the
// view framework reaches its sequence, current track, framework document and template without
// knowing the project document class; it also collects the MDI child frames re-created for it
// so that they can be stacked in order afterwards. CBaseDocTemplate: the multiple-document
// template whose frame and view classes are swapped per view type. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/warray.h"
#include "interfaces/time_property_host_provider.h"
#include "platform/ui/mdi.h"

class CBaseDocTemplate;
class CSeq;

class CBaseDocument : public ITimePropertyHostProvider {
public:
    CBaseDocument() = default;
    CBaseDocument(const CBaseDocument&) = delete;
    CBaseDocument& operator=(const CBaseDocument&) = delete;

    // The time-property host of the document's sequence, or null without one.
    ITimePropertyHost* GetTimePropertyHost() override;
    virtual ~CBaseDocument();
    virtual std::int32_t GetCurrentTrack() = 0;
    virtual void SetCurrentTrack(std::int32_t trackId, BOOL notify) = 0;
    virtual std::int32_t GetTrackIdAt(std::int32_t index, BOOL flag) = 0;
    // The index of a track, or -1 when it is not a track of the sequence.
    virtual std::int32_t GetTrackIndex(std::int32_t trackId) = 0;
    virtual CDocument* GetDocument() = 0;
    virtual CSeq* GetSeq() = 0;
    // The number of the document's tracks.
    virtual std::int32_t GetTrackCount() = 0;
    virtual CBaseDocTemplate* GetDocTemplate() = 0;

    void AddChildFrame(CMDIChildWnd* frame);
    // Brings every listed frame to the top in list order, activates the last one when it is not
    // the active child, and empties the list.
    void RaiseChildFrames(CMDIFrameWnd* mainFrame);
    int GetChildFrameCount() const { return m_frames.GetCount(); }

    BOOL IsTrackingViews() const { return m_viewTracking != 0; }
    void SetTrackingViews(BOOL on) { m_viewTracking = on ? 1 : 0; }

private:
    CWArray<CMDIChildWnd*> m_frames{16};
    // The window of each listed frame, so that a frame closed meanwhile is passed over.
    std::vector<HWND> m_frameWindows;
    std::uint32_t m_viewTracking = 1;
};

class CBaseDocTemplate : public CMultiDocTemplate {
public:
    CBaseDocTemplate(UINT resourceId, const CRuntimeClass* frameClass, const CRuntimeClass* viewClass);
    // Stores the new pair and hands back the previous one through the non-null out pointers;
    // returns the view class.
    const CRuntimeClass* SwapFrameAndViewClass(const CRuntimeClass* frameClass, const CRuntimeClass* viewClass,
                                               const CRuntimeClass** oldFrameClass,
                                               const CRuntimeClass** oldViewClass);
};
