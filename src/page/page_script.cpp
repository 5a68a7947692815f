#include "page/page.h"

#include <cstddef>

namespace tolve::page {
namespace embedded {
extern const unsigned char page_script[];
extern const std::size_t page_script_size;
}  // namespace embedded

std::string_view page_script() {
  return {reinterpret_cast<const char*>(embedded::page_script), embedded::page_script_size};
}

}  // namespace tolve::page
