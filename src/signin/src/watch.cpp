// Following a sign-out done elsewhere: another of the maker's applications that shares the
// sign-in directory ended the shared sign-in and advanced the sign-out stamp. This process
// answers each new stamp once by clearing the main web view's cookies and storage and
// loading the start address, where the panel shows its sign-in wall.
#include <thread>

#include "shared_signin/directory.h"
#include "shell_signin/signin.h"

namespace tolve::shell_signin {

bool check_signed_out_elsewhere(WebViewOps& view, std::string_view start_address) {
  const std::int64_t stamp = tolve::shared_signin::read_signed_out_at(tolve::shared_signin::signin_dir());

  // The watcher thread and the focus handler may check at the same moment; the
  // compare-and-swap lets exactly one of them answer a given new stamp.
  bool newer = false;
  std::int64_t seen = last_seen_signed_out_at.load();
  while (stamp > seen) {
    if (last_seen_signed_out_at.compare_exchange_weak(seen, stamp)) {
      newer = true;
      break;
    }
  }

  if (newer) {
    status_line("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    // The reload follows the end of the clearing, so that it shows the sign-in wall; a
    // failed clearing still reloads.
    if (auto start = tolve::url::parse(start_address); start.ok()) {
      return view.clear_then_navigate(*start).ok();
    }
    (void)view.clear_browsing_data();
  }
  // Nothing new (or nowhere to go): the watcher goes on while the view still answers.
  return view.current_address().ok();
}

void signout_watch_loop(std::shared_ptr<WebViewOps> view, std::string start_address,
                        Sleeper sleep) {
  if (!sleep) sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
  do {
    sleep(kWatchPeriod);
  } while (check_signed_out_elsewhere(*view, start_address));
}

void recheck_on_focus(bool focus_gained, WebViewOps& view, std::string_view start_address) {
  if (focus_gained) (void)check_signed_out_elsewhere(view, start_address);
}

}  // namespace tolve::shell_signin
