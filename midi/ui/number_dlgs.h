// The two number prompts of the definitions editor: the bank a patch name list goes under
// (-1 for any bank, up to 16383) and the patch a note name list goes under (-1 for any patch,
// up to 127). OK keeps a number in range; one out of range is refused with a message and the
// dialog stays. UI thread only.
#pragma once

#include "platform/ui/cdialog.h"

class CNumberDlg : public CDialog {
public:
    CNumberDlg(UINT templateId, int field, int minimum, int maximum, int value, CWnd* parent);
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    int m_value;

private:
    int m_field;
    int m_minimum;
    int m_maximum;
};

class CBankNumberDlg : public CNumberDlg {
public:
    static constexpr UINT kTemplate = 10426;
    static constexpr int kField = 9612;
    CBankNumberDlg(int bank, CWnd* parent) : CNumberDlg(kTemplate, kField, -1, 16383, bank, parent) {}
};

class CPatchNumberDlg : public CNumberDlg {
public:
    static constexpr UINT kTemplate = 10427;
    static constexpr int kField = 9611;
    CPatchNumberDlg(int patch, CWnd* parent) : CNumberDlg(kTemplate, kField, -1, 127, patch, parent) {}
};
