#include "midi/translate/record_event_translator.h"

#include "midi/translate/bank_select.h"

void CRecordEventTranslator::Reset() {
    m_translator.Reset();
}

std::int32_t CRecordEventTranslator::FeedController(CStream* stream, std::int32_t count,
                                                    std::int32_t tick, std::uint16_t portWord,
                                                    std::int32_t channel, std::int32_t number,
                                                    std::int32_t value) {
    return m_translator.FeedToStream(stream, count, tick, portWord, channel, number, value);
}

std::int32_t CRecordEventTranslator::FoldPatch(const CEvent& patch, CStream* stream,
                                               std::int32_t count) {
    return FoldBankSelectIntoPatch(patch, stream, count, true);
}
