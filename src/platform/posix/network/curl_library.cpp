// libcurl, opened on first use.
#include "platform/posix/network/curl_library.h"

#include "platform/posix/libraries/posix_lazy_library.h"

namespace velora::platform::posix {
namespace {

using lazy::Bind;

const CurlLibrary* OpenCurl() {
  static CurlLibrary lib;
  // The OpenSSL build first (the one the program is built against), then the GnuTLS one:
  // both have the same functions and options.
  void* h = lazy::Open({"libcurl.so.4", "libcurl-gnutls.so.4"});
  if (h == nullptr) return nullptr;
  const bool ok =
      Bind(h, "curl_global_init", lib.global_init) && Bind(h, "curl_easy_init", lib.easy_init) &&
      Bind(h, "curl_easy_cleanup", lib.easy_cleanup) &&
      Bind(h, "curl_easy_setopt", lib.easy_setopt) &&
      Bind(h, "curl_easy_getinfo", lib.easy_getinfo) &&
      Bind(h, "curl_easy_strerror", lib.easy_strerror) &&
      Bind(h, "curl_slist_append", lib.slist_append) &&
      Bind(h, "curl_slist_free_all", lib.slist_free_all) &&
      Bind(h, "curl_multi_init", lib.multi_init) &&
      Bind(h, "curl_multi_cleanup", lib.multi_cleanup) &&
      Bind(h, "curl_multi_add_handle", lib.multi_add_handle) &&
      Bind(h, "curl_multi_remove_handle", lib.multi_remove_handle) &&
      Bind(h, "curl_multi_perform", lib.multi_perform) &&
      Bind(h, "curl_multi_info_read", lib.multi_info_read) &&
      Bind(h, "curl_multi_poll", lib.multi_poll) && Bind(h, "curl_multi_wakeup", lib.multi_wakeup);
  if (!ok || lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &lib;
}

}  // namespace

const CurlLibrary* Curl() {
  static const CurlLibrary* const lib = OpenCurl();  // thread-safe, once
  return lib;
}

}  // namespace velora::platform::posix
