#include "Automation/resource_instance.h"

CResourceInstance::CResourceInstance(const std::filesystem::path& fileName) {
    // The platform loader resolves a bare name in the program's folders only.
    if (fileName.empty() || !m_library.load(fileName))
        return;
    m_loadString = m_library.function<LoadStringFn>(kLoadStringEntry);
}

int CResourceInstance::LoadString(unsigned id, WCHAR* buffer, int bufferChars) const {
    if (!buffer || bufferChars <= 0)
        return 0;
    buffer[0] = 0;
    if (!m_loadString)
        return 0;
    const int n = m_loadString(id, buffer, bufferChars);
    if (n <= 0) {
        buffer[0] = 0;
        return 0;
    }
    // Never trust the other side to have stopped inside the buffer.
    buffer[bufferChars - 1] = 0;
    return n < bufferChars ? n : bufferChars - 1;
}
