// GStreamer, opened on first use.
#include "platform/posix/audio/gst_library.h"

#include "platform/posix/libraries/posix_lazy_library.h"

namespace velora::platform::posix {
namespace {

using lazy::Bind;

// Fills the table in static storage and returns its address, so the pointer stays valid for the
// players and for Stop's detached threads. The handle is not closed on success, because the bound
// functions live in the library.
const GstLibrary* OpenGst() {
  static GstLibrary lib;
  void* h = lazy::Open({"libgstreamer-1.0.so.0", "libgstreamer-1.0.so"});
  if (h == nullptr) return nullptr;
  // Binding stops at the first missing function. A function added to GstLibrary needs its line
  // here too: the static table starts zeroed, so an unbound member would be a null pointer that no
  // check reports.
  const bool ok = Bind(h, "gst_init_check", lib.init_check) &&
                  Bind(h, "gst_element_factory_make", lib.element_factory_make) &&
                  Bind(h, "gst_element_factory_find", lib.element_factory_find) &&
                  Bind(h, "gst_object_ref_sink", lib.object_ref_sink) &&
                  Bind(h, "gst_object_unref", lib.object_unref) &&
                  Bind(h, "gst_parse_bin_from_description", lib.parse_bin_from_description) &&
                  Bind(h, "gst_element_set_state", lib.element_set_state) &&
                  Bind(h, "gst_element_query_position", lib.element_query_position) &&
                  Bind(h, "gst_element_query_duration", lib.element_query_duration) &&
                  Bind(h, "gst_element_get_bus", lib.element_get_bus) &&
                  Bind(h, "gst_bus_pop", lib.bus_pop) &&
                  Bind(h, "gst_message_parse_error", lib.message_parse_error) &&
                  Bind(h, "gst_message_parse_state_changed", lib.message_parse_state_changed) &&
                  Bind(h, "gst_mini_object_unref", lib.mini_object_unref) &&
                  Bind(h, "gst_uri_is_valid", lib.uri_is_valid) &&
                  Bind(h, "gst_filename_to_uri", lib.filename_to_uri);
  // A partly filled table is never handed out.
  return ok ? &lib : nullptr;
}

}  // namespace

const GstLibrary* Gst() {
  static const GstLibrary* const lib = OpenGst();  // thread-safe, once
  return lib;
}

}  // namespace velora::platform::posix
