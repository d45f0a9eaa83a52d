/*
 * Keeps one process-wide slot for each neighbour that sequence code calls on, and hands it out on
 * request. A setter overwrites its slot and the matching getter loads it, with no lock and no link
 * between slots, so one can be filled while another is still null. Callers fetch the pointer when
 * they need it and test it for null, as CSeq::OnSynthInserted does with the engine. The last-error
 * pair at the end has no slot here and passes straight through to the audio status word.
 */
#include "model/seq/seq_services.h"

#include <atomic>

#include "audio/data/status/last_audio_error.h"

namespace {
// The slots are raw pointers without a reference count, so whoever registers an object must keep
// it alive while a reader may still be using it. The constant null initialiser takes effect before
// dynamic initialisation, so a registration made from another static constructor is not wiped
// afterwards.
std::atomic<ISeqEngineState*> g_seqEngine{nullptr};
std::atomic<IAudioDocumentFactory*> g_audioDocFactory{nullptr};
std::atomic<ISeqAudBridgeFactory*> g_bridgeFactory{nullptr};
std::atomic<IMidiInPorts*> g_midiInPorts{nullptr};
std::atomic<IMidiOutPorts*> g_midiOutPorts{nullptr};
std::atomic<IMetronomeAudioFactory*> g_metronomeAudioFactory{nullptr};
std::atomic<ITrackLayoutFactory*> g_trackLayoutFactory{nullptr};
std::atomic<IInstrumentAssignments*> g_instrumentAssignments{nullptr};
std::atomic<ISynthRackFactory*> g_synthRackFactory{nullptr};
std::atomic<IMidiFxInsertFactory*> g_midiFxInsertFactory{nullptr};
std::atomic<ITrackEffectsBins*> g_trackEffectsBins{nullptr};
std::atomic<ITrackMidiConnectionFactory*> g_trackConnectionFactory{nullptr};

std::atomic<ISeqDocuments*> g_seqDocuments{nullptr};
// This slot holds a callback value rather than an interface pointer. CSeq::AskLoadPlugIn loads it
// once into a local, so its null test and its call see the same prompt.
std::atomic<AskLoadPlugInPrompt> g_askLoadPlugIn{nullptr};
std::atomic<ISeqPerProjectHostFactory*> g_hostFactory{nullptr};
std::atomic<IMidiFxContextFactory*> g_midiFxContextFactory{nullptr};
}  // namespace

void SetSeqPerProjectHostFactory(ISeqPerProjectHostFactory* factory) {
    // The release store pairs with the acquire load in the getter: a thread that sees the new
    // pointer also sees everything written to the object before it was registered. The other
    // setters rely on the same pairing.
    g_hostFactory.store(factory, std::memory_order_release);
}

ISeqPerProjectHostFactory* GetSeqPerProjectHostFactory() {
    return g_hostFactory.load(std::memory_order_acquire);
}

void SetMidiFxContextFactory(IMidiFxContextFactory* factory) {
    g_midiFxContextFactory.store(factory, std::memory_order_release);
}

IMidiFxContextFactory* GetMidiFxContextFactory() {
    return g_midiFxContextFactory.load(std::memory_order_acquire);
}

void SetAskLoadPlugInPrompt(AskLoadPlugInPrompt prompt) {
    g_askLoadPlugIn.store(prompt, std::memory_order_release);
}

AskLoadPlugInPrompt GetAskLoadPlugInPrompt() {
    return g_askLoadPlugIn.load(std::memory_order_acquire);
}

void SetSeqEngineState(ISeqEngineState* engine) {
    // Storing null does not wait for readers. A thread that loaded the engine earlier goes on
    // using its copy, so the engine has to outlive such calls.
    g_seqEngine.store(engine, std::memory_order_release);
}

ISeqEngineState* GetSeqEngineState() {
    // Two calls may return different engines if a registration falls between them, so code that
    // needs one consistent answer keeps the result in a local.
    return g_seqEngine.load(std::memory_order_acquire);
}

void SetAudioDocumentFactory(IAudioDocumentFactory* factory) {
    g_audioDocFactory.store(factory, std::memory_order_release);
}

IAudioDocumentFactory* GetAudioDocumentFactory() {
    return g_audioDocFactory.load(std::memory_order_acquire);
}

void SetSeqAudBridgeFactory(ISeqAudBridgeFactory* factory) {
    g_bridgeFactory.store(factory, std::memory_order_release);
}

ISeqAudBridgeFactory* GetSeqAudBridgeFactory() {
    return g_bridgeFactory.load(std::memory_order_acquire);
}

void SetMidiInPorts(IMidiInPorts* ports) {
    g_midiInPorts.store(ports, std::memory_order_release);
}

IMidiInPorts* GetMidiInPorts() {
    return g_midiInPorts.load(std::memory_order_acquire);
}

void SetMidiOutPorts(IMidiOutPorts* ports) {
    g_midiOutPorts.store(ports, std::memory_order_release);
}

IMidiOutPorts* GetMidiOutPorts() {
    return g_midiOutPorts.load(std::memory_order_acquire);
}

void SetMetronomeAudioFactory(IMetronomeAudioFactory* factory) {
    g_metronomeAudioFactory.store(factory, std::memory_order_release);
}

IMetronomeAudioFactory* GetMetronomeAudioFactory() {
    return g_metronomeAudioFactory.load(std::memory_order_acquire);
}

void SetTrackLayoutFactory(ITrackLayoutFactory* factory) {
    g_trackLayoutFactory.store(factory, std::memory_order_release);
}

ITrackLayoutFactory* GetTrackLayoutFactory() {
    return g_trackLayoutFactory.load(std::memory_order_acquire);
}

// Stores whatever it is given, success codes included. KeepSeqError is the path that filters,
// calling this for failures and leaving the earlier error in place otherwise.
void SetSeqLastError(HRESULT hr) {
    SetLastAudioError(hr);
}

HRESULT GetSeqLastError() {
    return PeekLastAudioError();
}

void SetInstrumentAssignments(IInstrumentAssignments* assignments) {
    g_instrumentAssignments.store(assignments, std::memory_order_release);
}

IInstrumentAssignments* GetInstrumentAssignments() {
    return g_instrumentAssignments.load(std::memory_order_acquire);
}

void SetSynthRackFactory(ISynthRackFactory* factory) {
    g_synthRackFactory.store(factory, std::memory_order_release);
}

ISynthRackFactory* GetSynthRackFactory() {
    return g_synthRackFactory.load(std::memory_order_acquire);
}

void SetMidiFxInsertFactory(IMidiFxInsertFactory* factory) {
    g_midiFxInsertFactory.store(factory, std::memory_order_release);
}

IMidiFxInsertFactory* GetMidiFxInsertFactory() {
    return g_midiFxInsertFactory.load(std::memory_order_acquire);
}

void SetTrackEffectsBins(ITrackEffectsBins* bins) {
    g_trackEffectsBins.store(bins, std::memory_order_release);
}

ITrackEffectsBins* GetTrackEffectsBins() {
    return g_trackEffectsBins.load(std::memory_order_acquire);
}

void SetTrackMidiConnectionFactory(ITrackMidiConnectionFactory* factory) {
    g_trackConnectionFactory.store(factory, std::memory_order_release);
}

ITrackMidiConnectionFactory* GetTrackMidiConnectionFactory() {
    return g_trackConnectionFactory.load(std::memory_order_acquire);
}

void SetSeqDocuments(ISeqDocuments* documents) {
    g_seqDocuments.store(documents, std::memory_order_release);
}

ISeqDocuments* GetSeqDocuments() {
    return g_seqDocuments.load(std::memory_order_acquire);
}
