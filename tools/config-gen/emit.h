// Writing the checked configuration out as C++: a source file with the data as constant
// arrays behind `tolve::app_config::get()`, and a header with the counts.
#pragma once
#include <string>

#include "model.h"

namespace config_gen {

std::string emit_source(const Model& m);
std::string emit_header(const Model& m);

}  // namespace config_gen
