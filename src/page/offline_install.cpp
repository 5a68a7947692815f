#include "page/offline_install.h"

#include <memory>
#include <utility>

#include "framework/navigation.h"
#include "page/page.h"

namespace tolve::page {

static_assert(static_cast<int>(tolve::framework::WebErrorStatus::kOperationCanceled) ==
              kWebErrorStatusOperationCanceled);

void install_offline_page(const tolve::framework::WebViewHandle& webview, std::string heading,
                          std::string retry_address) {
  (void)webview.set_builtin_error_page(false);
  auto texts = std::make_shared<const OfflinePageTexts>(
      OfflinePageTexts{std::move(heading), std::move(retry_address)});
  (void)webview.on_navigation_completed(
      [texts](tolve::framework::WebViewHandle view, const tolve::framework::NavigationCompleted& event) {
        auto page = offline_page_for_navigation(
            event.is_success, static_cast<int>(event.web_error_status), *texts);
        if (page) (void)view.navigate_to_string(std::move(*page));
      });
}

}  // namespace tolve::page
