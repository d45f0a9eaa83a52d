// CCmdCreateClips: turns the selected events of each track into one new clip of that track.
// The selected events leave their streams and gather, per track, in a stream the command makes;
// audio events and envelope shapes crossing From or Thru are cut there first so that only the
// part inside the range moves. Streams left empty are deleted. No options, no dialog.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "model/time/xtime.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CSeq;

class CCmdCreateClips : public CCommand, public IForEachEvent, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32852;

    explicit CCmdCreateClips(CSeq* project);

    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CStream* stream) override;

private:
    // The new stream of the event's track, made on first use; null when it cannot be made.
    CStream* NewStreamFor(CStream* stream);
    // The index of the part from `time` that the splitter added after event `index`.
    static std::int32_t FindSecondPart(CStream* stream, std::int32_t index, const CXTime& time);

    CSelection* m_selection = nullptr;
    std::map<std::int32_t, CStream*> m_newStreams;
    std::vector<CStream*> m_emptied;
    bool m_split = false;
    CXTime m_from;
    CXTime m_thru;
    int m_pass = 0;
};
