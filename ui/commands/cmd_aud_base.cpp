#include "ui/commands/cmd_aud_base.h"

#include "audio/data/status/last_audio_error.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_document.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace {

std::int32_t ToSamples(const CXTime& time, std::uint32_t rate) {
    return static_cast<std::int32_t>(time.GetSamples(nullptr, rate));
}

}  // namespace

BOOL CCmdAudBase::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!selection || !journal)
        return FALSE;
    CSeq* seq = selection->GetSeq();
    if (!seq)
        return FALSE;
    m_tempoMap = seq->GetTimeServer();
    m_audioDoc = seq->GetAudioDocument();
    auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
    if (!events)
        return TRUE;
    const std::uint32_t rate =
        m_audioDoc ? static_cast<std::uint32_t>(m_audioDoc->GetSampleRate()) : 0;
    m_fromSamples = ToSamples(events->GetFrom(), rate);
    m_thruSamples = ToSamples(events->GetThru(), rate);
    for (CStream* stream : events->GetStreams()) {
        if (events->HasSelectedEvents(stream) && !journal->DupeStream(stream, nullptr))
            return FALSE;
    }
    return TRUE;
}

void CCmdAudBase::DestroyWorkingStreams(CSelection* working, const std::vector<CStream*>& streams) {
    // Every stream leaves the journal before any is destroyed.
    for (CStream* s : streams) {
        if (m_journal) {
            if (!m_journal->RemoveStreamEntry(s))
                JournalDropStream(s);
            m_journal->ForgetPrivateStream(s);
        }
        if (working)
            working->ForgetStream(s);
    }
    for (CStream* s : streams)
        CStream::DestroyStream(s);
}

namespace {

constexpr UINT kFormatRefusedText = 16886;
constexpr UINT kWriteFailedText = 16884;
constexpr UINT kNotSupportedText = 17046;
constexpr UINT kFailedText = 17048;
constexpr UINT kClassedErrorText = 17049;

// The class of a status that is neither the audio side's own nor a plain
// component failure, or null.
const char16_t* ErrorClassOf(std::uint32_t code) {
    const std::uint32_t facility = (code >> 16) & 0x1FFF;
    if (code >= 0x80040200u && code <= 0x80040265u)
        return u"DirectShow";
    if (facility == 0xD)
        return u"Windows Media";
    if (facility == 7)
        return u"Win32";
    return nullptr;
}

}  // namespace

bool FormatLastAudioError(std::u16string* text) {
    const HRESULT status = PeekLastAudioError();
    // A cancel is the user's own doing: nothing to tell.
    if (!FAILED(status) || status == E_ABORT)
        return false;
    if (!text)
        return true;
    const auto code = static_cast<std::uint32_t>(status);
    const std::uint32_t facility = (code >> 16) & 0x1FFF;
    const char16_t* kind = nullptr;
    if (facility == 0xCA0) {
        // The audio side's own codes with a text of their own; any other is shown by its code.
        const std::uint32_t own = code & 0xFFFF;
        const UINT ownText = own == 0x20 ? kFormatRefusedText : own == 0x106 ? kWriteFailedText : 0;
        if (ownText) {
            *text = LoadResString(ownText);
            return true;
        }
        kind = u"sound engine";
    }
    if (status == E_NOTIMPL || status == E_FAIL) {
        *text = LoadResString(status == E_NOTIMPL ? kNotSupportedText : kFailedText);
        return true;
    }
    // Any other status is a system message; its code is always shown, so that a user can tell
    // one failure from another.
    if (!kind)
        kind = ErrorClassOf(code);
    if (!kind)
        kind = u"system";
    CString line;
    line.Format(LoadResString(kClassedErrorText), kind, static_cast<unsigned>(code));
    *text = line.GetString();
    // The message tables of the media and system modules are not on this
    // platform; only the two media codes with a text of their own add one.
    if (code == 0x8004022Au || code == 0x80040207u) {
        *text += u"\n";
        *text += LoadResString(kNotSupportedText);
    }
    return true;
}
