// The export-audio file dialog as the bounce-to-file command reaches it: the
// dialogs library registers it at start-up (tests register scripted ones).
// None registered: File > Export > Audio stays grey and the command does not
// run. User-interface thread only.
#pragma once

#include "platform/com/unknown.h"
#include "platform/media/wave_format.h"
#include "platform/system/win_scalars.h"

class BOUNCE_SETTINGS;
class CSeq;

class IExportAudioDialog {
public:
    // Shows the dialog over the project and the settings, modally; IDOK when
    // the user confirmed a target (the settings then hold the choices and
    // FileName the target), anything else when not.
    virtual int RunExportAudio(CSeq* project, BOUNCE_SETTINGS* settings) = 0;
    // The encoder options of the MP3 renderer a bounce to an MP3 file has just set up (its
    // settings object), asked from the user with the project's title, author and copyright
    // proposed for the tag; TRUE when confirmed (the renderer then holds them), FALSE abandons
    // the export (Cancel, or an object without MP3 options).
    virtual BOOL AskMp3Options(CSeq* project, IUnknown* rendererProperties) = 0;
    // The codec, format and content texts of the Windows Media renderer a bounce to a Windows
    // Media file has just set up (its settings object) for `channels` channels, asked from the
    // user with the project's title, author, description and copyright proposed; TRUE when
    // confirmed (the renderer then holds the format and the texts), FALSE abandons the export
    // (Cancel, an object without Windows Media options, or a codec list that cannot be had).
    virtual BOOL AskWmaOptions(CSeq* project, IUnknown* rendererProperties, int channels) = 0;
    // Encodes the rendered WAVE file `input` into the RealAudio file `output` with the
    // project's title, author and copyright: FALSE with message 17111 when the encoder library
    // or one of its entry points is missing, TRUE without writing anything when the user
    // cancels the RealAudio settings, else whether the encode finished.
    virtual BOOL ExportRealAudio(const WCHAR* input, const WCHAR* output, const WAVEFORMATEX* format,
                                 CSeq* project) = 0;

protected:
    ~IExportAudioDialog() = default;
};

namespace export_audio_dialog_detail {
inline IExportAudioDialog*& Registered() {
    static IExportAudioDialog* dialog = nullptr;
    return dialog;
}
}  // namespace export_audio_dialog_detail

// Null unregisters.
inline void SetExportAudioDialog(IExportAudioDialog* dialog) { export_audio_dialog_detail::Registered() = dialog; }
inline IExportAudioDialog* GetExportAudioDialog() { return export_audio_dialog_detail::Registered(); }
