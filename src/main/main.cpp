// dovr-racing: reads the command line, seeds the flame settings, then records a clip,
// runs the benchmark, plays in a window or renders one screenshot.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/save.h"
#include "app/walker.h"
#include "common/huge_heap.h"
#include "common/quick_exit.h"
#include "common/sdllib.h"
#include "common/utf8.h"
#include "fx/tuning.h"
#include "record/bench.h"
#include "record/capture.h"
#include "record/headless.h"
#include "record/interrupt.h"
#include "record/live.h"
#include "record/shots.h"
#include "shell/audio_layer.h"
#include "shell/game.h"
#include "shell/layers/audio.h"
#include "shell/options.h"
#include "shell/riders_layer.h"
#include "shell/tuning_layer.h"
#include "shell/window.h"
#include "shell/world_layer.h"

namespace {

constexpr std::size_t kHeapStretch = std::size_t{512} << 20;

int play(const game::Options& options) {
  const std::filesystem::path save_path = options.save ? *options.save : app::Save::path();
  app::App app = app::App::create(app::Save::load_from(save_path), save_path);
  // In memory only: the file keeps its own setting unless the player changes it.
  if (options.fullscreen) app.fullscreen_for_this_run();
  const bool fullscreen = app.save.fullscreen;
  auto riders = std::make_unique<game::RiderCreation>();
  app.riders = riders->available();
  // The tuning ride: on the open road at 250 m/s, the panel open.
  if (options.tune_flame) fx::tuning::stage_ride(app);
  // Under --mute no audio device is opened.
  std::unique_ptr<layers::Audio> sound = game::audio_layer(audio::Audio::create(app, options.mute));

  // SDL is opened here first: without it there is no window, and the event loop's own
  // failure line carries no reason.
  if (std::string why; !sdllib::load(&why)) std::cerr << "Error: " << why << '\n';
  gpu::Result<loopkit::EventLoop> event_loop = loopkit::EventLoop::create();
  if (!event_loop) {
    std::cerr << "Error: creating the event loop\n";
    return 1;
  }
  game::Services services;
  services.layers = game::frame_layers(ui::PortraitWork::Background, rider::FigureWork::Background);
  services.riders = std::move(riders);
  services.capture = std::make_unique<record::Capture>();
  services.tuning = game::tuning_menu();
  game::Game game = game::Game::create(std::move(app), std::move(sound), std::move(services));
  return loopkit::run(game, *event_loop, 60, fullscreen);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  game::ParsedOptions parsed = game::parse_options(args);
  if (std::holds_alternative<game::HelpRequested>(parsed)) {
    std::cout << game::usage() << '\n';
    return 0;
  }
  if (const auto* error = std::get_if<game::OptionError>(&parsed)) {
    std::cerr << game::option_error_text(error->message);
    return 1;
  }
  const game::Options options = std::move(std::get<game::Options>(parsed));
  // A headless tool touches a few hundred MB of fresh memory at once: on huge pages that
  // is a few hundred faults instead of tens of thousands. The window keeps glibc's
  // per-thread arenas, since its song and world threads allocate while frames run.
  if (game::mode(options) != game::Mode::Play) common::huge_page_heap(kHeapStretch);

  fx::tuning::configure(options.strands);
  app::walker::set_flame_reach(game::flame_reach(options.strands));
  if (options.tune_flame) fx::tuning::enable();

  switch (game::mode(options)) {
    case game::Mode::Record:
      if (!options.scenario) {
        std::cerr << game::option_error_text("--record needs --scenario <NAME>");
        return 1;
      }
      {
        record::headless::Request request;
        request.out_dir = *options.record;
        request.scenario = *options.scenario;
        request.caption = options.caption;
        request.size = {options.width, options.height};
        request.fps = options.fps;
        request.from = options.from;
        request.seconds = options.seconds;
        request.frames_png = options.frames_png;
        request.no_effects = options.no_effects;
        request.no_hud = options.no_hud;
        // The clip is whole on disk: print it and leave without the teardown.
        request.written = [](const std::filesystem::path& path) {
          std::cout << common::utf8::printable(path.string()) << '\n';
          common::exit_now(0);
        };
        // A signal stops the clip between frames; the unfinished file is dropped.
        record::interrupt::install();
        request.interrupted = [] { return record::interrupt::caught() != 0; };
        auto written = record::headless::render_clip(request, record::headless::offline_effects());
        if (const auto* error = std::get_if<std::string>(&written)) {
          std::cerr << "Error: record " << common::utf8::printable(request.scenario) << ": "
                    << common::utf8::printable(*error) << '\n';
          if (const int signal = record::interrupt::caught()) return 128 + signal;
          return 1;
        }
        std::cout << common::utf8::printable(std::get<std::filesystem::path>(written).string()) << '\n';
        return 0;
      }
    case game::Mode::Bench:
      {
        bench::Options bench_options;
        bench_options.size = {options.width, options.height};
        bench_options.ride_steps = options.ride_steps;
        auto ran = bench::run(*options.bench, bench_options);
        if (const auto* failure = std::get_if<bench::Failure>(&ran)) {
          std::cerr << "Error: bench " << common::utf8::printable(failure->text) << '\n';
          return 1;
        }
        std::cout << std::get<std::string>(ran) << '\n';
        common::exit_now(0);
      }
    case game::Mode::Play:
      return play(options);
    case game::Mode::Shot:
      // The picture is whole on disk: leave without the teardown.
      if (auto error = shots::render_scenario(options.shot->scenario, options.shot->file,
                                              {options.width, options.height},
                                              [] { common::exit_now(0); })) {
        std::cerr << "Error: shot " << common::utf8::printable(options.shot->scenario) << ": "
                  << common::utf8::printable(*error) << '\n';
        return 1;
      }
      return 0;
  }
  return 1;
}
