// The modal property frame: one tab per property page of a set of objects, with OK, Cancel and
// Apply. The frame makes each page from its class identifier, gives it a site of the frame's own
// and the objects, and shows the pages inside its tab control. A page that reports a change
// through its site (PROPPAGESTATUS_DIRTY) enables Apply; Apply and OK apply every page that says
// it is dirty (OK then closes, unless a page refuses its values); Cancel closes without applying.
// On the way out every page lets go of the objects and its site. UI thread only.
#pragma once

#include "platform/com/unknown.h"
#include "platform/ui/win_types.h"

// (x, y) are the frame's top left corner in the owner's client coordinates (on the screen
// without an owner). S_OK once the frame closed, whichever button closed it; with no pages
// nothing is shown and the answer is S_OK; a page that cannot be made, take the objects or
// describe itself fails the call with its status before anything is shown.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages);

// The frame's parts, for those who look at an open frame.
inline constexpr int kPropertyFrameTabs = 0x3020, kPropertyFrameApply = 0x3021;
