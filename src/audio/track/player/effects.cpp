/*
 * Runs a song's effects over interleaved stereo float samples. EffectChain::make turns each effect
 * into a processor with its coefficients worked out and its delay memory allocated. Step carries
 * one input frame, updates the processor it visits and returns the output, which feeds the next
 * processor. Because that state lasts from frame to frame, frames must be processed in order.
 * chain_bytes takes its delay lengths from the same helpers as make, so it can tell the memory
 * needed without allocating it.
 */
#include "audio/track/player/effects.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric.h"

namespace audio::effects {
namespace {

namespace fx = song::note::effect;
constexpr float kTwoPi = 6.2831855f;

// Smoothing factor of a one-pole filter: cutoff 1000 at rate 44100 gives 1 - exp(-0.1425), about
// 0.133. A cutoff that is negative, zero or NaN gives 0, with which a lowpass stays silent and a
// highpass lets its input through.
float one_pole(float cutoff, float rate) { return 1.0f - std::exp(-kTwoPi * std::fmax(cutoff, 0.0f) / rate); }

float param_value(const Params* params, const std::string& name) {
  // A missing map and a missing name both read as 0, which selects the effect's cutoff_at_0.
  if (!params) return 0.0f;
  const auto it = params->find(name);
  return it == params->end() ? 0.0f : it->second;
}

// A line longer than max_frames is never read back within the run, so max_frames + 1 sounds the
// same and bounds the memory.
std::size_t bounded(std::size_t n, std::size_t max_frames) { return std::min(n, max_frames + 1); }

// A delay of the input's length or more only ever reads zeros: it needs no buffer.
std::size_t echo_frames(const fx::Echo& echo, float rate, std::size_t max_frames) {
  // A delay of 0.25 at rate 44100 is 11025 frames. The minimum is 1, because a length of 0 is kept
  // to mean that no buffer is needed.
  const auto d =
      std::max<std::size_t>(1, common::saturating_cast<std::size_t>(std::floor(rate * std::fmax(echo.delay, 0.0f))));
  return d >= max_frames ? 0 : d;
}

// The predelay's frames, then the four lines' (before a line's 0 is raised to 1).
std::array<std::size_t, 5> reverb_frames(const fx::Reverb& r, float rate, std::size_t max_frames) {
  // Maps room_size 0 to 1 onto a scale of 0.1 to 1, so the 1553 line has 155 frames in the
  // smallest room and 1553 in the largest.
  const float s = std::fma(r.room_size, 0.9f, 0.1f);
  const auto line = [&](float n) {
    return bounded(common::saturating_cast<std::size_t>(std::floor(n * s)), max_frames);
  };
  const std::size_t p = common::saturating_cast<std::size_t>(rate * r.predelay) / 2;
  return {bounded(p, max_frames), line(1553), line(1579), line(1597), line(1613)};
}

}  // namespace

Frame Bitcrusher::process(Frame x) const {
  // Rounds to steps of 1 / levels. With one bit, levels is 2, so 0.3 becomes round(0.6) / 2 = 0.5.
  return {std::round(x.first * levels) / levels, std::round(x.second * levels) / levels};
}

Reverb Reverb::make(const fx::Reverb& r, float rate, std::size_t max_frames) {
  const std::array<std::size_t, 5> n = reverb_frames(r, rate, max_frames);
  // The sign matrix in Step doubles the length of the vector it mixes. Halving decay here cancels
  // that, so decay itself is the gain of each trip round the lines.
  return Reverb{std::vector<Frame>(n[0], Frame{0, 0}),
                {DelayLine(n[1]), DelayLine(n[2]), DelayLine(n[3]), DelayLine(n[4])},
                r.decay * 0.5f,
                r.mix};
}

EffectChain EffectChain::make(std::span<const song::Effect> effects, std::uint32_t sample_rate, const Params* params,
                              std::size_t max_frames) {
  const auto rate = static_cast<float>(sample_rate);
  EffectChain chain;
  // The order of the effects is kept as the order of processing.
  for (const song::Effect& e : effects) {
    if (const auto* lp = std::get_if<fx::Lowpass>(&e)) {
      chain.processors.emplace_back(Lowpass{one_pole(lp->cutoff, rate)});
    } else if (const auto* hp = std::get_if<fx::Highpass>(&e)) {
      chain.processors.emplace_back(Highpass{one_pole(hp->cutoff, rate)});
    } else if (const auto* lpp = std::get_if<fx::LowpassParam>(&e)) {
      const float v = param_value(params, lpp->param);
      // Straight line between the two cutoffs: from 200 to 2000, a parameter of 0.5 gives 1100. It
      // is read once here, so later changes to params do not reach the chain.
      chain.processors.emplace_back(Lowpass{one_pole(lpp->cutoff_at_0 + (lpp->cutoff_at_1 - lpp->cutoff_at_0) * v, rate)});
    } else if (const auto* hpp = std::get_if<fx::HighpassParam>(&e)) {
      const float v = param_value(params, hpp->param);
      chain.processors.emplace_back(
          Highpass{one_pole(hpp->cutoff_at_0 + (hpp->cutoff_at_1 - hpp->cutoff_at_0) * v, rate)});
    } else if (const auto* echo = std::get_if<fx::Echo>(&e)) {
      chain.processors.emplace_back(Echo{std::vector<Frame>(echo_frames(*echo, rate, max_frames), Frame{0, 0}),
                                         std::fmin(std::fmax(echo->feedback, 0.0f), 0.95f),
                                         std::fmin(std::fmax(echo->mix, 0.0f), 1.0f)});
    } else if (const auto* trem = std::get_if<fx::Tremolo>(&e)) {
      chain.processors.emplace_back(
          Tremolo{static_cast<double>(trem->rate * kTwoPi / rate), std::fmin(std::fmax(trem->depth, 0.0f), 1.0f)});
    } else if (const auto* bits = std::get_if<fx::Bitcrusher>(&e)) {
      // Limits the depth to 1 to 16 bits; the processor gets 2^n levels, so 16 bits give 65536.
      const int n = bits->bits == 0 ? 1 : std::min<int>(bits->bits, 16);
      chain.processors.emplace_back(Bitcrusher{std::ldexp(1.0f, n)});
    } else if (const auto* comp = std::get_if<fx::Compressor>(&e)) {
      chain.processors.emplace_back(Compressor{comp->threshold, comp->ratio,
                                               std::exp(-1.0f / (rate * std::fmax(comp->attack, 0.0001f))),
                                               std::exp(-1.0f / (rate * std::fmax(comp->release, 0.0001f)))});
    } else if (const auto* eq = std::get_if<fx::Eq>(&e)) {
      // Decibels to linear gain: 6 dB is about 1.995 and 0 dB is exactly 1.
      const float g = std::pow(10.0f, eq->low_db / 20.0f);
      const float h = std::pow(10.0f, eq->high_db / 20.0f);
      constexpr float kEps = 1.1920929e-7f;
      // With both gains at 1 the output would equal the input, so no processor is added.
      if (std::fabs(g - 1.0f) < kEps && std::fabs(h - 1.0f) < kEps) continue;
      const auto fc = static_cast<float>((static_cast<double>(eq->low_freq) + eq->high_freq) * 0.5);
      // The difference is stored because Step computes h * x + (g - h) * low, which is g on the
      // lows and h on the rest.
      chain.processors.emplace_back(Eq{h, g - h, one_pole(fc, rate)});
    } else if (const auto* rev = std::get_if<fx::Reverb>(&e)) {
      chain.processors.emplace_back(Reverb::make(*rev, rate, max_frames));
    }
  }
  return chain;
}

// Must follow make: echoes and reverbs are what allocates delay frames there, and a new effect
// with a buffer has to be added in both places. Sums and the final product stop at SIZE_MAX
// instead of wrapping, so a huge chain cannot look small.
std::size_t chain_bytes(std::span<const song::Effect> effects, std::uint32_t sample_rate, std::size_t max_frames) {
  const auto rate = static_cast<float>(sample_rate);
  std::size_t frames = 0;
  const auto add = [&frames](std::size_t n) { frames = n > SIZE_MAX - frames ? SIZE_MAX : frames + n; };
  for (const song::Effect& e : effects) {
    if (const auto* echo = std::get_if<fx::Echo>(&e)) {
      add(echo_frames(*echo, rate, max_frames));
    } else if (const auto* rev = std::get_if<fx::Reverb>(&e)) {
      const std::array<std::size_t, 5> n = reverb_frames(*rev, rate, max_frames);
      add(n[0]);
      // A reverb line holds at least one frame even when its computed length is 0.
      for (std::size_t k = 1; k < n.size(); ++k) add(std::max<std::size_t>(n[k], 1));
    }
  }
  return frames > SIZE_MAX / sizeof(Frame) ? SIZE_MAX : frames * sizeof(Frame);
}

namespace {

// Visitor with one overload per processor kind. The processors come by reference because their
// filter memory, positions and phases change with each frame.
struct Step {
  Frame x;
  Frame operator()(Lowpass& p) {
    p.y.first = p.y.first + p.a * (x.first - p.y.first);
    p.y.second = p.y.second + p.a * (x.second - p.y.second);
    return p.y;
  }
  Frame operator()(Highpass& p) {
    // Follows changes of the input and lets a constant level decay to zero, which is why the
    // previous input is kept as well.
    p.y.first = (1.0f - p.a) * (p.y.first + x.first - p.x_prev.first);
    p.y.second = (1.0f - p.a) * (p.y.second + x.second - p.x_prev.second);
    p.x_prev = x;
    return p.y;
  }
  Frame operator()(Echo& p) {
    // The echo would not come back within max_frames, so it counts as silence. This holds only
    // while the chain processes no more frames than make was told.
    if (p.buffer.empty()) return {x.first * (1.0f - p.mix) + 0.0f * p.mix, x.second * (1.0f - p.mix) + 0.0f * p.mix};
    Frame& slot = p.buffer[p.pos];
    // The slot must be read before it is overwritten: it holds what was stored one full buffer
    // length ago. With 3 slots, the fourth frame reads the first.
    const Frame d = slot;
    slot = {x.first + d.first * p.feedback, x.second + d.second * p.feedback};
    if (++p.pos == p.buffer.size()) p.pos = 0;
    return {x.first * (1.0f - p.mix) + d.first * p.mix, x.second * (1.0f - p.mix) + d.second * p.mix};
  }
  Frame operator()(Tremolo& p) {
    // The sine is moved into 0 to 1, so the gain swings between 1 - depth and 1; depth 0.5 starts
    // at 0.75.
    const float gain = (static_cast<float>(std::sin(p.phase)) * 0.5f + 0.5f) * p.depth + (1.0f - p.depth);
    p.phase += p.step;
    return {x.first * gain, x.second * gain};
  }
  Frame operator()(Bitcrusher& p) { return p.process(x); }
  Frame operator()(Compressor& p) {
    const float l = std::fabs(x.first);
    const float r = std::fabs(x.second);
    float peak = std::isnan(r) ? l : std::max(l, r);
    // Keeps peak above zero for silence and NaN, since the next line divides by it.
    peak = std::fmax(peak, 1.1920929e-7f);
    // Gain that brings the peak onto the compressed curve: threshold 0.5, ratio 4 and peak 0.9 aim
    // for 0.6, a gain of about 0.667.
    const float target = peak > p.threshold ? ((peak - p.threshold) / p.ratio + p.threshold) / peak : 1.0f;
    const float c = p.gain > target ? p.attack : p.release;
    p.gain = p.gain + (target - p.gain) * c;
    return {x.first * p.gain, x.second * p.gain};
  }
  Frame operator()(Eq& p) {
    p.lp.first = p.lp.first + p.a * (x.first - p.lp.first);
    p.lp.second = p.lp.second + p.a * (x.second - p.lp.second);
    return {p.high_gain * x.first + p.low_minus_high * p.lp.first,
            p.high_gain * x.second + p.low_minus_high * p.lp.second};
  }
  Frame operator()(Reverb& p) {
    Frame in = x;
    // Only the signal entering the lines is delayed here; the dry part of the output uses x
    // directly.
    if (!p.predelay.empty()) {
      in = p.predelay[p.ppos];
      p.predelay[p.ppos] = x;
      if (++p.ppos == p.predelay.size()) p.ppos = 0;
    }
    Frame d[4];
    // All four outputs are read before any line is written, because each new value mixes all of
    // them.
    for (int i = 0; i < 4; ++i) d[i] = p.lines[i].buffer[p.lines[i].pos];
    const float f = p.feedback;
    const float l0 = d[0].first, l1 = d[1].first, l2 = d[2].first, l3 = d[3].first;
    const float r0 = d[0].second, r1 = d[1].second, r2 = d[2].second, r3 = d[3].second;
    // The sign patterns are mutually orthogonal, so feedback spreads over the lines without one
    // pattern being favoured.
    const Frame w[4] = {
        {in.first + f * (l0 + l1 + l2 + l3), in.second + f * (r0 + r1 + r2 + r3)},
        {in.first + f * (l0 - l1 + l2 - l3), in.second + f * (r0 - r1 + r2 - r3)},
        {in.first + f * (l0 + l1 - l2 - l3), in.second + f * (r0 + r1 - r2 - r3)},
        {in.first + f * (l0 - l1 - l2 + l3), in.second + f * (r0 - r1 - r2 + r3)},
    };
    for (int i = 0; i < 4; ++i) {
      DelayLine& line = p.lines[i];
      line.buffer[line.pos] = w[i];
      if (++line.pos == line.buffer.size()) line.pos = 0;
    }
    // The factor 0.25 averages the four lines, so the wet level does not grow with their number.
    return {x.first * (1.0f - p.mix) + p.mix * 0.25f * (l0 + l1 + l2 + l3),
            x.second * (1.0f - p.mix) + p.mix * 0.25f * (r0 + r1 + r2 + r3)};
  }
};

}  // namespace

Frame EffectChain::process(Frame x) {
  for (Processor& p : processors) x = std::visit(Step{x}, p);
  return x;
}

void apply_effects(std::span<float> buffer, std::span<const song::Effect> effects, std::uint32_t sample_rate,
                   const Params* params) {
  // An odd last float belongs to no frame and is left unchanged. The frame count also serves as
  // max_frames, so delay memory is bounded by the buffer's length.
  const std::size_t frames = buffer.size() / 2;
  EffectChain chain = EffectChain::make(effects, sample_rate, params, frames);
  // Each processor in turn over a block of frames that stays in cache, block after
  // block: the same as the chain frame by frame.
  constexpr std::size_t kBlock = 2048;
  for (std::size_t from = 0; from < frames; from += kBlock) {
    const std::size_t to = std::min(from + kBlock, frames);
    for (Processor& p : chain.processors) {
      // The variant is dispatched once per processor and block, not once per frame.
      std::visit(
          [&](auto& processor) {
            for (std::size_t k = from; k < to; ++k) {
              const Frame out = Step{{buffer[2 * k], buffer[2 * k + 1]}}(processor);
              buffer[2 * k] = out.first;
              buffer[2 * k + 1] = out.second;
            }
          },
          p);
    }
  }
}

// Same step as a Lowpass in a chain, without building one. The filter memory is local and starts
// anew with each call, so a sound filtered in pieces would not match one filtered whole.
void apply_lowpass(std::span<float> buffer, float cutoff, std::uint32_t sample_rate) {
  const std::size_t frames = buffer.size() / 2;
  Lowpass p{one_pole(cutoff, static_cast<float>(sample_rate))};
  for (std::size_t k = 0; k < frames; ++k) {
    const Frame out = Step{{buffer[2 * k], buffer[2 * k + 1]}}(p);
    buffer[2 * k] = out.first;
    buffer[2 * k + 1] = out.second;
  }
}

}  // namespace audio::effects
