// CMixingPropPage: the mixing tab of the apply-plug-in dialog. It edits the dialog's mixing
// options record: the mix mode (radio buttons), for the one-track mode the destination (an audio
// track of the active project, or a new track after the last one) and the keep option. The page
// is a dialog page bound to the record and also a component property page, so the dialog hosts
// it like any plug-in page. User-interface thread only.
#pragma once

#include <cstdint>

#include "audio/plugins/ui/plugin_dlg.h"
#include "foundation/containers/dict.h"
#include "platform/ui/property_page.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CMixingPropPage final : public CGenPropertyPage, public IPropertyPage {
public:
    static constexpr UINT kTemplate = 135;
    static constexpr int kModeFirst = 1453, kModeSecond = 1454, kModeOneTrack = 1455;
    static constexpr int kDestination = 1021, kDestinationLabel = 1456, kKeep = 1457;
    static constexpr std::uint32_t kNewTrackText = 0x6883;

    // Binds the record's values; the page holds its only reference (the host releases it).
    explicit CMixingPropPage(MixingTabProps* options);

    // IUnknown, shared by both faces.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IPropertyPage
    HRESULT SetPageSite(IPropertyPageSite*) override { return S_OK; }
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG, IUnknown**) override { return S_OK; }
    HRESULT Show(UINT command) override;
    HRESULT Move(const RECT* rect) override;
    // The page always counts as changed.
    HRESULT IsPageDirty() override { return S_OK; }
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The track index the destination box's entry stands for; -1 for an unknown entry.
    std::int32_t TrackOfEntry(int entry) const;

private:
    ~CMixingPropPage() override;
    // The destination controls follow the one-track mode; the keep box is cleared without it.
    void enableDestination();
    void fillDestinations();

    ULONG m_refs = 1;
    MixingTabProps* m_options;
    CDict<int, std::int32_t> m_entryTracks{16};
};

// Installs the page as the apply-plug-in dialog's mixing tab.
void RegisterMixingPage();
