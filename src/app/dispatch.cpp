#include "shell_app/dispatch.h"

#include <array>
#include <initializer_list>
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
#include "shell_core/extra_windows.h"
#include "url/url.h"

namespace tolve::shell_app {
namespace {

namespace sc = tolve::shell_core;
using tolve::framework::Invoke;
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

void tts_stop(Invoke& call) {
  sc::tts_stop();
  call.resolve(nullptr);
}

void tts_speak(Invoke& call) {
  TAKE(text, call.arg<std::string>("text"));
  TAKE(lang, call.opt<std::string>("lang"));
  TAKE(rate, call.opt<float>("rate"));
  call.respond(sc::tts_speak(text.value(), lang.value(), rate.value().value_or(1.0f)));
}

void tts_available(Invoke& call) { call.resolve(sc::tts_available()); }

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
  const tolve::framework::WindowHandle& w = window.value();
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

  const tolve::framework::AppHandle& app = call.app();
  std::string label = sc::clean_window_label(view(label_arg.value()));
  if (auto existing = app.window(label); existing.ok()) {
    (void)existing->show();
    (void)existing->set_focus();
    return call.resolve(nullptr);
  }
  TAKE(parsed, tolve::url::parse(target->url_href));
  sc::LogicalSize size = sc::extra_window_size(width.value(), height.value());
  auto built = app.window_builder(label, tolve::framework::Address::external(parsed.value()))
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
  tolve::framework::AppHandle app = call.app();
  sc::ExitRequester exit{[app] { return app.exit(0).ok(); }, [app] { app.cleanup_before_exit(); }};
  call.respond(sc::update_install(*state.value()->slot, std::move(exit)));
}

#undef TAKE

// ---- The body of each command --------------------------------------------------------------

// A command's body. Most take the whole call; a body that uses nothing of the call but its
// responder takes only that, so that its task holds neither the calling web view nor the
// matched entries.
struct Body {
  constexpr Body() = default;
  constexpr Body(void (*run)(Invoke&)) : with_call(run) {}
  constexpr Body(void (*run)(tolve::framework::Responder&)) : with_responder(run) {}
  void (*with_call)(Invoke&) = nullptr;
  void (*with_responder)(tolve::framework::Responder&) = nullptr;
};

struct Row {
  std::string_view command;
  Body body;
};

// The bodies indexed by command id, whatever the order of the rows; a command without a body,
// one with two, or a row whose name is no command does not compile.
consteval std::array<Body, sc::kCommandCount> bodies_by_id(std::initializer_list<Row> rows) {
  std::array<Body, sc::kCommandCount> bodies{};
  std::array<bool, sc::kCommandCount> given{};
  for (const Row& row : rows) {
    const CommandId id = sc::command_id(row.command);
    if (given[id]) throw "a command has two bodies";
    given[id] = true;
    bodies[id] = row.body;
  }
  for (bool g : given) {
    if (!g) throw "a command has no body";
  }
  return bodies;
}

constexpr std::array<Body, sc::kCommandCount> kBodies = bodies_by_id({
    {"tts_stop", tts_stop},
    {"tts_speak", tts_speak},
    {"tts_available", tts_available},
    {"tolve_gate_open", gate_open},
    {"tolve_gate_show", gate_open},
    {"tolve_app_ready", app_ready},
    {"tolve_window_ctl", window_ctl},
    {"tolve_open_window", open_window},
    {"tolve_open_app_window", open_app_window},
    {"tolve_update_begin", update_begin},
    {"tolve_update_chunk", update_chunk},
    {"tolve_update_install", update_install},
    {"tolve_signin_state", signin_state},
    {"tolve_signin_mint", signin_mint},
    {"tolve_signin_share", signin_share},
    {"tolve_signin_forget", signin_forget},
    {"tolve_signin_forget_here", signin_forget_here},
});

}  // namespace

void start_task(Invoke call, void (*body)(Invoke&)) {
  auto task = std::make_shared<Invoke>(std::move(call));
  tolve::framework::runtime().spawn([task, body] { body(*task); });
}

bool dispatch_command(Invoke call) {
  const std::optional<CommandId> id = sc::match_command(call.command());
  if (!id) return false;
  const Body& body = kBodies[*id];
  if (sc::kCommands[*id].runs == sc::Runs::at_once) {
    if (body.with_call) body.with_call(call); else body.with_responder(call.responder());
  } else if (body.with_call) {
    start_task(std::move(call), body.with_call);
  } else {
    auto responder = std::make_shared<tolve::framework::Responder>(call.take_responder());
    tolve::framework::runtime().spawn([responder, run = body.with_responder] { run(*responder); });
  }
  return true;
}

}  // namespace tolve::shell_app
