// The input service of a project's audio document over its soft-synth rack:
// a track whose input port is a rack output is fed by that synth output.
// The track's input id is the port, its service handle (synth, output of
// that synth); the rebuild writes both. The stream asks on the thread that
// fills it, after the round's synth pass rendered the synths.
#pragma once

#include "interfaces/track_input.h"

class CAudDocument;

class CRackInputService final : public IAudInputService {
public:
    explicit CRackInputService(CAudDocument* document) : m_document(document) {}

    // S_OK when the id is one of the rack's output ports.
    HRESULT TestInputId(std::int32_t inputId) override;
    // S_OK when the handle's synth is connected.
    HRESULT TestHandle(const TrackServiceHandle& handle) override;
    // What the synth made on that output this pass and the output's width;
    // E_FAIL when the synth is not loaded or made nothing.
    HRESULT GetSample(const TrackServiceHandle& handle, IMediaSample** sample,
                      std::int32_t* channels) override;

    CAudDocument* Document() const { return m_document; }

private:
    CAudDocument* m_document;
};
