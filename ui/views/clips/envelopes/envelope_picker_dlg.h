// CEnvelopePickerDlg: the modal check list of one object's automatable parameters. Mode 1
// (envelope display): a tick shows the parameter's envelope; mode 0 (recording arm): a tick arms
// the parameter for automation recording, with buttons that tick all or none. The selected
// entries may be given an envelope colour. The dialog edits only the caller's records: the
// ticks on OK, a confirmed colour at once. CEnvelopePickerService runs it in mode 1 for the
// effects bin's envelope choice. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/envelope_picker.h"
#include "platform/com/guid.h"
#include "platform/system/cstring.h"
#include "platform/ui/check_list_box.h"
#include "ui/dialogs/base/color_swatch.h"
#include "ui/framework/dialogs/gen_dialog.h"

struct IParamConnectionGroup;

class CEnvelopePickerDlg : public CGenDialog {
public:
    static constexpr UINT kShowTemplate = 850;
    static constexpr UINT kArmTemplate = 851;
    static constexpr int kLabel = 2055;
    static constexpr int kTickAll = 2056;
    static constexpr int kTickNone = 2057;
    static constexpr int kList = 2059;
    static constexpr int kSwatch = 1189;
    static constexpr int kChooseColour = 1190;
    static constexpr UINT kShowText = 17463;
    static constexpr UINT kArmText = 17464;

    // One listed parameter, made, read and freed by the caller.
    struct _ParamStateAssoc {
        IParamConnectionGroup* pGroup = nullptr;  // mode 0: its automation group; mode 1: null
        GUID guidParameterType = GUID_NULL;
        std::uint32_t dwParameterNum = 0;
        GUID guidContainerGUID = GUID_NULL;
        BOOL bShown = FALSE;  // edited in mode 1; in mode 0: the parameter has an envelope
        BOOL bArmed = FALSE;  // edited in mode 0
        COLORREF crColor = 0;
        CString strName;
    };
    using ParamList = std::vector<_ParamStateAssoc*>;

    // mode 1 envelope display, 0 recording arm; the list (in display order) stays the caller's.
    CEnvelopePickerDlg(int mode, ParamList* list, const CString& title, CWnd* parent);

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    COLORREF GetCurrentColor() const { return m_colour; }

private:
    BOOL& EditedFlag(_ParamStateAssoc& record) const { return m_mode ? record.bShown : record.bArmed; }
    _ParamStateAssoc* RecordAt(int index) const;
    void RefreshChecks();
    void TickAll(BOOL armed);
    void OnSelChange();
    void ShowColour();
    void ChooseColour();

    CCheckListBox m_list;
    int m_mode;
    CString m_title;
    ParamList* m_records;
    CColorSwatch m_swatch;
    COLORREF m_colour = 0;
};

// Runs the picker in mode 1 over the effects bin's entries: `shown` is the tick and
// `streamAttribute` the colour, both written back after OK only.
class CEnvelopePickerService final : public IEnvelopePicker {
public:
    static constexpr UINT kCaption = 41780;
    bool RunEnvelopePicker(IProjectDocument* document, std::vector<EnvelopePickerEntry>* entries) override;
};
