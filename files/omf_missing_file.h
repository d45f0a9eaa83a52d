// The program's answer to media an OMF import cannot find: it asks the user
// through a dialog and remembers the folder of a file found elsewhere, so
// that the next missing files of the same import are taken from there
// without asking. The dialog is a role class the UI implements.
#pragma once

#include <cstdint>
#include <string>

#include "files/omf_import.h"

// What the user answered for one missing file.
struct OmfMissingFileAnswer {
    enum : std::int32_t { kOtherFolder = 1, kSameFolder = 2 };
    bool accepted = false;
    bool skipAll = false;       // cancelled with "skip all further files"
    std::u16string chosen;      // the chosen file when accepted
    std::int32_t folderChoice = 0;
};

class IOmfMissingFileDialog {
public:
    // Runs modally on the missing file's name, opened in folder.
    virtual OmfMissingFileAnswer Run(const std::u16string& fileName, const std::u16string& folder) = 0;

protected:
    ~IOmfMissingFileDialog() = default;
};

class COMFMissingFileHandler : public IOMFMissingFile {
public:
    explicit COMFMissingFileHandler(IOmfMissingFileDialog* dialog = nullptr) : m_dialog(dialog) {}
    ~COMFMissingFileHandler() override;
    void SetDialog(IOmfMissingFileDialog* dialog) { m_dialog = dialog; }
    int FindFile(const std::u16string& missing, std::u16string* found, std::int32_t* mode, bool firstCall) override;

    const std::u16string& GetRememberedFolder() const { return m_folder; }

private:
    IOmfMissingFileDialog* m_dialog;
    std::u16string m_folder;
    std::int32_t m_folderMode = 0;
};

// Installs the program's handler (one for the program's run) for the imports;
// its dialog is set by the UI once it exists.
COMFMissingFileHandler& InstallOMFMissingFileHandler();
