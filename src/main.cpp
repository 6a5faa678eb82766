// Start-up: the shell with the link opener and a setup hook that starts the sampler, run with the
// fixed configuration on the main thread.
#include <cstdlib>
#include <iostream>
#include <stop_token>
#include <system_error>

#include "app/command_router.hpp"
#include "app/configuration.hpp"
#include "app/free_memory.hpp"
#include "app/sample_gate.hpp"
#include "app/shown_view.hpp"
#include "monitor/metrics_sampler.hpp"
#include "shell/app.hpp"
#include "shell/opener.hpp"
#include "sysinfo/system.hpp"

#ifndef HALVIX_ALLOW_AUTOMATION
#define HALVIX_ALLOW_AUTOMATION 0
#endif
// The test-only window over a fixture machine (tests/e2e/fixture); the shipped program reads the
// machine it runs on.
#ifndef HALVIX_FIXTURE_MACHINE
#define HALVIX_FIXTURE_MACHINE 0
#endif
#if HALVIX_FIXTURE_MACHINE
#include "fixture_machine.hpp"
#endif

namespace halvix::embedded {
shell::AssetTable page_assets();
}

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  using namespace halvix;
  sysinfo::raise_open_file_limit();  // the sampler holds every process's files open
#if HALVIX_FIXTURE_MACHINE
  static const auto make_system = testing::fixture_machine(argc, argv);
#else
  static const auto make_system = sysinfo::make_system;
#endif
  // Static, so that the capture-free command handler and the sampler both reach it; the shell
  // stops and joins the sampler before the process ends.
  static app::ShownView shown_view;
  static app::SampleGate gate;  // holds the samples of a hidden page
  shell::OpenerOptions opener;
  opener.open_links = true;  // clicked outward links go to the desktop's default handler
  shell::Builder builder;
  builder.plugin(shell::make_opener(opener))
      .invoke_handler([](std::string_view name,
                         const nlohmann::json& args) -> std::optional<shell::CommandResult> {
        if (name == app::kSetShownView) {
          shell::CommandResult result = shown_view.command(args);
          gate.set_shown(shown_view.shown());
          return result;
        }
        return app::app_command(name, args);
      })
      .setup([](shell::App& app) {
        shell::AppHandle handle = app.handle();
        // The shell owns the sampler's thread: once the window has closed it asks the sampler to
        // stop, which wakes it from its pause, and waits for it before the process exits.
        try {
          app.spawn([handle = std::move(handle)](std::stop_token stop) {
            monitor::SamplerDeps deps;
            deps.make_system = make_system;
            deps.request = [] { return shown_view.request(); };
            deps.wakeup = &shown_view.wakeup();
            deps.give_back = app::give_back_free_memory;
            deps.emit = [](std::string_view event, const std::string& json) {
              return gate.pass(event, json);
            };
            // The gate reaches the shell only while the sampler runs: nothing static keeps the
            // shell beyond its end.
            gate.set_emit([handle](std::string_view event, const std::string& json) {
              // Records and arrays of them, all from the record writer.
              return handle.emit_written(event, json).ok();
            });
            monitor::MetricsSampler(std::move(deps)).run(stop);
            gate.set_emit(nullptr);
          });
        } catch (const std::system_error& error) {
          // No window may stay open without its sampler.
          std::cerr << "failed to spawn thread: " << error.what() << "\n";
          std::abort();
        }
        return shell::Status::success();
      });

  const auto status =
      builder.run(app::make_configuration(embedded::page_assets(), HALVIX_ALLOW_AUTOMATION != 0));
  std::cerr << "error while running the halvix application: " << status.error << "\n";
  return 101;
}
