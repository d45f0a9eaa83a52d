/*
 * Keeps the metronome's settings as plain members and exchanges them with the project stream in
 * two versions. Version 0 holds the counting and MIDI click settings, version 1 those of the audio
 * click. The audio click lives in a separate object made by a factory, so its settings are copied
 * out of it before saving and handed back after loading.
 */
#include "model/project/metronome.h"

#include "foundation/persist/persist_ids.h"
#include "interfaces/metronome_audio.h"
#include "model/seq/seq_services.h"

CMetronome::CMetronome() : CZrbPersistObject(persist_ids::kMetronome.tag()) {
    CreateAudio();
    if (m_audio)
        m_audio->SaveTo(this);
}

// The audio object is owned here and is released through its own Delete.
CMetronome::~CMetronome() {
    if (m_audio)
        m_audio->Delete();
}

// Can be called repeatedly: an existing object is kept. Without a factory m_audio stays null, and
// loading version 1 tries again.
void CMetronome::CreateAudio() {
    if (m_audio)
        return;
    if (IMetronomeAudioFactory* factory = GetMetronomeAudioFactory())
        m_audio = factory->CreateMetronomeAudio();
}

HRESULT CMetronome::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    HRESULT hr;
    switch (persist_ids::TagVersion(tag)) {
        case 0:
            // The order of these calls is the stored layout, for reading and writing alike.
            if (FAILED(hr = ddx->ExchangeBool(&m_clickWhilePlaying)) ||
                FAILED(hr = ddx->ExchangeBool(&m_clickWhileRecording)) ||
                FAILED(hr = ddx->ExchangeBool(&m_clickFlag3)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_countInLength)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_countInUnit)) ||
                FAILED(hr = ddx->ExchangeBool(&m_clickFlag4)) ||
                FAILED(hr = ddx->ExchangeBool(&m_clickFlag5)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_midiPort)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_midiChannel)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_firstBeatKey)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_otherBeatKey)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_firstBeatVelocity)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_otherBeatVelocity)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_noteDuration)))
                return hr;
            return S_OK;
        case 1:
            // Saving must fetch the audio object's present settings first, or older member values
            // would be written.
            if (ddx->IsWriting()) {
                if (m_audio)
                    m_audio->SaveTo(this);
            } else {
                CreateAudio();
            }
            if (FAILED(hr = ddx->ExchangeBool(&m_audioClickOn)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_selections[0])) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_selections[1])) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_beatModes[0])) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_beatModes[1])) ||
                FAILED(hr = ddx->ExchangeString(&m_firstBeatFile)) ||
                FAILED(hr = ddx->ExchangeString(&m_otherBeatFile)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_firstBeatNote)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_firstBeatLevel)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_otherBeatNote)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_otherBeatLevel)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_clickDuration)))
                return hr;
            // Runs only after every field has been read, so a failed load never hands the audio
            // object a partial set. Without an audio object the values just stay in the members.
            if (!ddx->IsWriting() && m_audio)
                m_audio->LoadFrom(this);
            return S_OK;
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}
