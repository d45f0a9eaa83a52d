// The project's input and output records as the engine takes them over.
#include "interfaces/engine_state.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"

namespace {

// Yields the engine only while this project is its current one. Both setters below store their
// record first, so a project that is not current keeps its settings without touching what the
// engine is using.
ISeqEngineState* EngineOf(CSeq* seq) {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->GetCurrentSeq() == seq ? engine : nullptr;
}

}  // namespace

HRESULT CSeq::SetInputProps(const CSeqInputProps& props) {
    m_inputProps = props;
    if (ISeqEngineState* engine = EngineOf(this))
        engine->ApplyInputProps(m_inputProps);
    return S_OK;
}

void CSeq::SetOutputProps(const CSeqOutputProps& props) {
    m_outputProps = props;
    if (ISeqEngineState* engine = EngineOf(this))
        engine->ApplyOutputProps(m_outputProps);
}
