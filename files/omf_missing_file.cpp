#include "files/omf_missing_file.h"

#include <sys/stat.h>

#include "platform/system/text.h"

namespace {

std::string OmfMissingUtf8(const std::u16string& s) { return platform::text::toUtf8(s); }

std::u16string FolderOf(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos)
        return {};
    return slash == 0 ? u"/" : path.substr(0, slash);
}

std::u16string NameOf(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool OmfMissingIsDir(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && ::stat(OmfMissingUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OmfMissingIsFile(const std::u16string& path) {
    struct stat st {};
    return ::stat(OmfMissingUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

COMFMissingFileHandler::~COMFMissingFileHandler() {
    if (GetOMFMissingFileHandler() == this)
        SetOMFMissingFileHandler(nullptr);
}

int COMFMissingFileHandler::FindFile(const std::u16string& missing, std::u16string* found, std::int32_t* mode,
                                     bool firstCall) {
    if (firstCall) {
        m_folder.clear();
        m_folderMode = 0;
    }
    const std::u16string name = NameOf(missing);
    if (!m_folder.empty() && m_folderMode == 1) {
        const std::u16string candidate = m_folder + (m_folder.back() == u'/' ? u"" : u"/") + name;
        if (OmfMissingIsFile(candidate)) {
            *found = candidate;
            *mode = kFoundRemember;
            return 0;
        }
    }
    std::u16string folder = FolderOf(missing);
    if (!OmfMissingIsDir(folder))
        folder = FolderOf(folder);
    OmfMissingFileAnswer answer;
    if (m_dialog)
        answer = m_dialog->Run(name, folder);
    if (!answer.accepted || answer.chosen.empty()) {
        *found = missing;
        *mode = answer.skipAll ? kSkipAll : kSkipped;
        return 1;
    }
    *found = answer.chosen;
    if (answer.folderChoice == OmfMissingFileAnswer::kOtherFolder) {
        m_folder = FolderOf(answer.chosen);
        m_folderMode = 1;
        *mode = kFoundRemember;
    } else {
        *mode = kFoundElsewhere;
    }
    return 0;
}

COMFMissingFileHandler& InstallOMFMissingFileHandler() {
    static COMFMissingFileHandler handler;
    SetOMFMissingFileHandler(&handler);
    return handler;
}
