/*
 * Hands the lower layers pointers to the missing-file handler, the import's locate dialog and the
 * plug-in question, and takes them back again. When the handler relocates files it calls back
 * here, and the open documents are walked to find the project showing that audio document.
 */
#include "ui/dialogs/media/media_wiring.h"

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "files/omf_missing_file.h"
#include "model/seq/seq.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/win_app.h"
#include "model/seq/seq_services.h"
#include "ui/dialogs/media/missing_file_handler.h"
#include "ui/dialogs/media/omf_missing_file_dlg.h"
#include "ui/dialogs/media/plug_in_prompts.h"
#include "ui/shell/quorvane_doc.h"

namespace media_dialogs {

void MarkRelocatedProjectModified(CAudDocument* document) {
    CWinApp* app = AfxGetApp();
    if (!app || !document) return;
    for (CDocTemplate* docTemplate : app->GetDocTemplates()) {
        for (CDocument* doc : docTemplate->GetDocuments()) {
            // Documents of another kind fail the cast and are passed over, as is a project whose
            // GetSeq gives null.
            auto* project = dynamic_cast<CQuorvaneDoc*>(doc);
            CSeq* seq = project ? project->GetSeq() : nullptr;
            if (seq && seq->GetAudioDocument() == static_cast<IAudioDocument*>(document))
                project->SetModifiedWhileLoading(TRUE);
        }
    }
}

namespace {

// Built on first use and kept until the program ends, because the import handler is given its bare
// address.
CProgramOmfMissingFileDialog& OmfDialog() {
    static CProgramOmfMissingFileDialog dialog;
    return dialog;
}

}  // namespace

void InstallMediaDialogs() {
    CMissingFileHandler& handler = GetProgramMissingFileHandler();
    // The notice is set before the handler is installed, so the audio layer cannot relocate a file
    // while nobody marks its project.
    handler.SetRelocatedNotice(&MarkRelocatedProjectModified);
    InstallMissingFileHandler();
    InstallOMFMissingFileHandler().SetDialog(&OmfDialog());
    SetAskLoadPlugInPrompt(&AskLoadPlugIn);
}

void RemoveMediaDialogs() {
    SetMissingFileHandler(nullptr);
    GetProgramMissingFileHandler().SetRelocatedNotice(nullptr);
    InstallOMFMissingFileHandler().SetDialog(nullptr);
    SetAskLoadPlugInPrompt(nullptr);
}

}  // namespace media_dialogs
