// The meter/key view (command 32883, one per project) and the meter/key dialog. The view lists
// the project's meter and key changes, one row per entry of its meter map: the measure where the
// change starts, the time signature and the key signature. Selecting rows selects the time range
// they span and moves the now time; the user inserts a change at the measure of the now time and
// edits or deletes changes, each one undo step over the meter map. CMeterKeyDlg edits one change
// and reports whether the meter and the key changed; RunMeterKeyDialog is the project's own
// command for a new change. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/time/meter_map.h"
#include "platform/com/guid.h"
#include "ui/framework/controls/flat_bar.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/views/time/time_view_frames.h"

class CQuorvaneDoc;
class CSeq;
class CMeterKeyView;

class CMeterKeyDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 431;
    enum : int { kMeasure = 1278, kBeats = 1279, kDenominator = 1280, kKey = 1281, kMeasureLabel = 1698 };
    static constexpr UINT kHelpCommand = 0xE146;
    static constexpr std::uintptr_t kHelpContext = 0x201AF;

    CMeterKeyDlg(CMeterEntry* entry, BOOL measureEditable, BOOL* meterChanged, BOOL* keyChanged, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropInt m_measure;
    CPropInt m_beats;
    BOOL m_measureEditable;

private:
    CMeterEntry* m_entry;
    BOOL* m_meterChanged;
    BOOL* m_keyChanged;
};

// Steps of inserting a change: the record could not be made, the insert or the commit failed.
enum class MeterKeyEditResult { kDone, kCancelled, kFailed };
// The project's command for a new meter/key change: the entry in force at the now time, moved to
// the now time's measure, through the dialog; on OK inserted (replacing a change at the same
// measure) as one undo step. The flags say what the dialog reported changed; `start` gets the
// start tick of the new change.
MeterKeyEditResult RunMeterKeyDialog(CQuorvaneDoc* doc, BOOL* meterChanged = nullptr, BOOL* keyChanged = nullptr,
                                     std::int32_t* start = nullptr);

inline constexpr GUID kMeterKeyViewTypeGuid = platform::com::guidOf("{14646785-F781-11CF-B2A5-00AA0061EA5D}");
inline constexpr GUID kMeterKeyViewSecondGuid = platform::com::guidOf("{8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}");

class CMeterKeyViewFactory : public CAppViewFactory {
public:
    static constexpr UINT kMenu = 414, kTitle = 18181, kAccelerators = 400;
    void GetViewTypeGuid(GUID* out) override { *out = kMeterKeyViewTypeGuid; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kMeterKeyViewSecondGuid; }
    UINT GetMenuId() override { return kMenu; }
    UINT GetTitleStringId() override { return kTitle; }
    UINT GetAcceleratorId() override { return kAccelerators; }
};
CMeterKeyViewFactory* GetMeterKeyViewFactory();
// Registers the factory under command 32883.
BOOL RegisterMeterKeyViewType();

inline CBaseAppViewFactory* MeterKeyViewFactoryBase() { return GetMeterKeyViewFactory(); }
class CMeterKeyViewMDIFrame : public CTimeViewMDIFrame<&MeterKeyViewFactoryBase> {};
class CMeterKeyViewFloatingFrame : public CTimeViewFloatingFrame<&MeterKeyViewFactoryBase> {};

// The list of the meter/key view; it keeps its rows' texts.
class CMeterKeyListBox : public time_views::CTimeListBox {
public:
    // As the markers list, but keeping its rows' strings.
    static constexpr DWORD kListStyles = 0x1D51;

    explicit CMeterKeyListBox(CMeterKeyView* view);
    BOOL Create(CWnd* parent) { return CreateList(parent, kListStyles); }
    void SetDocument(CQuorvaneDoc* doc) { m_doc = doc; }
    CString GetRowText(int row) const;

private:
    CQuorvaneDoc* m_doc = nullptr;
};

class CMeterKeyView : public CView, public CAppView {
public:
    static constexpr UINT kDelete = 33158, kProperties = 33159, kInsert = 33160;
    static constexpr UINT kToolbar = 558, kToolbarId = 0xE800;
    static constexpr UINT kUndoName = 16881, kFailedMessage = 17146, kViewTitle = 17229;
    static constexpr int kColorBar = 102, kColorBackground = 94;

    CMeterKeyView();
    ~CMeterKeyView() override;
    static const CRuntimeClass* Class();

    CMeterKeyListBox* GetList() { return &m_list; }
    CQuorvaneDoc* Doc() const;
    CSeq* Seq() const;

    // "%5u\t%2d/%2d\t%s" of measure, beats, denominator and key name.
    static CString RowText(const CMeterEntry& entry);
    void Refill();
    void OnListSelectionChanged();
    void InsertChange();
    void EditChange();
    void DeleteChanges();

    // ---- CView
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetMeterKeyViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_METER_KEY); }
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return this; }
    CView* GetMainView() override { return this; }
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;

private:
    int onCreate();
    void drawItem(const DRAWITEMSTRUCT* item);
    void installCommands();
    void registerOnce();
    // The caret on the row of the entry in force at a tick.
    void showEntryAt(std::int32_t tick);

    std::unique_ptr<CFlatBar> m_toolbar;
    CMeterKeyListBox m_list;
    HACCEL m_accelerators = nullptr;
    CBaseDocument* m_registeredDoc = nullptr;
};
