// CTVFolderTrackStrip: the track pane's strip of a track folder. It shows the folder's display
// name and an open or closed folder icon in its header; a click on the icon (press and release
// over it) opens or closes the folder through the pane, which hides or shows the member rows.
// The folder's members, name and description belong to the project's folder collection: the
// strip keeps no copy and asks the collection each time. Its saved record (the folder record
// before the base strip record) keeps the open flag. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/views/track/tv_strip_base.h"

class CTVFolderTrackStrip : public CTVStripBase {
public:
    // The folder record's tag.
    static constexpr GUID kFolderStateId = platform::com::guidOf("22F4A1B0-55DB-4458-B17B-4B70E32EC1C1");
    // The folder icon in the header.
    static constexpr int kIconLeft = 30;
    static constexpr int kIconSize = 14;

    CTVFolderTrackStrip(CTVBaseView* view, std::int32_t folderId, CQuorvaneDoc* document);
    ~CTVFolderTrackStrip() override;

    // ---- CTVStripBase
    void GetContainerGuid(GUID* out) override;
    CString GetName() override;
    CString GetDescription() override;
    void LoadWidgetOrder() override {}
    CTVNameControl* GetNameControl() override { return m_name.get(); }
    void LayoutHeader() override;
    BOOL LoadState(CFile* file) override;
    BOOL SaveState(CFile* file) override;
    void SetTrackFlag(BOOL on) override { m_flagBits = on ? 1 : 0; }
    // Set when any member track has it.
    BOOL GetTrackFlag() override;

    BOOL IsOpen() const { return m_open; }
    void SetOpen(BOOL open) { m_open = open; }
    // Flips the open flag and has the pane show or hide the member rows.
    void ToggleOpen();
    const RECT& GetIconRect() const { return m_icon; }

    // The strip's menu: 34045 opens the folder's properties.
    static constexpr UINT kCmdFolderProperties = 34045;
    BOOL OnContextCommand(UINT id) override;
    // The folder properties through the track pane; FALSE when nothing changed.
    BOOL EditProperties();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::unique_ptr<CTVNameControl> m_name;
    BOOL m_open = TRUE;
    std::int32_t m_reserved = 0;
    int m_flagBits = 0;
    BOOL m_iconPressed = FALSE;
    RECT m_icon{kIconLeft, 2, kIconLeft + kIconSize, 2 + kIconSize};
};
