// FFmpeg's libraries (libavformat, libavcodec, libavutil, libswresample), opened when the media
// layer first calls one of them rather than when the process starts: they bring about a hundred
// further libraries (codecs, network, font and picture libraries) whose loading and start-up
// every process linking the media layer paid, also those that never touch a media file.
// Internal to platform/media: its sources call FFmpeg through ffmpeg::<function>.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <utility>

// The FFmpeg functions the media layer calls.
#define VEXIL_FFMPEG_FUNCTIONS(X) \
    X(av_channel_layout_compare) \
    X(av_channel_layout_copy) \
    X(av_channel_layout_default) \
    X(av_channel_layout_from_mask) \
    X(av_channel_layout_uninit) \
    X(av_codec_get_id) \
    X(av_codec_get_tag) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(av_frame_unref) \
    X(av_free) \
    X(av_freep) \
    X(av_interleaved_write_frame) \
    X(av_log_set_level) \
    X(av_malloc) \
    X(av_mallocz) \
    X(av_new_packet) \
    X(av_opt_set_int) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_get_side_data) \
    X(av_packet_new_side_data) \
    X(av_packet_rescale_ts) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_rescale) \
    X(av_rescale_q) \
    X(av_seek_frame) \
    X(av_write_trailer) \
    X(avcodec_alloc_context3) \
    X(avcodec_descriptor_get) \
    X(avcodec_find_decoder) \
    X(avcodec_find_encoder) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_receive_frame) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avcodec_send_packet) \
    X(avformat_alloc_context) \
    X(avformat_alloc_output_context2) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_free_context) \
    X(avformat_get_riff_audio_tags) \
    X(avformat_new_stream) \
    X(avformat_open_input) \
    X(avformat_write_header) \
    X(avio_alloc_context) \
    X(avio_closep) \
    X(avio_context_free) \
    X(avio_open) \
    X(swr_alloc_set_opts2) \
    X(swr_convert) \
    X(swr_free) \
    X(swr_get_out_samples) \
    X(swr_init)

namespace ffmpeg {

struct Functions {
#define VEXIL_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    VEXIL_FFMPEG_FUNCTIONS(VEXIL_FFMPEG_POINTER)
#undef VEXIL_FFMPEG_POINTER
};

// The functions, the libraries opened by the first call from any thread. A library or function
// that cannot be found ends the process with a message naming it, as the loader would have
// refused to start the process before.
const Functions& functions();

#define VEXIL_FFMPEG_CALL(name)                              \
    template <typename... Args>                              \
    inline auto name(Args&&... args) {                       \
        return functions().name(std::forward<Args>(args)...); \
    }
VEXIL_FFMPEG_FUNCTIONS(VEXIL_FFMPEG_CALL)
#undef VEXIL_FFMPEG_CALL

}  // namespace ffmpeg
