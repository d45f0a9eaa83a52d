// The track view's envelope lists: commands 33555 to 33560 each show the envelopes of one group
// of parameters (pan, volume, sends, other, mute and MIDI) on every track.
#pragma once

#include <cstdint>
#include <span>

#include "interfaces/envelope_manager.h"

inline constexpr std::uint32_t kFirstEnvelopeListCommand = 33555;
inline constexpr std::uint32_t kLastEnvelopeListCommand = 33560;

// The parameters command `id` shows, in order; empty for any other id.
std::span<const EnvelopeParamRef> TVEnvelopeListOf(std::uint32_t id);

// Has the manager show every parameter of command `id` on all tracks; FALSE, with nothing
// asked, without a manager or for an id that is not an envelope list.
bool TVShowEnvelopeList(IEnvelopeManager* manager, std::uint32_t id);
