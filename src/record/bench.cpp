/*
 * Benchmarks named game scenarios on a headless GPU device and returns a text report. `run` checks
 * the options, counts the effects work of one frame for each scenario, and then times the ride
 * scenarios over many steps. Both passes open a fresh `Bed` per scenario, so no state carries over
 * from one measurement to the next. Counting uses effects built with GPU counters, while timing
 * asks for them without. Errors travel upward as strings, and `run` puts the scenario name in
 * front.
 */
#include "record/bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "capture/stillcap.h"
#include "common/numeric.h"
#include "fx/effects.h"
#include "record/bench_report.h"
#include "record/shots.h"
#include "record/stage.h"
#include "shell/effects_layer.h"
#include "shell/frame.h"
#include "shell/world_layer.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The frame and the textures it draws into are all created with this format.
constexpr gpu::TextureFormat kFormat = gpu::TextureFormat::Rgba8Unorm;
constexpr uint32_t kWarmUpTicks = 30;

// Used when the caller names no scenario.
constexpr std::array<std::string_view, 8> kDefaults{"ride",       "boost",       "bike",
                                                    "foot",       "the-gap",     "bonegrinder",
                                                    "sandwall",   "title"};

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Scenarios with these names are timed step by step in addition to being counted.
bool rides(std::string_view name) { return name == "ride" || name == "boost"; }

// The state of the frame's effects, when they are the game's effects layer.
const fx::Effects* effects_of(frame::Frame& frame) {
  const auto* layer = dynamic_cast<const game::EffectsLayer*>(frame.effects());
  return layer ? &layer->state() : nullptr;
}

frame::View view_for(const app::App& app, frame::Size size) {
  return frame::view_of(app.session.camera, size, app.play_clock);
}

// A staged app with its own device and frame.
struct Bed {
  app::App app;
  stillcap::Headless gpu;
  // Empty until `open_bed` has placed the app and device in their final location. As the last
  // member it is destroyed first, before the device it was created from.
  std::optional<frame::Frame> frame;
};

// `counting` builds the effects with their GPU work counters.
std::variant<std::unique_ptr<Bed>, std::string> open_bed(std::string_view name, frame::Size size,
                                                         bool counting) {
  shots::Staged staged = shots::stage(name);
  if (auto* error = std::get_if<std::string>(&staged)) return std::move(*error);
  stillcap::Result<stillcap::Headless> headless = stillcap::Headless::blocking();
  if (!headless) return headless.error().message();
  // `run` has already checked the size on its own; this time the device is there to check it
  // against.
  if (auto error = shots::size_error(headless->device, size)) return *std::move(error);
  auto bed = std::unique_ptr<Bed>(
      new Bed{std::move(std::get<app::App>(staged)), std::move(headless).value(), std::nullopt});
  frame::Layers layers = game::frame_layers();
  if (counting && layers.effects) {
    // Wraps the layer's factory so that its last argument is true whatever the frame passes. The
    // original factory is moved into the lambda, which then replaces it.
    layers.effects = [made = std::move(layers.effects)](const gpu::Device& device, gpu::TextureFormat format,
                                                        bool) { return made(device, format, true); };
  }
  bed->frame = frame::Frame::create(bed->gpu.device, bed->gpu.queue, kFormat, size, bed->app,
                                    std::move(layers));
  if (!bed->frame) return std::string("frame setup failed");
  return bed;
}

std::variant<Counts, std::string> count_scenario(std::string_view name, frame::Size size) {
  auto opened = open_bed(name, size, true);
  if (auto* error = std::get_if<std::string>(&opened)) return std::move(*error);
  Bed& bed = *std::get<std::unique_ptr<Bed>>(opened);
  const gpu::Device& device = bed.gpu.device;
  const gpu::Queue& queue = bed.gpu.queue;
  frame::Frame& frame = *bed.frame;

  // Only the frame is advanced here; the app stays in its staged state.
  for (uint32_t i = 0; i < kWarmUpTicks; ++i) frame.update(bed.app, shots::kStep);

  const fx::Effects* effects = effects_of(frame);
  // Covers three cases: the effects layer is of another type, it has no GPU part, or it was built
  // without a counter buffer.
  if (!effects || !effects->gpu() || !effects->gpu()->counters()) {
    return std::string("effects were built without counters");
  }
  const gpu::Buffer& counters = effects->gpu()->counters();
  // Cleared right before the render, so the slots hold the work of a single frame.
  const std::vector<std::byte> zeros(counters.size());
  queue.write_buffer(counters, 0, zeros);

  const gpu::Texture target = shots::render_target(device, size, kFormat);
  frame.render(device, queue, target, size, bed.app);
  auto slots = read_counters(device, queue, counters);
  if (auto* error = std::get_if<std::string>(&slots)) return std::move(*error);
  const std::array<uint64_t, 8>& s = std::get<std::array<uint64_t, 8>>(slots);

  // The counters know nothing of how many volumes and sprites were prepared, so the list is built
  // again on the CPU. Neither app nor frame has been updated since the render, so it starts from
  // the same state.
  const fx::Prepared prepared = effects->prepare(view_for(bed.app, size), bed.app);
  Counts counts;
  counts.volumes = prepared.volumes.size();
  counts.sprites = prepared.sprites.sprites.size();
  counts.volume_fragments = s[fx::VOLUME_FRAGMENTS];
  counts.marches = s[fx::VOLUME_MARCHES];
  counts.march_steps = s[fx::MARCH_STEPS];
  counts.shaded_steps = s[fx::SHADED_STEPS];
  counts.volume_noise = s[fx::VOLUME_NOISE];
  counts.sprite_fragments = s[fx::SPRITE_FRAGMENTS];
  counts.sprite_noise = s[fx::SPRITE_NOISE];
  // One composite over the full frame as soon as there is a volume: 1280 by 720 gives 921600. The
  // cast makes the product 64 bits wide.
  counts.composite_pixels =
      prepared.volumes.empty() ? 0 : static_cast<uint64_t>(size.width) * size.height;
  return counts;
}

// Running totals since the effects were created. `ride` takes them before and after its loop and
// reports the difference.
struct EffectTotals {
  uint64_t spawned = 0;
  fx::GpuStats stats{};
};

EffectTotals totals(const fx::Effects* effects) {
  if (!effects) return {};
  EffectTotals t{effects->particles.spawned, {}};
  if (effects->gpu()) t.stats = effects->gpu()->stats();
  return t;
}

// One stage recorded into its own encoder, then submitted and waited for.
template <class Record>
std::variant<double, std::string> stage_time(const gpu::Device& device, const gpu::Queue& queue,
                                             const char* label, Record record) {
  const Clock::time_point start = Clock::now();
  const gpu::CommandEncoder encoder = device.create_command_encoder({.label = label});
  record(encoder);
  // Encoding time is taken before the submit, and `finish` adds the time until the device is done.
  // Waiting after each stage keeps its GPU work out of the next stage's time.
  const double encoding = millis(Clock::now() - start);
  auto waited = finish(device, queue, encoder);
  if (auto* error = std::get_if<std::string>(&waited)) return std::move(*error);
  return encoding + std::get<double>(waited);
}

std::variant<RideRow, std::string> ride(std::string_view name, const Options& options) {
  const frame::Size size = options.size;
  // No counters are requested, as their extra GPU work would be part of the measured times.
  auto opened = open_bed(name, size, false);
  if (auto* error = std::get_if<std::string>(&opened)) return std::move(*error);
  Bed& bed = *std::get<std::unique_ptr<Bed>>(opened);
  const gpu::Device& device = bed.gpu.device;
  const gpu::Queue& queue = bed.gpu.queue;
  frame::Frame& frame = *bed.frame;
  app::App& app = bed.app;

  const gpu::Texture texture = shots::render_target(device, size, kFormat);
  const frame::DepthBuffer depth = frame::DepthBuffer::create(device, size);
  // Must not be zero: the averages divide by it and the maximum is read from a list with one entry
  // per step. `run` refuses zero before any ride starts.
  const uint64_t steps = options.ride_steps;
  std::vector<double> frame_times;
  frame_times.reserve(static_cast<std::size_t>(steps));
  const EffectTotals start = totals(effects_of(frame));

  app::RideInput controls = shots::cruise();
  controls.boost = name == "boost";
  Clock::duration update_total{};
  uint64_t peak_live = 0, sprite_sum = 0, sort_sum = 0;
  double world_sum = 0, riders_sum = 0, effects_sum = 0, ui_sum = 0;

  for (uint64_t step = 0; step < steps; ++step) {
    // The update time covers the game step, the frame's reaction to its events and the frame's own
    // update.
    const Clock::time_point update_start = Clock::now();
    const app::AppEvents events = app.update({}, controls, shots::kStep);
    frame.react(events, app);
    frame.update(app, shots::kStep);
    update_total += Clock::now() - update_start;

    const fx::Effects* effects = effects_of(frame);
    if (effects) {
      peak_live = std::max<uint64_t>(peak_live, effects->particles.list.size());
      // This extra `prepare` only gathers counts. It runs after the update clock has stopped and
      // before the frame clock starts, so neither includes it.
      const fx::Prepared prepared = effects->prepare(view_for(app, size), app);
      sprite_sum += prepared.sprites.sprites.size();
      sort_sum += prepared.sprites.split;
    }

    const Clock::time_point frame_start = Clock::now();
    const frame::Target target{texture.create_view(), depth.view, kFormat};
    const frame::View view = view_for(app, size);

    double times[3] = {};
    const char* labels[3] = {"bench world", "bench riders", "bench effects"};
    // The stages draw into the same target in this order. A missing layer still submits an empty
    // encoder, so its time is the bare cost of a submission.
    for (int s = 0; s < 3; ++s) {
      auto timed = stage_time(device, queue, labels[s], [&](const gpu::CommandEncoder& encoder) {
        if (s == 0 && frame.world()) frame.world()->draw(device, queue, encoder, target, view, app);
        if (s == 1 && frame.riders()) frame.riders()->draw(device, queue, encoder, target, view);
        if (s == 2 && frame.effects()) {
          frame.effects()->draw(device, queue, encoder, target, view, app);
        }
      });
      if (auto* error = std::get_if<std::string>(&timed)) return std::move(*error);
      times[s] = std::get<double>(timed);
    }

    const Clock::time_point ui_start = Clock::now();
    // Without a canvas nothing is drawn here, and the UI time is little more than the wait below.
    if (layers::Canvas* canvas = frame.canvas()) {
      canvas->set_size(size.width, size.height, 1.0f);
      canvas->reset_transform();
      if (layers::Ui* ui = frame.ui()) {
        ui->draw(*canvas, app, view,
                 {static_cast<float>(size.width), static_cast<float>(size.height)});
      }
      if (auto commands = canvas->flush_to_output(texture)) queue.submit(std::move(*commands));
    }
    // Waits for the canvas commands, so that the UI time and the frame time include their GPU
    // work.
    if (auto error = device.poll(true)) return error->message;
    const Clock::time_point frame_end = Clock::now();

    // Runs from before the world stage to after the UI wait, so it also contains the small gaps
    // between stages and can exceed the sum of the four parts.
    frame_times.push_back(millis(frame_end - frame_start));
    world_sum += times[0];
    riders_sum += times[1];
    effects_sum += times[2];
    ui_sum += millis(frame_end - ui_start);
  }

  const fx::Effects* effects = effects_of(frame);
  const EffectTotals end = totals(effects);
  RideRow row{std::string(name), {}, {}};
  RideCounts& c = row.counts;
  // Riding backwards gives a negative speed, which `fabs` turns positive before the conversion to
  // an unsigned count.
  c.speed = common::saturating_cast<uint64_t>(std::fabs(app.session.bike.speed));
  c.peak_live = peak_live;
  c.end_live = effects ? effects->particles.list.size() : 0;
  // Integer division drops the remainder: 1000 particles over 300 steps are reported as 3 per
  // step.
  c.spawn_per_step = (end.spawned - start.spawned) / steps;
  c.sprites_per_step = sprite_sum / steps;
  c.sort_per_step = sort_sum / steps;
  // Buffers and binds are totals for the whole ride, unlike the per-step values around them.
  c.buffers = end.stats.buffers - start.stats.buffers;
  c.binds = end.stats.binds - start.stats.binds;
  c.bytes_per_step = (end.stats.bytes - start.stats.bytes) / steps;
  c.draws_per_step = (end.stats.draws - start.stats.draws) / steps;

  const double n = static_cast<double>(steps);
  RideTiming& t = row.timing;
  t.world = world_sum / n;
  t.riders = riders_sum / n;
  t.effects = effects_sum / n;
  t.ui = ui_sum / n;
  t.update = millis(update_total) / n;
  double render_sum = 0;
  for (double time : frame_times) render_sum += time;
  t.render_avg = render_sum / n;
  // Comparing keys instead of the doubles keeps the ordering valid even for a NaN, which a plain
  // `<` cannot place.
  t.max = *std::max_element(frame_times.begin(), frame_times.end(), [](double a, double b) {
    return common::total_order_key(a) < common::total_order_key(b);
  });
  // Gives the list away, so the sum and the maximum have to be taken before it.
  t.median = median(std::move(frame_times));
  return row;
}

}  // namespace

std::span<const std::string_view> default_scenarios() { return kDefaults; }

std::variant<std::string, Failure> run(std::span<const std::string> names, const Options& options) {
  std::vector<std::string> list(names.begin(), names.end());
  if (list.empty()) list.assign(kDefaults.begin(), kDefaults.end());

  // Checked before any device is opened. The message names the first scenario, since the size
  // applies to all of them.
  if (auto error = shots::size_error(options.size)) return Failure{list.front() + ": " + *error};
  const auto first_ride = std::find_if(list.begin(), list.end(),
                                       [](const std::string& name) { return rides(name); });
  // The step limits matter only when a ride scenario is in the list; other runs accept any step
  // count.
  if (first_ride != list.end() && options.ride_steps == 0) {
    return Failure{*first_ride + ": --ride-steps needs at least 1 step"};
  }
  if (first_ride != list.end() && options.ride_steps > kMaxRideSteps) {
    return Failure{"ride: --ride-steps " + std::to_string(options.ride_steps) + " is above " +
                   std::to_string(kMaxRideSteps)};
  }

  std::vector<CountsRow> counts;
  // All counting comes before any timing. The first failure in either loop ends the run, and rows
  // gathered so far are not reported.
  for (const std::string& name : list) {
    auto counted = count_scenario(name, options.size);
    if (auto* error = std::get_if<std::string>(&counted)) return Failure{name + ": " + *error};
    counts.push_back({name, std::get<Counts>(counted)});
  }
  std::vector<RideRow> ride_rows;
  for (const std::string& name : list) {
    if (!rides(name)) continue;
    auto ridden = ride(name, options);
    if (auto* error = std::get_if<std::string>(&ridden)) return Failure{name + " ride: " + *error};
    ride_rows.push_back(std::move(std::get<RideRow>(ridden)));
  }
  return report(options.size.width, options.size.height, options.ride_steps, counts, ride_rows);
}

std::variant<std::array<uint64_t, 8>, std::string> read_counters(const gpu::Device& device,
                                                                 const gpu::Queue& queue,
                                                                 const gpu::Buffer& counters) {
  // The counters are copied into a second buffer that the CPU can map for reading.
  const gpu::Buffer readback = device.create_buffer({
      .label = "bench counters readback",
      .size = counters.size(),
      .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst,
      .mapped_at_creation = false,
  });
  const gpu::CommandEncoder encoder = device.create_command_encoder({.label = "bench counters copy"});
  encoder.copy_buffer_to_buffer(counters, 0, readback, 0, counters.size());
  queue.submit(encoder.finish());

  // Two levels: the outer value says whether the callback has run, the inner one holds the error
  // it was given, if any.
  std::optional<std::optional<gpu::Error>> mapped;
  readback.map_async(gpu::MapMode::Read, 0, std::nullopt,
                     [&mapped](std::optional<gpu::Error> error) { mapped = std::move(error); });
  // The callback writes to the local `mapped` by reference, and this blocking poll gives it the
  // chance to run before the result is read.
  if (auto error = device.poll(true)) return error->message;
  if (!mapped) return std::string("receiving on a closed channel");
  if (*mapped) return (*mapped)->message;

  const std::span<const std::byte> bytes = readback.mapped_range();
  // Rounds down, so up to three trailing bytes that do not fill a word are ignored.
  std::vector<uint32_t> words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + 4 * i);
    // Puts each word together from little-endian bytes whatever the host's byte order: 1, 2, 0, 0
    // becomes 1 + 2 * 256 = 513.
    words[i] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  // The words have been copied out by now; `bytes` must not be read after the unmap.
  readback.unmap();
  return counter_slots(words);
}

// Measures from just before the submit until the blocking poll returns. Recording the commands is
// not included, which is why `stage_time` adds it.
std::variant<double, std::string> finish(const gpu::Device& device, const gpu::Queue& queue,
                                         const gpu::CommandEncoder& encoder) {
  const Clock::time_point start = Clock::now();
  queue.submit(encoder.finish());
  if (auto error = device.poll(true)) return error->message;
  return millis(Clock::now() - start);
}

}  // namespace bench
