// CFileDlgWithEditHook: a file dialog that keeps the typed name and the type list in step both
// ways: choosing a type rewrites the extension of the name being typed, typing a name whose
// extension belongs to another type selects that type (and refreshes the file list), and a name
// confirmed without an extension gets the selected type's. CFileDlgEditHook is its attachment to
// the file-name box, which reports every key. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/wnd.h"
#include "ui/framework/dialogs/file_dialog_ex.h"

class CFileDlgWithEditHook;

class CFileDlgEditHook : public CWnd {
public:
    CFileDlgEditHook();
    CFileDlgWithEditHook* m_pOwner = nullptr;
};

class CFileDlgWithEditHook : public CFileDialogEx {
public:
    struct TypeEntry {
        CString extension;  // with its leading '.'
        std::uint32_t userValue = 0;
    };

    static constexpr int kTypeCombo = 1136;

    CFileDlgWithEditHook(BOOL openFileDialog, LPCWSTR defaultExt = nullptr, LPCWSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                         CWnd* parent = nullptr);
    ~CFileDlgWithEditHook() override;

    // Entry index belongs to filter index + 1. FALSE when index is beyond the count.
    BOOL InsertTypeExtension(LPCWSTR extension, int index, std::uint32_t userValue);
    // The combo box's answer to the selection (the index or CB_ERR), -1 without a type combo.
    LRESULT SelectType(int index);
    const std::vector<TypeEntry>& GetTypes() const { return m_types; }

    void OnInitDone() override;
    void OnTypeChange() override;
    void OnFileNameChange() override;
    BOOL OnFileNameOK() override;

private:
    HWND typeCombo() const;
    const TypeEntry* typeOfFilter(DWORD filterIndex) const;

    std::vector<TypeEntry> m_types;
    CFileDlgEditHook m_editHook;
    BOOL m_bTypeChangeInProgress = FALSE;
};
