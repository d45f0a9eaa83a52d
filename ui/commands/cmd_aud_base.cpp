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

bool FormatLastAudioError(std::u16string* text) {
    const HRESULT status = PeekLastAudioError();
    if (!FAILED(status))
        return false;
    if (!text)
        return true;
    CString line;
    line.Format(u"Audio error 0x%08X", static_cast<unsigned>(status));
    *text = line.GetString();
    return true;
}
