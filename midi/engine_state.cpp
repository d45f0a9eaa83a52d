#include "midi/engine_state.h"

HRESULT CEngineState::SetCurrentSeq(CSeq* seq, std::int32_t) {
    m_currentSeq = seq;
    return S_OK;
}
