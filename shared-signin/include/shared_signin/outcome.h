// Outcome<T, E>: a success value or a failure value of a kind of its own (a reply class, a
// sign-in error, a lock failure), for the operations whose callers sort failures by kind.
#pragma once
#include "tolve/result.h"

namespace tolve::shared_signin {

using tolve::Outcome;

}  // namespace tolve::shared_signin
