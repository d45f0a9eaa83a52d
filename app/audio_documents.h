// The program's maker of a project's audio document, registered with the data model at
// start-up: each document gets the processing graph made for it. Called on the user-interface
// thread while a project is created.
#pragma once

#include "interfaces/audio_document.h"

namespace app {

// The one factory of the process.
IAudioDocumentFactory& ProgramAudioDocuments();

}  // namespace app
