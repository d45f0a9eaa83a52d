// Script files: the start-up script, files the user picks and files a key binding names.
#include <string>

#include "platform/system/text.h"
#include "resources/string_table.h"
#include "script/qem.h"
#include "script/qem_file_text.h"
#include "script/qem_host.h"

namespace qem {

namespace {

constexpr std::uint32_t kMsgNoLength = 16587;

// The part before the last slash: "a/b/c.qem" gives "a/b"; a path without a slash gives an empty
// folder.
std::u16string FolderOf(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

// A null name asks the user, a name with a slash is used as it stands, and a bare name is looked
// up in the script folder. Answers 0 when nothing was run.
std::int32_t RunScriptFile(IProjectDocument* document, const char16_t* name) {
    IQemHost* host = GetQemHost();
    if (!host) return 0;
    std::u16string path;
    bool startup = false;
    if (!name) {
        if (!host->PickScriptFile(&path)) return 0;
    } else {
        path = name;
        if (path.find(u'/') == std::u16string::npos) {
            std::u16string folder = host->GetScriptFolder();
            if (!folder.empty() && folder.back() != u'/') folder += u'/';
            // A bare name that starts with a dot selects the start-up script, whatever follows the
            // dot.
            if (!path.empty() && path[0] == u'.') {
                startup = true;
                path = folder + u"AUTOEXEC.QEM";
            } else {
                path = folder + path;
            }
        }
    }
    std::string bytes;
    const FileRead read = ReadScriptFileBytes(path, &bytes);
    if (read == FileRead::kMissing) {
        // A start-up script need not exist, so its absence passes without a message.
        if (!startup) host->ShowMessage(u"File not found");
        return 0;
    }
    // Set before the remaining checks, so a file refused for its length or size still moves the
    // current folder, while a missing one leaves it.
    host->SetCurrentScriptFolder(FolderOf(path));
    if (read == FileRead::kNoLength) {
        host->ShowMessage(resources::loadString(kMsgNoLength));
        return 0;
    }
    if (read == FileRead::kNoMemory) {
        host->ShowMessage(resources::loadString(kMsgNoMemory));
        return 0;
    }
    if (startup) host->HideSplashScreen();
    const std::u16string text = platform::text::fromAnsi(bytes);
    return RunScriptTextWithWaitCursor(document, text.c_str(), nullptr, 0, nullptr, nullptr);
}

}  // namespace qem
