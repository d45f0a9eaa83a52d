// CProjectFilesDlg: the audio files a project uses, one row each with its folder, its size in
// kilobytes and where it lies (in the global audio folder, in the project's own, elsewhere,
// missing, or unknown when it cannot be queried), with the project's path, both audio folders
// and the total size above. Column clicks sort (ascending, then descending); the dialog can be
// resized down to 55 by 18 text units. Its rectangle and column widths are remembered for the
// run of the program. Sizes are counted in 64 bits. UI thread only.
//
// CProjectFoldersPropPage: a page with one folder text (1018) and a browse button (1058).
// CProjInfoDlg: one check box (1945); "ShowProjectInfo" is read and written by the two
// operations below it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "interfaces/shell_dialogs.h"
#include "platform/system/cstring.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/gdi_types.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"

struct CRuntimeClass;

class CProjectFilesDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 885;
    static constexpr int kFileList = 2122, kGlobalFolder = 2121, kProjectFolder = 1019, kTotal = 2123,
                         kProjectPath = 1020;
    // Row states: unknown, in the global audio folder, in the project's, elsewhere, missing.
    enum State : std::uint32_t { kUnknown = 0, kGlobal = 1, kProject = 2, kElsewhere = 3, kMissing = 4 };
    static constexpr int kMinWidthChars = 55, kMinHeightLines = 18;

    // One row's record: its row index, its state and its size in bytes.
    struct Row {
        std::int32_t index = 0;
        State state = kUnknown;
        std::uint64_t size = 0;
    };

    CProjectFilesDlg(const ProjectFilesInfo& info, CWnd* parent);
    ~CProjectFilesDlg() override;
    CProjectFilesDlg(const CProjectFilesDlg&) = delete;
    CProjectFilesDlg& operator=(const CProjectFilesDlg&) = delete;

    BOOL OnInitDialog() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // The state of a file at `path`, and its size when it was found.
    static State StateOf(const std::u16string& path, const std::u16string& globalFolder,
                         const std::u16string& projectFolder, std::uint64_t* size);
    // Whole kilobytes, rounded up.
    static std::uint64_t Kilobytes(std::uint64_t bytes) { return bytes / 1024 + (bytes % 1024 ? 1 : 0); }
    // The text of a state (its column and, by the same number, its icon).
    static CString StateText(State state);

    // The sum of the found files' sizes.
    std::uint64_t TotalBytes() const { return m_total; }

    // Forgets what the dialog remembered for the run (the window rectangle and column widths).
    static void ForgetRememberedLayout();
    // Where the size grip lies: the client area's bottom-right corner, a scroll bar's width across.
    RECT GripperRect() const;

private:
    void Fill();
    void SortBy(int column);
    void LayOut(int cx, int cy);
    void Remember();
    void PaintGripper(HDC dc);
    HWND Item(int id) const;

    ProjectFilesInfo m_info;
    std::vector<Row> m_rows;
    // The list rows' records (the comparison's view of each row).
    std::shared_ptr<void> m_records;
    std::uint64_t m_total = 0;
    int m_sortColumn = -1;
    int m_direction = 1;
    HIMAGELIST m_images = nullptr;
    // Where the grip was painted last.
    RECT m_gripper{};
    bool m_hasGripper = false;
};

class CProjectFoldersPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 617;
    static constexpr int kFolder = 1018, kBrowse = 1058;
    static constexpr UINT kBrowseTitle = 18068;
    CProjectFoldersPropPage();
    // The page's run-time class, through which a sheet creates it.
    static const CRuntimeClass* GetRuntimeClass();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    CPropText m_folder;
};

class CProjInfoDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 647;
    static constexpr int kShowAgain = 1945;
    explicit CProjInfoDlg(CWnd* parent);
    CPropBool m_flag;
};

// "ShowProjectInfo" directly under the application key (default 1).
BOOL ReadShowProjectInfo();
void WriteShowProjectInfo(BOOL show);
