// CToolBarFamily: the base of the main window's toolbars that show and edit the working
// project. Each is a flat bar loading its buttons from its toolbar resource, with value fields
// (CFakeEdit) and drop-down lists (CComboBoxCD) over separators it inserts at a computed width,
// a tooltip control naming each of them, and in-place editing of a field through a cell
// editor over the field. The bars show the toolbar project: the engine's current project while
// the transport plays, else the active view's project; without one their fields are disabled.
// UI thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>

#include "platform/system/cstring.h"
#include "ui/framework/controls/fake_edit.h"
#include "ui/framework/controls/flat_bar.h"
#include "ui/framework/controls/our_tooltip.h"

class CCellPropEditCtrl;
class CProperty;
class CSeq;
class CTransportCommands;
class ITimePropertyHostProvider;
class ITransportShell;

// What the toolbars reach the program through: the transport shell (flags, projects, their
// documents) and the transport commands (range changes).
struct ToolbarServices {
    ITransportShell* shell = nullptr;
    CTransportCommands* commands = nullptr;
};

class CToolBarFamily : public CFlatBar {
public:
    // Screen colours of the family's texts.
    static constexpr int kColorValueText = 95;
    // The cell editor's control id.
    static constexpr UINT kEditorId = 1;

    CToolBarFamily(const ToolbarServices& services, UINT resource);
    ~CToolBarFamily() override;

    // The bar's buttons from its resource, its tooltip control and its controls; FALSE (the
    // frame's creation fails) when a step fails. Called once the window exists.
    BOOL CreateBar();
    UINT GetResource() const { return m_nResource; }

    // The project the bar shows and edits, or null.
    CSeq* GetToolbarSeq();
    BOOL IsPlaying() const;
    BOOL IsRecording() const;
    ITransportShell* GetShell() const { return m_services.shell; }

    // The buttons' update, then the bar's own controls.
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    COurToolTipCtrl& GetToolTip() { return m_toolTip; }
    // The cell editor while a field is being edited, else null.
    CCellPropEditCtrl* GetActiveEditor() const { return m_pEditor; }

    // Field and list widths are counted in average characters of the shared display font; a
    // Japanese user interface makes each field two characters wider.
    static int CharsToPixels(int chars);
    static BOOL IsJapaneseUI();

    // A 48.16 tick value rounded to whole ticks, halves up.
    static std::int32_t RoundTicks(std::int64_t uticks);

protected:
    // The controls of the bar; the base has none.
    virtual BOOL CreateControls() { return TRUE; }
    // The idle refresh of the bar's controls.
    virtual void UpdateControls() {}

    // Inserts a separator of `width` pixels with the id before button `position` (clamped to the
    // end) and answers the rectangle it covers.
    BOOL InsertSeparator(int position, UINT id, int width, RECT* rect);
    // A field: a visible child with its own sunken edge, right-aligned text, the shared display
    // font (or `font`), drawn on the bitmap background and named by the tooltip text of string
    // `tip`.
    BOOL CreateField(CFakeEdit& field, UINT id, const RECT& rect, LPCWSTR text, UINT tip, HFONT font = nullptr);
    // A drop-down list as tall as its item plus `fontHeights` lines of the display font, text
    // colour 95 and the grey-text colour when disabled.
    BOOL CreateCombo(CComboBoxCD& combo, UINT id, const RECT& rect, int fontHeights, UINT tip, DWORD extraStyle = 0);

    // Edits the field in place: the field hides, a cell editor for the property runs over it
    // (the display font's height plus 4, centred on the field) with the toolbar project's time
    // host; the field shows again and the main window takes the keyboard. `exitKey` gets the
    // key that ended the edit. TRUE when committed with a changed text.
    BOOL EditToolbarField(CFakeEdit& field, CProperty& property, int* exitKey, int spinMode = 1);
    // The time host of the toolbar project's document, or null.
    ITimePropertyHostProvider* GetTimeHost();

    // The text a time field shows: re-formatted only when the whole tick or the SMPTE display
    // changed since its last formatting.
    struct TimeFieldCache {
        std::int32_t ticks = INT_MIN;
        int smpte = -1;
    };
    void ShowTimeField(CFakeEdit& field, TimeFieldCache& cache, std::int64_t uticks);
    // Enables or disables a control only when its state differs.
    static void EnableControl(CWnd& control, BOOL enable);
    // Sets the text only when it differs.
    static void SetControlText(CWnd& control, const CString& text);

    // How combo boxes are coloured: as the family's editor (text 95 on black), left to the flat
    // bar, or text 95 on black with a transparent background and the hollow brush.
    enum class ComboColors { kBlack, kFlatBar, kHollow };
    void SetComboColors(ComboColors colors) { m_comboColors = colors; }
    // The colour request of an edit-kind child; 0 leaves it to the flat bar.
    virtual LRESULT OnCtlColorEdit(HDC dc, HWND child);
    // Gives the keyboard back to the main window.
    static void FocusMainWindow();

    ToolbarServices m_services;
    UINT m_nResource;
    COurToolTipCtrl m_toolTip;
    CCellPropEditCtrl* m_pEditor = nullptr;
    // The editor tells the bar of each step of its value (keys and spin arrows) with WM_VSCROLL.
    BOOL m_bEditorNotifiesSteps = FALSE;
    ComboColors m_comboColors = ComboColors::kBlack;
    // In the desktop's high-contrast mode edit-kind requests go to the flat bar, unless the bar
    // keeps answering the black brush (without setting colours).
    BOOL m_bBlackInHighContrast = FALSE;
};

// The family's bar for a toolbar resource of the main window's table; null for a row that is a
// plain flat bar.
std::unique_ptr<CToolBarFamily> CreateFamilyToolbar(UINT resource, const ToolbarServices& services);
