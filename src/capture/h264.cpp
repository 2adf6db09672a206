// OpenH264 behind the clip encoder.
#include <wels/codec_api.h>

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "capture/codecs.h"
#include "capture/encode.h"
#include "capture/h264_limits.h"

namespace reelcap {

namespace {

// One stage names failures to create the codec object, the other whatever fails later, including
// the setup delayed until the first picture.
constexpr const char* kEncoderStage = "H.264 encoder";
constexpr const char* kEncodeStage = "H.264 encode";

std::string native(int status) {
  return fmt::format("OpenH264 encountered an error. Native:{}", status);
}

// A check made before OpenH264 is called: status 0 and the check's own text.
Error refused(const std::string& text) { return Error::codec(kEncodeStage, native(0) + ". " + text); }

// OpenH264 takes the bitrate as a signed int; a larger value gives nullopt instead of wrapping to
// a negative rate.
std::optional<int> to_int(uint32_t v) {
  if (v > static_cast<uint32_t>(std::numeric_limits<int>::max())) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

// Makes the codec object but leaves it unconfigured; encode configures it when the first picture
// arrives.
Result<std::unique_ptr<H264Encoder>> H264Encoder::create() {
  ISVCEncoder* encoder = nullptr;
  const int status = WelsCreateSVCEncoder(&encoder);
  if (status != 0 || encoder == nullptr) return Error::codec(kEncoderStage, native(status));
  return std::unique_ptr<H264Encoder>(new H264Encoder(encoder));
}

// Uninitialize is called only if InitializeExt succeeded, and before the object is destroyed.
H264Encoder::~H264Encoder() {
  if (!encoder_) return;
  if (initialised_) encoder_->Uninitialize();
  WelsDestroySVCEncoder(encoder_);
}

std::optional<Error> H264Encoder::initialise(const Format& format, uint32_t width,
                                             uint32_t height) {
  // Runs before the size is cast to int, so the casts below cannot overflow.
  if (!h264_within_max(width, height)) {
    return refused(fmt::format("Encoder max resolution {0}x{1} horizontal or {1}x{0} vertical",
                               kH264MaxLongSide, kH264MaxShortSide));
  }
  const std::optional<int> bitrate = to_int(format.video_bitrate);
  if (!bitrate) {
    return refused(fmt::format(
        "Could not covert value: {} is out of range for a 32-bit signed integer",
        format.video_bitrate));
  }
  // Integer division: 60 ticks a second at 2 ticks a frame give 30. The divisor must not be zero,
  // and the same quotient sets the intra period below.
  const float fps = static_cast<float>(format.tick_rate / format.ticks_per_frame);

  SEncParamExt p;
  // Fills the whole structure first; the assignments below then override single fields, so this
  // call must stay ahead of them.
  if (const int status = encoder_->GetDefaultParams(&p); status != 0) {
    return Error::codec(kEncodeStage, native(status));
  }
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = static_cast<int>(width);
  p.iPicHeight = static_cast<int>(height);
  p.iTargetBitrate = *bitrate;
  p.iRCMode = RC_BITRATE_MODE;
  p.fMaxFrameRate = fps;
  p.iTemporalLayerNum = 1;
  p.iSpatialLayerNum = 1;
  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = static_cast<int>(width);
  layer.iVideoHeight = static_cast<int>(height);
  layer.fFrameRate = fps;
  layer.iSpatialBitrate = *bitrate;
  layer.iMaxSpatialBitrate = *bitrate;
  layer.uiLevelIdc = LEVEL_4_2;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  layer.sSliceArgument.uiSliceNum = 1;
  // Writes the colour description into the stream. It has to agree with to_i420, which produces
  // limited-range BT.601; a mismatch would make players show shifted colours.
  layer.bVideoSignalTypePresent = true;
  layer.bFullRange = false;
  layer.bColorDescriptionPresent = true;
  layer.uiColorPrimaries = 6;           // SMPTE 170M
  layer.uiTransferCharacteristics = 6;  // SMPTE 170M
  layer.uiColorMatrix = 6;              // SMPTE 170M
  p.iComplexityMode = LOW_COMPLEXITY;
  p.uiIntraPeriod = format.tick_rate / format.ticks_per_frame;  // one IDR picture a second
  // Keeps the parameter set ids the same at later IDR pictures. The MP4 writer takes the SPS and
  // PPS from the first picture, and later slices must still refer to them.
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  // Rate control may not drop pictures to hold the bitrate, since a pushed frame is expected to
  // become a sample.
  p.bEnableFrameSkip = false;
  p.iMinQp = 0;
  p.iMaxQp = 51;
  p.bEnableLongTermReference = false;
  p.iLtrMarkPeriod = 30;
  p.iMultipleThreadIdc = 4;
  p.iLoopFilterDisableIdc = 0;
  p.bEnableDenoise = false;
  p.bEnableBackgroundDetection = true;
  p.bEnableAdaptiveQuant = true;
  p.bEnableSceneChangeDetect = true;

  // Quiet from the start: the parameter check itself warns on standard error otherwise.
  int trace = 0;
  encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
  if (const int status = encoder_->InitializeExt(&p); status != 0) {
    return Error::codec(kEncodeStage, native(status));
  }
  // Set before the remaining options, so the destructor also uninitialises when one of those
  // fails.
  initialised_ = true;
  if (const int status = encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace); status != 0) {
    return Error::codec(kEncodeStage, native(status));
  }
  int data_format = videoFormatI420;
  if (const int status = encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &data_format);
      status != 0) {
    return Error::codec(kEncodeStage, native(status));
  }
  return std::nullopt;
}

// The first call fixes the size and rate from its arguments; later calls do not read the format
// again.
Result<H264Encoder::Picture> H264Encoder::encode(const Format& format, const I420& picture) {
  if (!initialised_) {
    if (auto error = initialise(format, picture.width, picture.height)) return *std::move(error);
  }
  SSourcePicture source{};
  source.iColorFormat = videoFormatI420;
  source.iPicWidth = static_cast<int>(picture.width);
  source.iPicHeight = static_cast<int>(picture.height);
  // Rows are packed without padding, so the strides are the plane widths: 64 for luma and 32 for
  // chroma in a 64-pixel picture.
  source.iStride[0] = static_cast<int>(picture.width);
  source.iStride[1] = static_cast<int>(picture.width / 2);
  source.iStride[2] = static_cast<int>(picture.width / 2);
  source.pData[0] = const_cast<uint8_t*>(picture.y.data());
  source.pData[1] = const_cast<uint8_t*>(picture.u.data());
  source.pData[2] = const_cast<uint8_t*>(picture.v.data());
  // Timing is not carried in the codec; the clip encoder derives durations from its ticks.
  source.uiTimeStamp = 0;

  SFrameBSInfo info{};
  if (const int status = encoder_->EncodeFrame(&source, &info); status != cmResultSuccess) {
    return Error::codec(kEncodeStage, native(status));
  }
  Picture out;
  out.idr = info.eFrameType == videoFrameTypeIDR;
  // Bounds the index into the fixed sLayerInfo array, whatever count comes back.
  const int layers = std::clamp(info.iLayerNum, 0, MAX_LAYER_NUM_OF_FRAME);
  for (int l = 0; l < layers; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    // A layer's NAL units lie back to back in one buffer, with only their lengths listed. Lengths
    // 10, 4 and 200 put them at offsets 0, 10 and 14. A negative length counts as zero, so the
    // position does not move backwards.
    const uint8_t* at = layer.pBsBuf;
    for (int n = 0; n < layer.iNalCount; ++n) {
      const auto length = static_cast<std::size_t>(std::max(layer.pNalLengthInByte[n], 0));
      out.nals.emplace_back(at, length);
      at += length;
    }
  }
  return out;
}

}  // namespace reelcap
