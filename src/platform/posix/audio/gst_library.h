// GStreamer, opened the first time a track is played rather than when the program
// starts, so a show without music never loads it (nor the debugging libraries it brings).
// GLib and GObject stay linked: the program's other libraries load them anyway.
#pragma once

#include <gst/gst.h>

namespace velora::platform::posix {

// The functions the players call. Messages are released through gst_mini_object_unref,
// which gst_message_unref wraps inline.
struct GstLibrary {
  decltype(&::gst_init_check) init_check;
  decltype(&::gst_element_factory_make) element_factory_make;
  decltype(&::gst_element_factory_find) element_factory_find;
  decltype(&::gst_object_ref_sink) object_ref_sink;
  decltype(&::gst_object_unref) object_unref;
  decltype(&::gst_parse_bin_from_description) parse_bin_from_description;
  decltype(&::gst_element_set_state) element_set_state;
  decltype(&::gst_element_query_position) element_query_position;
  decltype(&::gst_element_query_duration) element_query_duration;
  decltype(&::gst_element_get_bus) element_get_bus;
  decltype(&::gst_bus_pop) bus_pop;
  decltype(&::gst_message_parse_error) message_parse_error;
  decltype(&::gst_message_parse_state_changed) message_parse_state_changed;
  decltype(&::gst_mini_object_unref) mini_object_unref;
  decltype(&::gst_uri_is_valid) uri_is_valid;
  decltype(&::gst_filename_to_uri) filename_to_uri;
};

// The library, opened on the first call (from any thread); nullptr when it is not
// installed or lacks a function, and then on every later call too. Opening does not
// initialise it (gst_init_check does).
const GstLibrary* Gst();

}  // namespace velora::platform::posix
