// Navigation-completed events in the shape of the Windows web view's NavigationCompleted: a
// success flag and a web error status whose numbers are that runtime's
// COREWEBVIEW2_WEB_ERROR_STATUS values, so that pages such as an offline page can be written
// once against that interface. The GTK back-end maps WebKitGTK's load failures onto them.
#pragma once
#include <cstdint>
#include <string>

namespace tolve::framework {

enum class WebErrorStatus : int {
  kUnknown = 0,
  kCertificateCommonNameIsIncorrect = 1,
  kCertificateExpired = 2,
  kClientCertificateContainsErrors = 3,
  kCertificateRevoked = 4,
  kCertificateIsInvalid = 5,
  kServerUnreachable = 6,
  kTimeout = 7,
  kErrorHttpInvalidServerResponse = 8,
  kConnectionAborted = 9,
  kConnectionReset = 10,
  kDisconnected = 11,
  kCannotConnect = 12,
  kHostNameNotResolved = 13,
  kOperationCanceled = 14,
  kRedirectFailed = 15,
  kUnexpectedError = 16,
};

// One finished navigation of a web view's main frame. A navigation that succeeded has
// is_success true and status 0 (kUnknown); an HTTP error status from the server (404, 500)
// still counts as a success, as the page was loaded.
struct NavigationCompleted {
  bool is_success = false;
  WebErrorStatus web_error_status = WebErrorStatus::kUnknown;
  std::string uri;            // the address whose load finished or failed
  std::string error_message;  // the engine's description of a failure; empty on success
};

}  // namespace tolve::framework
