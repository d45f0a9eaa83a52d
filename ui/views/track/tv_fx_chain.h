// CTVFXChainControl: the effects chain of a track or bus inside its strip. It lists the chain's
// plug-ins by name, one per line (list layout) or side by side (row layout), scrolls through them,
// marks the current one, shows and toggles each audio effect's bypass lamp and opens an effect's
// properties through its strip. It holds no plug-ins: everything is read from the chain by
// position on every paint and command. The chain is not counted; the strip keeps it valid.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/cmenu.h"
#include "platform/ui/ole_drag.h"
#include "ui/views/track/tv_control.h"

class CPlugInManager;
class CQuorvaneDoc;
class IFxChain;
struct PlugInRef;

class CTVFXChainControl : public CTVControl {
public:
    enum : int { kAudioChain = 0, kMidiChain = 1 };

    CTVFXChainControl(CNWControlSite* site, CTVStripBase* strip, CQuorvaneDoc* document, void* hostView);
    ~CTVFXChainControl() override;

    // Ignored for a null chain, and for the shown chain unless forced.
    void SetChain(IFxChain* chain, int kind, BOOL force);
    IFxChain* GetChain() const { return m_chain; }
    int GetChainKind() const { return m_kind; }
    int GetCurrentIndex() const { return m_current; }
    int GetTopIndex() const { return m_top; }
    int GetVisibleCount() const { return m_visible; }
    // The width the strip should give the control, in units of eight average characters.
    int GetPreferredSize();
    void ResetMenu() {
        if (m_menu)
            m_menu->DestroyMenu();
        m_menu.reset();
    }
    // 0: one effect per line; non-zero: effects side by side.
    void SetRowLayout(BOOL row);
    BOOL IsRowLayout() const { return m_rowLayout; }

    // Navigation: TRUE when the current item moved.
    BOOL SelectNext();
    BOOL SelectPrevious();
    // The item under a point of the strip, -1 for none.
    int HitTestItem(POINT point);
    RECT GetItemRect(int index);
    RECT GetItemLampRect(int index);
    BOOL CanScrollBack() const { return m_canBack; }
    BOOL CanScrollForward() const { return m_canForward; }
    const RECT& GetLabelRect() const { return m_labelRect; }
    const RECT& GetArrowsRect() const { return m_arrowsRect; }

    // Moves the effect at a position of a chain (this one or another strip's) before the effect
    // under the point, or to the end. A move within the chain makes the moved effect current. 0
    // when the chain refused (the user has been told).
    BOOL MovePlugIn(const PlugInRef& record, POINT point, IFxChain* source, int sourceIndex, BOOL sourceNotSynthHost);
    // Whether a drag's data may be dropped here: an effect record of this process and of this
    // chain kind that this strip's node can take.
    BOOL CanAcceptDrop(COleDataObject* data);
    // The effect a drag is over (-1 below the effects), -2 while no drag is over the control.
    int GetDropMarkIndex() const { return m_markIndex; }

    // ---- CTVControl / CNWControl
    BOOL OnDragEnter(const POINT* point, COleDataObject* data) override;
    BOOL OnDragOver(const POINT* point, COleDataObject* data) override;
    BOOL OnDrop(const POINT* point, COleDataObject* data, DROPEFFECT effect) override;
    void OnDragLeave() override;
    void Draw(CDC* dc) override;
    void SetFocusState(int state, BOOL redraw) override;
    void SetSize(const SIZE* size, BOOL redraw) override;
    void SetPosition(const POINT* point, BOOL redraw) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    void OnMouseMove(UINT, POINT*) override {}
    BOOL StepValue(int command) override;
    void GetToolTipText(CString* text) override;
    void OnRectChanged() override;
    // A right click opens the chain's own menu.
    void OnRButtonUp(UINT flags, POINT* point) override;
    BOOL UsesControlMenu() override { return FALSE; }

    // The chain's menu at a point of the strip: delete the effect under the point, for an audio
    // chain bypass the whole chain and open the effect's properties, and insert from the plug-in
    // lists (audio effects, and soft synths where the strip's node hosts them; MIDI effects for a
    // MIDI chain). Nothing while recording (a beep).
    void ShowContextMenu(int x, int y);
    // Inserts the plug-in of a manager's menu command at the menu point and opens its
    // properties; nothing for a command the manager does not know.
    void InsertFromMenu(UINT command, CPlugInManager* manager);
    // Inserts a plug-in by record before the effect under the point (strip coordinates), or at
    // the end (at the start of a chain never shown). The new effect becomes current. 0 when the
    // insertion was refused or failed (the user has been told), 1 when it is in the chain.
    BOOL InsertPlugIn(const PlugInRef& record, POINT point);
    // Whether soft synths may go into the chain of the strip's node: every node but a surround
    // bus hosts them.
    BOOL StripHostsSynths();
    // Removes the effect under the point where the menu last opened, when there is one.
    void DeleteAtMenuPoint();

    // Removes one effect (0 <= index < count), closes its property window before letting it go,
    // and tells the document.
    void RemoveItem(int index);
    // The Delete key: with a selection in the project the quick-delete dialog asks first. 1 when
    // the key is handled here, 0 to let the strip's own handling run as well.
    BOOL DeleteCommand();

    // Opens the property window of the current effect (kind: 0 a track's chain, 6 a bus's);
    // FALSE without a current effect or a registered window service.
    BOOL OpenCurrentProperties(std::uint32_t ownerKind);
    // The item list: one entry per effect; a choice makes it current and opens its properties.
    void ShowItemList(int x, int y);

private:
    // Drags the effect at an index to another place or chain, copying it with Ctrl held.
    void DragItem(int index, UINT flags);
    // Carries the source effect's settings into the copy just inserted at the current item;
    // FALSE when they could not be carried (the copy keeps its defaults).
    BOOL CopySettings(IUnknown* source, const CLSID& wrapped, BOOL sameNodeKind, BOOL bypassedBefore, BOOL remembered);
    void DrawInsertMark(CDC* dc, int index);
    // The text drawn for an item: the manager's short name or the record's name, with the
    // rack port and the wrapper marks.
    CString ItemText(int index, const PlugInRef& ref);
    void RecalcAreas();
    void RecalcVisibleCount();
    void UpdateScrollFlags();
    void ClampTop();
    void ClampPosition();
    int Count();
    int TextHeight();

    int m_kind = kAudioChain;
    IFxChain* m_chain = nullptr;
    CQuorvaneDoc* m_document;
    int m_top = -1;
    int m_current = -1;
    int m_visible = 2;
    std::unique_ptr<CMenu> m_menu;
    // The kind the cached menu was built for.
    int m_menuKind = -1;
    POINT m_menuPoint{-1, -1};
    RECT m_labelRect{};
    RECT m_arrowsRect{};
    BOOL m_canBack = FALSE;
    BOOL m_canForward = FALSE;
    BOOL m_rowLayout = FALSE;
    // The drag started here: the dragged item's rectangle (empty while none runs) and whether
    // the drag ended over that same item.
    COleDataSource m_dragSource;
    RECT m_dragSourceRect{};
    BOOL m_droppedOnSource = FALSE;
    // The drop of the running drag moved the effect within this chain.
    BOOL m_movedWithin = FALSE;
    int m_markIndex = -2;
};
