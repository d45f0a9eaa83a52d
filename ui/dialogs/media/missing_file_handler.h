// CMissingFileHandler: the program's answer to a project's audio file that is not where the
// project names it. It asks the user through the locate dialog (or takes the file from the
// folder the user chose for an earlier file of the same load), and copies or moves the chosen
// file into the project's audio folder when asked to. The audio data layer calls it while a
// project's file list is read (installed by InstallMissingFileHandler). UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "interfaces/aud_missing_file.h"

// What the locate dialog answered.
struct MissingAudioAnswer {
    enum ClosedBy : std::int32_t { kOk = 1, kSkip = 2, kOther = 3 };
    std::int32_t closedBy = kOther;
    std::u16string chosen;   // the chosen file after OK
    std::int32_t action = 1; // 1 copy into the audio folder, 2 move there, 3 use in place, 4 the missing path itself
};

// The question put to the user; the program's is the locate dialog (CMissingAudioDlg).
class IMissingAudioPrompt {
public:
    virtual MissingAudioAnswer Ask(const std::u16string& missingPath, const std::u16string& audioFolder) = 0;

protected:
    ~IMissingAudioPrompt() = default;
};

class CMissingFileHandler final : public IAudMissingFile {
public:
    HRESULT LocateMissingFile(CAudDocument* document, const WCHAR* missingPath, WCHAR* newPath,
                              std::int32_t capacity, std::int32_t* action, BOOL newLoad) override;

    // Null asks through the locate dialog.
    void SetPrompt(IMissingAudioPrompt* prompt) { m_prompt = prompt; }
    // Told about every document whose files the handler relocated (the program marks the project
    // modified, so that the new places are saved); null: nobody.
    void SetRelocatedNotice(std::function<void(CAudDocument*)> notice) { m_relocated = std::move(notice); }

    // The file chosen last and what was done with it (0 none, 1 copy, 2 move, 3 in place),
    // kept until the next project load.
    const std::u16string& GetRememberedPath() const { return m_rememberedPath; }
    std::int32_t GetRememberedAction() const { return m_rememberedAction; }

private:
    MissingAudioAnswer Ask(const std::u16string& missingPath, const std::u16string& audioFolder);
    void Forget() {
        m_rememberedPath.clear();
        m_rememberedAction = 0;
    }

    IMissingAudioPrompt* m_prompt = nullptr;
    std::function<void(CAudDocument*)> m_relocated;
    std::u16string m_rememberedPath;
    std::int32_t m_rememberedAction = 0;
};

// The program's one handler.
CMissingFileHandler& GetProgramMissingFileHandler();
// Hands the program's handler to the audio data layer.
void InstallMissingFileHandler();

namespace media_dialogs {

// Puts the file into the folder under its own name, copying or moving it: TRUE with the new path
// in *result. A file already in the folder needs nothing (its own path is the result). A
// different file of that name in the folder is never replaced: that fails like any failed copy,
// with a message naming the operation and the target. The copy loses its read-only attribute.
BOOL PlaceInAudioFolder(const std::u16string& source, const std::u16string& folder, BOOL copy,
                        std::u16string* result);

// Whether the path names a regular file (not a folder, not a link to one).
bool IsRegularFile(const std::u16string& path);
std::u16string FolderOfPath(const std::u16string& path);
std::u16string NameOfPath(const std::u16string& path);

}  // namespace media_dialogs
