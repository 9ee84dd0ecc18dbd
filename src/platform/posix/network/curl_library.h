// libcurl, opened the first time a download starts rather than when the program starts:
// with the TLS, Kerberos, LDAP, SSH and RTMP libraries it brings it is several megabytes
// of libraries that a show without feeds never touches.
#pragma once

#include <curl/curl.h>

namespace velora::platform::posix {

// The functions the network service calls (easy_setopt and easy_getinfo take their
// value through "...", as the library's own declarations do).
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
};

// The library, opened and globally initialised on the first call (from any thread);
// nullptr when it is not installed, lacks a function or does not initialise, and then
// on every later call too.
const CurlLibrary* Curl();

}  // namespace velora::platform::posix
