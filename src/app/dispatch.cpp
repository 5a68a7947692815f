#include "shell_app/dispatch.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/runtime.h"
#include "page/page.h"
#include "shell_app/own_page.h"
#include "shell_app/signin_glue.h"
#include "shell_core/commands.h"
#include "shell_core/script.h"
#include "shell_core/speech.h"
#include "shell_core/start.h"
#include "shell_core/windows.h"
#include "url/url.h"

namespace shell_app {
namespace {

namespace sc = tolve::shell_core;
using fw::Invoke;
using sc::CommandId;

// Takes one argument or input: on failure the call is answered with the error text and the
// caller returns.
#define TAKE(var, expr)                         \
  auto var = (expr);                            \
  if (!var.ok()) {                              \
    call.reject(var.error());                   \
    return;                                     \
  }

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// ---- Speech --------------------------------------------------------------------------------

void tts_speak(Invoke& call) {
  TAKE(text, call.arg<std::string>("text"));
  TAKE(lang, call.opt<std::string>("lang"));
  TAKE(rate, call.opt<float>("rate"));
  call.respond(sc::tts_speak(text.value(), lang.value(), rate.value().value_or(1.0f)));
}

// ---- Gate ----------------------------------------------------------------------------------

void gate_open(Invoke& call) {
  TAKE(window, call.window());
  if (!is_own_page(call)) return call.reject("gate: not the application's own page");
  call.respond(window->show());
}

void app_ready(Invoke& call) {
  TAKE(window, call.window());
  if (!is_own_page(call)) return call.reject("ready: not the application's own page");
  call.resolve(nullptr);
}

// ---- Windows -------------------------------------------------------------------------------

void window_ctl(Invoke& call) {
  TAKE(op, call.arg<std::string>("op"));
  TAKE(width, call.opt<double>("width"));
  TAKE(height, call.opt<double>("height"));
  TAKE(window, call.window());
  const fw::WindowHandle& w = window.value();
  const std::string& word = op.value();
  if (word == "size") {
    (void)w.set_fullscreen(false);
    (void)w.unmaximize();
    sc::LogicalSize size = sc::window_ctl_size(width.value(), height.value());
    if (auto sized = w.set_inner_size(size.width, size.height); !sized.ok()) {
      return call.reject(sized.error());
    }
    (void)w.center();
    call.resolve(nullptr);
  } else if (word == "close") {
    call.respond(w.close());
  } else if (word == "front") {
    (void)w.show();
    call.respond(w.set_focus());
  } else if (word == "framed") {
    call.respond(w.set_decorations(true));
  } else if (word == "frameless") {
    call.respond(w.set_decorations(false));
  } else if (word == "maximize") {
    call.respond(w.maximize());
  } else if (word == "fullscreen") {
    call.respond(w.set_fullscreen(true));
  } else {
    call.reject("tolve_window_ctl: unknown op");
  }
}

void open_window(Invoke& call) {
  TAKE(address, call.arg<std::string>("url"));
  TAKE(width, call.opt<double>("width"));
  TAKE(height, call.opt<double>("height"));
  TAKE(label_arg, call.opt<std::string>("label"));
  TAKE(title, call.opt<std::string>("title"));
  TAKE(target, sc::open_window_target(address.value(), sc::panel_address()));

  const fw::AppHandle& app = call.app();
  std::string label = sc::clean_window_label(view(label_arg.value()));
  if (auto existing = app.window(label); existing.ok()) {
    (void)existing->show();
    (void)existing->set_focus();
    return call.resolve(nullptr);
  }
  TAKE(parsed, url::parse(target->url_href));
  sc::LogicalSize size = sc::extra_window_size(width.value(), height.value());
  auto built = app.window_builder(label, fw::Address::external(parsed.value()))
                   .title(sc::extra_window_title(view(title.value())))
                   .inner_size(size.width, size.height)
                   .focused(true)
                   .init_script(sc::extra_window_script(target->panel_href,
                                                        tolve::page::page_script()))
                   .build();
  if (!built.ok()) return call.reject(built.error());
  (void)built->set_focus();
  call.resolve(nullptr);
}

void open_app_window(Invoke& call) {
  TAKE(address, call.arg<std::string>("url"));
  call.respond(sc::open_app_window(address.value(), sc::panel_address()));
}

// ---- Self-update ---------------------------------------------------------------------------

void update_begin(Invoke& call) {
  TAKE(filename, call.arg<std::string>("filename"));
  TAKE(total, call.opt<std::uint64_t>("total"));
  TAKE(state, call.state<UpdateSlotState>("slot"));
  call.respond(sc::update_begin(*state.value()->slot, filename.value(), total.value().value_or(0)));
}

void update_chunk(Invoke& call) {
  TAKE(data, call.arg_view("data"));  // a large piece: not copied out of the payload
  TAKE(state, call.state<UpdateSlotState>("slot"));
  TAKE(chunk, sc::update_chunk(*state.value()->slot, data.value()));
  (void)call.app().emit_ordered(sc::kUpdateProgressEvent, chunk->progress.to_json());
  call.resolve(std::move(chunk->answer));
}

void update_install(Invoke& call) {
  TAKE(state, call.state<UpdateSlotState>("slot"));
  fw::AppHandle app = call.app();
  sc::ExitRequester exit{[app] { return app.exit(0).ok(); }, [app] { app.cleanup_before_exit(); }};
  call.respond(sc::update_install(*state.value()->slot, std::move(exit)));
}

#undef TAKE

}  // namespace

void start_task(Invoke call, void (*body)(Invoke&)) {
  auto task = std::make_shared<Invoke>(std::move(call));
  fw::runtime().spawn([task, body] { body(*task); });
}

bool dispatch_command(Invoke call) {
  const CommandId id = sc::match_command(call.command());
  switch (id) {
    case CommandId::none:
      return false;
    case CommandId::tts_stop:
      sc::tts_stop();
      call.resolve(nullptr);
      return true;
    case CommandId::tts_speak:
      tts_speak(call);
      return true;
    case CommandId::tts_available:
      call.resolve(sc::tts_available());
      return true;
    case CommandId::tolve_gate_open:
    case CommandId::tolve_gate_show:
      gate_open(call);
      return true;
    case CommandId::tolve_app_ready:
      app_ready(call);
      return true;
    case CommandId::tolve_window_ctl:
      start_task(std::move(call), window_ctl);
      return true;
    case CommandId::tolve_open_window:
      start_task(std::move(call), open_window);
      return true;
    case CommandId::tolve_update_begin:
      update_begin(call);
      return true;
    case CommandId::tolve_update_chunk:
      update_chunk(call);
      return true;
    case CommandId::tolve_update_install:
      update_install(call);
      return true;
    case CommandId::tolve_open_app_window:
      open_app_window(call);
      return true;
    case CommandId::tolve_signin_mint:
    case CommandId::tolve_signin_share:
    case CommandId::tolve_signin_state:
    case CommandId::tolve_signin_forget:
    case CommandId::tolve_signin_forget_here:
      dispatch_signin_command(id, std::move(call));
      return true;
  }
  return false;
}

}  // namespace shell_app
