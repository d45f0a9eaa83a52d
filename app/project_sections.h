// The owner of the project body's sections that the data model cannot read
// itself: the audio data, MIDI echo and system-exclusive bank sections, the
// MIDI host's drum maps, destinations and remote-control assignments, and the
// audio document's video list. The other sections are written empty and
// skipped on load until their owners take them over. User-interface thread.
#pragma once

#include "interfaces/seq_file_sections.h"

namespace app {

class CProjectSections final : public ISeqFileSections {
public:
    HRESULT ExchangeSection(CSeq* seq, Section section, IStream* stream, BOOL writing,
                            std::uint64_t length, std::int32_t* fileResult) override;
    HRESULT FinishLoadedStreams(CSeq* seq) override;
};

CProjectSections& ProjectSections();

}  // namespace app
