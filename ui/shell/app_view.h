// The program's side of view types: CAppViewFactory (every view type's static factory, with the
// host its views open in kept per type under "Views") and CAppView (every view class), opening a
// view of a project document through the registry of view factories (reusing an open one, or a
// new one in the host chosen for its type), window-layout files and their options. UI thread
// only.
#pragma once

#include <cstdint>

#include "foundation/containers/ptr_set.h"
#include "platform/system/cstring.h"
#include "platform/ui/doc_view.h"
#include "ui/framework/views/base_app_view.h"

class CDocument;

// The main window's MDI host.
inline constexpr GUID kMdiMainHostGuid = platform::com::guidOf("{8B19E982-0C82-11D4-9CCD-0050DAC9CAC1}");

// Commands that open view types.
inline constexpr UINT ID_VIEW_EVENT_LIST = 32801;
inline constexpr UINT ID_VIEW_PIANO_ROLL = 32803;
inline constexpr UINT ID_VIEW_CONSOLE = 32809;
inline constexpr UINT ID_VIEW_MARKERS = 32826;
inline constexpr UINT ID_VIEW_FILE_INFO = 32842;
inline constexpr UINT ID_VIEW_STAFF = 32875;
inline constexpr UINT ID_VIEW_LYRICS = 32876;
inline constexpr UINT ID_VIEW_PANEL = 32877;
inline constexpr UINT ID_VIEW_TEMPO = 32882;
inline constexpr UINT ID_VIEW_METER_KEY = 32883;
inline constexpr UINT ID_VIEW_SYSX = 32885;
inline constexpr UINT ID_VIEW_BIG_TIME = 32886;
inline constexpr UINT ID_VIEW_VIDEO = 32904;
inline constexpr UINT ID_VIEW_SURROUND_PANNER = 33012;
inline constexpr UINT ID_VIEW_SYNTH_RACK = 33216;
inline constexpr UINT ID_VIEW_NAVIGATOR = 33278;
inline constexpr UINT ID_VIEW_TRACK = 33428;
inline constexpr UINT ID_VIEW_MEDIA_BROWSER = 33432;
inline constexpr UINT ID_VIEW_LOOP_CONSTRUCTION = 33434;
inline constexpr int kEffectPropsViewKey = 0x7FFFFFFF;
// The window-layouts command.
inline constexpr UINT ID_WINDOW_LAYOUTS = 32777;

class CAppViewFactory : public CBaseAppViewFactory {
public:
    // The view type's resource (its menu, and its frames' icon) and the help identifier its
    // frames take.
    UINT GetResourceId() { return GetMenuId(); }
    UINT GetHelpId() { return GetAcceleratorId(); }
    // Replaces the host with the one "Views" names for the type when that text is a GUID.
    BOOL LoadSettings() override;
    // Writes the host into "Views" (making the key).
    BOOL SaveSettings() override;
};

class CAppView : public CBaseAppView {
public:
    explicit CAppView(void* owner = nullptr) : CBaseAppView(owner) {}

    // Shows the view's current content after it was reused.
    virtual void ShowCurrentContent() {}
    virtual std::int32_t QueryFirst(std::int32_t) { return 0; }
    // All the view's tracks (else those of the document's app view) into ids; TRUE.
    virtual BOOL CollectTrackIds(CDocument* doc, CSet<std::int32_t>* ids);
    virtual std::int32_t QuerySecond(std::int32_t) { return 0; }
};

// The view of a project document for a command: the open one (reuse) or a new one; null for a
// document that is not a project document, an unregistered command or a failed creation.
CAppView* OpenAppView(CDocument* doc, UINT command, BOOL reuse);
// The first app view among the document's views and their parents up to the MDI child frame.
CAppView* FindDocAppView(CDocument* doc);
// Whether the document's app view collects more than zero tracks with the two values.
BOOL AskDocAppView(CDocument* doc, CSet<std::int32_t>* tracks, BOOL all);
// Loads a window-layout file for the document; the loader's result. The document's views are
// closed first when "OnLoadCloseOld" is on and keep is FALSE.
BOOL LoadLayoutFile(CDocument* doc, const CString& path, BOOL keep);
// Trims the name in place; TRUE when something is left and it holds no \ / : * ? < > | or ".
BOOL IsValidFileName(CString& name);
CAppView* OpenVideoView(CDocument* doc);

// The name of the panel being opened (read by the panel host while it opens one).
void SetOpeningPanelName(const CString& name);
const CString& GetOpeningPanelName();

// "Window Layouts": "LoadFromWrkFiles" and "OnLoadCloseOld" (both on by default).
BOOL LoadWindowLayoutOptions();
BOOL GetOnLoadCloseOld();
void SetOnLoadCloseOld(BOOL on);
// Sets the option ("OnLoadCloseOld" or "LoadFromWrkFiles") and writes it under "Window Layouts".
void StoreWindowLayoutOption(const WCHAR* name, BOOL on);
