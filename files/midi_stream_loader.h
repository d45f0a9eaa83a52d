// The Standard MIDI File reader as the MIDI engine reaches it to fill a
// project from a stream (a plug-in's private project, clipboard data): the
// stream's bytes from its position on are read as a MIDI file through
// LoadFromStream. User-interface thread.
#pragma once

#include "interfaces/seq_stream_loader.h"

ISeqStreamLoader& GetMidiFileStreamLoader();
