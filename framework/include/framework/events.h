// Events: named messages with a JSON payload, sent to the pages that listen for them
// (through `window.__SHELL__.event.listen`) and to listeners inside the process.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "framework/json.h"

namespace tolve::framework {

// An event as a listener receives it. `id` is the id of the listener it is delivered to.
struct Event {
  std::string name;
  std::uint64_t id = 0;
  Json payload;
};

// Valid event names are non-empty and made of ASCII letters, digits, '-', '/', ':' and '_'
// (so "app://progress" is valid, "a b" and "" are not), at most 256 bytes.
bool is_valid_event_name(std::string_view name);

// The error text for an invalid event name.
std::string invalid_event_name_text(std::string_view name);

// An in-process listener; called on the thread that emits.
using EventListener = std::function<void(const Event&)>;

}  // namespace tolve::framework
