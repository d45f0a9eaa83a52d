// CRecordEventTranslator: the record side's translator of controller runs
// and bank selects (IRecordEventTranslator), one parameter-number state for
// the whole recording. Called on the MIDI input thread while recording and
// reset on the user-interface thread when a pass begins, which the record
// side keeps apart.
#pragma once

#include "interfaces/record_event_translator.h"
#include "midi/translate/rpn_translator.h"

class CRecordEventTranslator final : public IRecordEventTranslator {
public:
    void Reset() override;
    std::int32_t FeedController(CStream* stream, std::int32_t count, std::int32_t tick,
                                std::uint16_t portWord, std::int32_t channel, std::int32_t number,
                                std::int32_t value) override;
    // Removes the bank selects it folds in.
    std::int32_t FoldPatch(const CEvent& patch, CStream* stream, std::int32_t count) override;

private:
    CRpnTranslator m_translator;
};
