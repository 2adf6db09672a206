#pragma once
// FFmpeg, opened when a sample file is first decoded or a clip's sound first encoded: the
// tools that do neither (a screenshot, a benchmark) never load its many libraries.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace avlib {

// Every FFmpeg function the program calls.
#define DOVR_AVLIB_FUNCTIONS(X)                                                            \
  X(av_channel_layout_copy) X(av_channel_layout_default) X(av_channel_layout_uninit)      \
  X(av_find_best_stream) X(av_find_input_format) X(av_frame_alloc) X(av_frame_free)       \
  X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_unref) X(av_free)           \
  X(av_freep) X(av_log_get_level) X(av_log_set_level) X(av_malloc) X(av_packet_alloc)     \
  X(av_packet_free) X(av_packet_unref) X(av_read_frame) X(av_rescale_rnd) X(av_strdup)    \
  X(av_strerror) X(avcodec_alloc_context3) X(avcodec_find_encoder_by_name)                \
  X(avcodec_free_context) X(avcodec_is_open) X(avcodec_open2)                             \
  X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_receive_packet)     \
  X(avcodec_send_frame) X(avcodec_send_packet) X(avformat_alloc_context)                  \
  X(avformat_close_input) X(avformat_find_stream_info) X(avformat_open_input)             \
  X(avio_alloc_context) X(avio_context_free) X(swr_alloc_set_opts2) X(swr_convert)        \
  X(swr_free) X(swr_get_out_samples) X(swr_init)

// The functions by their own names, e.g. `avlib::ff().avcodec_open2(...)`.
struct Functions {
#define DOVR_AVLIB_FIELD(name) decltype(&::name) name = nullptr;
  DOVR_AVLIB_FUNCTIONS(DOVR_AVLIB_FIELD)
#undef DOVR_AVLIB_FIELD
};

// Opens the libraries on the first call (once per process, from any thread). Null when a
// library or a function is missing, with the reason in `*why` when given.
const Functions* load(std::string* why = nullptr);

// The functions once load() has succeeded.
const Functions& ff();

}  // namespace avlib
