// The gang dialog: edits one gang's mapping mode (absolute, relative, custom) and, in custom
// mode, the range onto which the gang maps each of its member groups. Nothing reaches the gang
// before OK. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "interfaces/automation.h"
#include "platform/com/unknown.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CSeq;

class CManageGangDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 16051;
    static constexpr int kAbsolute = 16052;
    static constexpr int kMin = 16053;
    static constexpr int kMax = 16054;
    static constexpr int kInvert = 16055;
    static constexpr int kList = 16056;
    static constexpr int kRelative = 16057;
    static constexpr int kCustom = 16058;
    static constexpr std::uint32_t kTitleString = 16205;

    // One member group with its mapped range and current value, each held multiplied by the
    // member's scale (1 for a switch, 127 otherwise) so a fader reads 0 to 127.
    class CGangMember {
    public:
        CGangMember(IParamConnectionGroup* group, CSeq* project);

        double Scale() const { return m_isSwitch ? 1.0 : 127.0; }
        // Writes the range back to the group, divided by the scale.
        void Apply();
        // The row label: the member's number, parameter and container names.
        CString GetLabel() const;
        // "label\tmin\tmax" with the range truncated to integers.
        CString GetRowText() const;

        double m_value = 0.0;
        double m_min = 0.0;
        double m_max = 0.0;
        platform::com::ComPtr<IParamConnectionGroup> m_group;
        CSeq* m_project;
        BOOL m_isSwitch = FALSE;
    };

    CManageGangDlg(IParamGang* gang, CSeq* project, CWnd* pParent);
    ~CManageGangDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    GANG_MAPPINGMODE GetChosenMode() const { return m_chosenMode; }
    const std::vector<std::unique_ptr<CGangMember>>& GetMembers() const { return m_members; }
    CGangMember* GetCurrentMember() const { return m_current; }

private:
    void EnableCustomControls(BOOL enable);
    void FillList();
    void EmptyList();
    void LoadSelectedMember();
    // Puts a member's range into the range properties and edits (not counted as an edit).
    void ShowRange(CGangMember* member);
    void ApplyEdits();
    void RewriteRow(int index, CGangMember* member);
    void OnInvert();
    void SetTabStops();

    platform::com::ComPtr<IParamGang> m_gang;
    CSeq* m_project;
    std::vector<std::unique_ptr<CGangMember>> m_members;
    CGangMember* m_current = nullptr;
    int m_currentIndex = -1;
    BOOL m_edited = FALSE;
    GANG_MAPPINGMODE m_initialMode = GANG_MAPPINGMODE_ABSOLUTE;
    GANG_MAPPINGMODE m_chosenMode = GANG_MAPPINGMODE_ABSOLUTE;
    // Set while the dialog itself writes the range edits, so their change notices do not
    // count as the user's edits.
    BOOL m_filling = FALSE;

    CPropEnum<GANG_MAPPINGMODE> m_mode;
    CPropInt m_rangeMin;
    CPropInt m_rangeMax;
};
