// Console groups of older projects: the "Console View Groups" bag held each group of console
// controls that moved together. When such a project opens, each saved group becomes the mapping
// mode and the member parameter groups of one of the automation document's gangs, and the bag is
// removed so that this happens once. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CSeq;
struct IParamConnectionGroup;
struct IParamConnectionGroups;
struct IParamGangs;

inline constexpr const WCHAR* kConsoleViewGroupsBag = u"Console View Groups";

// The parameter group of one legacy console control on one track: the control's container class
// comes from the strip kind (0 MIDI, 1 audio, 2 to 4 the second class, 2 read as 3), its parameter
// class and index from the control id. E_INVALIDARG without groups or out; E_FAIL for another
// kind; 1 (out null) for a control that has nothing to convert or that matches no group;
// E_UNEXPECTED for a control and kind the table does not know.
HRESULT FindLegacyControlGroup(CSeq* project, std::int32_t kind, std::int32_t controlId, std::int32_t trackId,
                               IParamConnectionGroups* groups, IParamConnectionGroup** out);

// Walks the bag's records (count A + count B of them, each with its members) paired with the
// gangs in the gangs' order, until either runs out or the bytes end: each record with members
// sets its gang's mapping mode (code 0 and 1 as they are, any other 2) and attaches the member
// groups that are found, with the members' range scaled by 1/127 (1/257 for code 3). Counts are
// held to what the bytes hold: a cut record converts the members that are whole. `trackIdAt`
// gives the track id at a member's track position. S_OK, or the failure of enumerating the gangs.
HRESULT ConvertLegacyConsoleGroups(CSeq* project, const std::uint8_t* data, std::size_t size,
                                   const std::function<std::int32_t(std::int32_t)>& trackIdAt,
                                   IParamConnectionGroups* groups, IParamGangs* gangs);
