#include "ui/dialogs/export/realaudio_export.h"

#include <algorithm>
#include <cstring>

#include "foundation/settings/user_paths.h"
#include "platform/system/text.h"

namespace {

// The text in Windows-1252, at most `maxChars` characters, into a zeroed field.
void PutText(char* field, std::size_t fieldBytes, const std::u16string& text, std::size_t maxChars) {
    std::memset(field, 0, fieldBytes);
    std::string ansi = platform::text::toAnsi(text);
    if (ansi.size() > maxChars)
        ansi.resize(maxChars);
    std::memcpy(field, ansi.data(), std::min(ansi.size(), fieldBytes - 1));
}

}  // namespace

bool BindRealAudioEncoder(RealAudioEncoderBinding* binding, const std::filesystem::path& file) {
    binding->abortFlag = 0;
    binding->DoInit = nullptr;
    binding->DoAbort = nullptr;
    binding->DoEnd = nullptr;
    binding->DoEncode = nullptr;
    if (!binding->module.load(file))
        return false;
    auto init = binding->module.function<TavrencInitFn>("DoInit");
    auto abort = binding->module.function<TavrencAbortFn>("DoAbort");
    auto end = binding->module.function<TavrencEndFn>("DoEnd");
    auto encode = binding->module.function<TavrencEncodeFn>("DoEncode");
    if (!init || !abort || !end || !encode) {
        binding->module.unload();
        return false;
    }
    binding->DoInit = init;
    binding->DoAbort = abort;
    binding->DoEnd = end;
    binding->DoEncode = encode;
    return true;
}

void UnbindRealAudioEncoder(RealAudioEncoderBinding* binding) {
    binding->DoInit = nullptr;
    binding->DoAbort = nullptr;
    binding->DoEnd = nullptr;
    binding->DoEncode = nullptr;
    if (binding->module.isLoaded())
        binding->module.unload();
}

RealAudioExport::RealAudioExport(const WCHAR* inputPath, const WCHAR* outputPath, const WAVEFORMATEX* format,
                                 const RealAudioClipInfo* info, const std::filesystem::path& library)
    : m_input(inputPath), m_output(outputPath) {
    const std::filesystem::path file =
        library.empty() ? std::filesystem::path(platform::text::toUtf8(foundation::ProgramFolder().GetString())) /
                              kRealAudioEncoderFile
                        : library;
    BindRealAudioEncoder(&m_binding, file);
    if (info) {
        m_title = info->title.substr(0, 127);
        m_author = info->author.substr(0, 127);
        m_copyright = info->copyright.substr(0, 127);
    }
    if (format && format->nChannels == 1) {
        m_monoSource = true;
        AudioFormat = 2;
    }
}

RealAudioExport::~RealAudioExport() { UnbindRealAudioEncoder(&m_binding); }

void RealAudioExport::FillBlock(RealAudioEncodeBlock* block) const {
    std::memset(block, 0, sizeof *block);
    // Paths fill their 260 bytes up to the last, which stays zero.
    PutText(block->inputPath, sizeof block->inputPath, m_input ? m_input : u"", 259);
    PutText(block->outputPath, sizeof block->outputPath, m_output ? m_output : u"", 259);
    PutText(block->title, sizeof block->title, m_title, 254);
    PutText(block->author, sizeof block->author, m_author, 254);
    PutText(block->copyright, sizeof block->copyright, m_copyright, 254);
    std::copy(std::begin(audiences), std::end(audiences), block->audiences);
    block->TargetCode = TargetCode;
    block->AudioFormat = AudioFormat;
    block->ClipOption1 = ClipOption1;
    block->ClipOption2 = ClipOption2;
    block->ClipOption3 = ClipOption3;
}
