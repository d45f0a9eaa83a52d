// CSearchMissingAudioDlg: searches every drive, from the one "DriveScanStart" names on, for files
// of one name and lists each as a row (name, folder); OK hands back the folder of the one
// selected row. The search runs on a worker thread that touches no window: it queues the rows
// and the folder being searched and wakes the dialog, which fills its list and label. Cancel
// while searching only asks the thread to stop; the dialog stays open until it has. UI thread,
// apart from the worker.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/cstring.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CSearchMissingAudioDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 916;
    static constexpr int kList = 1028, kLabel = 1011;
    static constexpr UINT kFileColumn = 17495, kFolderColumn = 17496, kStopCaption = 17185, kDoneCaption = 17217;
    // The worker's wake-up call: rows or a folder are queued, or the search ended.
    static constexpr UINT kWakeMessage = 0x8000 + 0x2C1;

    // `label` is the label's first text, shown again when the search ends.
    CSearchMissingAudioDlg(const std::u16string& fileName, const std::u16string& label, CWnd* parent);
    ~CSearchMissingAudioDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    bool IsSearching() const { return m_searching; }
    // The folder chosen by OK; empty when no row was selected.
    CString m_folderChosen;
    // The name of the file in that row (the searched name, perhaps in other letter case).
    CString m_nameChosen;

private:
    void Search();
    void TakeQueued();
    void SearchEnded();
    void Post();

    std::u16string m_fileName;
    CString m_labelText;
    bool m_searching = false;
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;

    // Filled by the worker, taken by the dialog.
    std::mutex m_queueLock;
    std::vector<std::pair<std::u16string, std::u16string>> m_rows;
    std::u16string m_folderShown;
    bool m_folderChanged = false;
    bool m_ended = false;
    HWND m_target = nullptr;
};
