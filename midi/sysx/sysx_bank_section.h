// The project file's section of system-exclusive banks: a u32 count, then per
// bank its u32 number and the bank object, in ascending number order. On load
// each bank is made in the project under its number before its body is read.
// Thread that saves or loads the project.
#pragma once

#include "platform/com/hresult.h"

class CSeq;
struct IStream;

// Writing saves the project's banks at the stream's position; otherwise they
// are read from it. A bank that cannot be made (its number taken or out of
// range) fails with E_OUTOFMEMORY; a damaged body fails with its read error,
// and the bank being read is taken out of the project again.
HRESULT ExchangeProjectSysxBanks(CSeq* seq, IStream* stream, bool writing);
