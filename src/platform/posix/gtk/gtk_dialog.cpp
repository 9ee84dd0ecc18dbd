// The settings dialog's view on Linux: a GTK 3 window with a notebook of three tabs,
// built from the state the model fills in, reporting the user's clicks to the model.
#include "platform/posix/gtk/gtk_dialog.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/stop_request.h"

namespace velora::platform::posix {

namespace {

// Nominal sizes of the title area, in logical pixels (GTK scales them).
constexpr int kTitleWidth = 468;
constexpr int kTitleHeight = 60;

// The text goes into Pango markup, where a bare ampersand or angle bracket would make the whole
// label fail to parse, so "A & B" has its ampersand turned into an entity. GLib allocates the
// escaped text; it is copied into the string and then freed here.
std::string Escaped(const std::string& s) {
  gchar* e = g_markup_escape_text(s.c_str(), -1);
  std::string r(e);
  g_free(e);
  return r;
}

// The provider is added to this one widget's style context, so the rules reach the widget and its
// own CSS nodes but not its child widgets. That is how the frame of the title area gets its border
// without changing the labels inside it.
void AddCss(GtkWidget* widget, const char* css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider, so the one from its creation is
  // dropped here.
  g_object_unref(provider);
}

// A widget has no GdkWindow before it is realized, and the cursor belongs to that window, so the
// work waits for the realize signal. A theme without a "pointer" cursor gives null, which leaves
// the cursor inherited from the parent window.
void SetHandCursor(GtkWidget* widget) {
  g_signal_connect(widget, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     GdkDisplay* display = gtk_widget_get_display(w);
                     GdkCursor* hand = gdk_cursor_new_from_name(display, "pointer");
                     gdk_window_set_cursor(gtk_widget_get_window(w), hand);
                     if (hand) g_object_unref(hand);
                   }),
                   nullptr);
}

// One open dialog: its widgets and the loop that runs until it closes.
class GtkDialogRun {
 public:
  GtkDialogRun(SettingsDialogState& state, SettingsDialogEvents& events, GtkWidget** current)
      : state_(state), events_(events), current_(current) {}

  // Builds the window, turns the main loop until a callback calls Close, then takes everything
  // down and returns the result. The window is published through current_ before it is shown, so
  // that an error box raised by the model has a parent.
  DialogResult Run() {
    Build();
    *current_ = window_;
    gtk_widget_show(window_);
    // SIGTERM or SIGINT (the session ending, a daemon's stop) cancels the dialog, so the
    // program still ends in order: its temporary folder emptied, nothing saved.
    const guint term = g_unix_signal_add(SIGTERM, &GtkDialogRun::OnStopSignal, this);
    // GLib runs these callbacks from the main loop, not inside the signal handler, so they may
    // touch the members. Their arrival also wakes a waiting gtk_main_iteration, and the loop then
    // sees done_.
    const guint interrupt = g_unix_signal_add(SIGINT, &GtkDialogRun::OnStopSignal, this);
    // One that came while the program started (before these watches) cancels it too.
    if (StopRequested()) Close(DialogResult::kCancel);
    while (!done_) gtk_main_iteration();  // sleeps in the main loop's poll
    // Both watches carry a pointer to this object, so they must go before Run returns and the
    // object's life ends.
    g_source_remove(term);
    g_source_remove(interrupt);
    *current_ = nullptr;
    // The shared pointer is cleared first, so nobody can take a dying window as a parent. The
    // events still pending are then worked off, because no main loop may run after this to take
    // the window off the screen.
    gtk_widget_destroy(window_);
    while (gtk_events_pending()) gtk_main_iteration();
    return result_;
  }

 private:
  static gboolean OnStopSignal(gpointer self) {
    static_cast<GtkDialogRun*>(self)->Close(DialogResult::kCancel);
    // The watch stays installed, since Run removes both by their ids afterwards; returning
    // G_SOURCE_REMOVE would leave it with an id that no longer exists.
    return G_SOURCE_CONTINUE;
  }

  // The order matters: the pages and footer must exist before show_all, the visibility is settled
  // after it, and only then are the front page, the default button and the focus chosen, as these
  // depend on widgets that are shown and inside the window.
  void Build() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), state_.caption.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    // Returning TRUE stops GTK from destroying the window by itself. Close only ends the loop, and
    // Run destroys the window once it no longer needs it.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       static_cast<GtkDialogRun*>(self)->Close(DialogResult::kCancel);
                       return TRUE;
                     }),
                     this);
    // Connected to the window, this sees a key before the window hands it to the focused control.
    // Escape is used up here; for other keys FALSE lets the normal handling go on, including Enter
    // for the default button.
    g_signal_connect(window_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer self) -> gboolean {
                       if (key->keyval != GDK_KEY_Escape) return FALSE;
                       static_cast<GtkDialogRun*>(self)->Close(DialogResult::kCancel);
                       return TRUE;
                     }),
                     this);

    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(outer), 16);
    gtk_container_add(GTK_CONTAINER(window_), outer);
    gtk_box_pack_start(GTK_BOX(outer), BuildTitleArea(), FALSE, FALSE, 0);

    notebook_ = gtk_notebook_new();
    gtk_box_pack_start(GTK_BOX(outer), notebook_, TRUE, TRUE, 0);
    options_page_ = BuildOptionsPage();
    exit_page_ = BuildExitPage();
    readme_page_ = BuildReadmePage();
    AddPage(options_page_, "Options", state_.options_tab);
    AddPage(exit_page_, "Exit Conditions", state_.exit_tab);
    AddPage(readme_page_, "Readme", state_.readme_tab);

    gtk_box_pack_start(GTK_BOX(outer), BuildFooter(), FALSE, FALSE, 0);
    // Widgets marked no-show-all are skipped here together with their children, so a hidden page
    // is still entirely unshown until ApplyVisibility deals with it.
    gtk_widget_show_all(outer);
    ApplyVisibility();

    GtkWidget* active = state_.active_tab == DialogTab::kOptions          ? options_page_
                        : state_.active_tab == DialogTab::kExitConditions ? exit_page_
                                                                          : readme_page_;
    // GtkNotebook refuses to switch to a page that is not visible, so this has to come after
    // ApplyVisibility. The page number is looked up from the widget, and -1 would mean that it is
    // not in the notebook.
    const int page = gtk_notebook_page_num(GTK_NOTEBOOK(notebook_), active);
    if (page >= 0) gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook_), page);
    // OK is the default button (Enter); the focus starts on the first control of the
    // tab in front, as the tab order runs.
    gtk_widget_grab_default(ok_);
    // The tab must be both the active one and shown: focus on a control of a hidden page would be
    // lost. With a hidden tab, or with Readme in front, the focus goes to OK.
    if (state_.active_tab == DialogTab::kOptions && state_.options_tab) {
      gtk_widget_grab_focus(size_);
    } else if (state_.active_tab == DialogTab::kExitConditions && state_.exit_tab) {
      gtk_widget_grab_focus(mouse_move_);
    } else {
      gtk_widget_grab_focus(ok_);
    }
  }

  // A page that is not wanted is appended all the same and only kept hidden, so the code that
  // follows can treat the three pages alike and none of their controls is ever null.
  void AddPage(GtkWidget* page, const char* title, bool visible) {
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook_), page, gtk_label_new(title));
    gtk_widget_set_no_show_all(page, !visible);
  }

  // A label that opens its link through the model; plain text when it has none.
  GtkWidget* LinkLabel(const DialogLink& link, DialogLinkId id) {
    GtkWidget* label = gtk_label_new(nullptr);
    if (link.link_style) {
      // The "#" only makes GTK draw and handle a link. The real address appears in the tooltip,
      // and a click is reported to the model by its id; returning TRUE there keeps GTK from trying
      // to open "#" itself.
      const std::string markup = "<a href=\"#\">" + Escaped(link.text) + "</a>";
      gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
      gtk_label_set_track_visited_links(GTK_LABEL(label), FALSE);
      if (!link.target.empty()) gtk_widget_set_tooltip_text(label, link.target.c_str());
      // GTK keeps the address of this entry as the callback's data, so it lives in a member array
      // and not on the stack. The id is the index, so the value of an id used here must stay below
      // the array's size of 3.
      links_[static_cast<int>(id)] = {this, id};
      g_signal_connect(label, "activate-link",
                       G_CALLBACK(+[](GtkLabel*, gchar*, gpointer data) -> gboolean {
                         auto* target = static_cast<LinkTarget*>(data);
                         target->run->events_.LinkClicked(target->id);
                         return TRUE;
                       }),
                       &links_[static_cast<int>(id)]);
    } else {
      gtk_label_set_text(GTK_LABEL(label), link.text.c_str());
    }
    // Keeps the later show_all of the whole window from bringing up a link that the model wants
    // hidden.
    gtk_widget_set_no_show_all(label, !link.visible);
    return label;
  }

  GtkWidget* BuildTitleArea() {
    // The frame of the title area, with the title on the left and the author and web
    // site on the right; the banner lies under them, or over them when it hides the title.
    GtkWidget* frame = gtk_frame_new(nullptr);
    AddCss(frame, "border { border: 1px solid rgb(64,128,128); }");
    GtkWidget* overlay = gtk_overlay_new();
    gtk_widget_set_size_request(overlay, kTitleWidth, kTitleHeight);
    gtk_container_add(GTK_CONTAINER(frame), overlay);

    GtkWidget* labels = gtk_grid_new();
    gtk_widget_set_margin_start(labels, 10);
    gtk_widget_set_margin_end(labels, 10);
    gtk_widget_set_margin_top(labels, 6);
    gtk_widget_set_margin_bottom(labels, 6);
    GtkWidget* title = gtk_label_new(state_.title.c_str());
    AddCss(title, "* { font-family: \"Comic Sans MS\", cursive; font-size: 19px; }");
    gtk_widget_set_hexpand(title, TRUE);
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    gtk_widget_set_valign(title, GTK_ALIGN_START);
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    gtk_grid_attach(GTK_GRID(labels), title, 0, 0, 1, 3);
    author_ = LinkLabel(state_.author, DialogLinkId::kAuthor);
    website_ = LinkLabel(state_.website, DialogLinkId::kWebsite);
    for (GtkWidget* l : {author_, website_}) gtk_widget_set_halign(l, GTK_ALIGN_END);
    // Both labels right-aligned; the author moves to the web site's line when it is alone.
    const bool author_low = state_.author.top >= state_.website.top;
    // Only the order of the two tops counts, not their distance. With tops of 10 and 30 the author
    // goes to row 1 and the web site to row 2; with 30 and 30 the author takes row 2 and the web
    // site's label is not placed in the grid.
    gtk_grid_attach(GTK_GRID(labels), author_, 1, author_low ? 2 : 1, 1, 1);
    if (!author_low) gtk_grid_attach(GTK_GRID(labels), website_, 1, 2, 1, 1);
    // An empty label still asks for a line's height, which keeps row 0 open and the links low
    // beside the title, which spans all three rows.
    GtkWidget* spacer = gtk_label_new(nullptr);
    gtk_grid_attach(GTK_GRID(labels), spacer, 1, 0, 1, 1);

    GtkWidget* banner = nullptr;
    // A banner can be missing in two ways: the state has none, or BuildBanner fails and returns
    // null. Both end in the last branch below, with the labels alone. A GtkOverlay draws its added
    // overlays above its main child, so which of the two is added as the child decides what covers
    // what.
    if (state_.banner_visible && state_.banner.width > 0) banner = BuildBanner();
    if (banner && state_.banner_on_top) {
      gtk_container_add(GTK_CONTAINER(overlay), labels);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), banner);
    } else if (banner) {
      gtk_container_add(GTK_CONTAINER(overlay), banner);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), labels);
    } else {
      gtk_container_add(GTK_CONTAINER(overlay), labels);
    }
    return frame;
  }

  GtkWidget* BuildBanner() {
    const DialogPicture& p = state_.banner;
    // Blue, green, red rows to a red, green, blue pixbuf, stretched to the banner area.
    GdkPixbuf* raw = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, p.width, p.height);
    if (!raw) return nullptr;
    // The pixbuf has its own row length, which may be padded and need not match the source's
    // stride. A picture 5 pixels wide has 15 bytes of colour in a row, for instance, while the
    // pixbuf may use 16. Both row starts are therefore worked out separately.
    const int out_stride = gdk_pixbuf_get_rowstride(raw);
    guchar* out = gdk_pixbuf_get_pixels(raw);
    for (int y = 0; y < p.height; ++y) {
      const std::uint8_t* src = p.pixels.data() + static_cast<std::size_t>(y) * p.stride;
      guchar* dst = out + static_cast<std::size_t>(y) * out_stride;
      for (int x = 0; x < p.width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
    // The picture is scaled to device pixels and the surface is told the factor, so it stays sharp
    // on a dense screen. At a factor of 2 it becomes 936 x 120 pixels and still takes up 468 x 60
    // logical ones.
    const int scale = gtk_widget_get_scale_factor(window_);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(raw, kTitleWidth * scale, kTitleHeight * scale,
                                                GDK_INTERP_BILINEAR);
    g_object_unref(raw);
    if (!scaled) return nullptr;
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(scaled, scale, nullptr);
    g_object_unref(scaled);
    GtkWidget* image = gtk_image_new_from_surface(surface);
    cairo_surface_destroy(surface);
    // A GtkImage has no window of its own to receive button presses or carry a cursor; the event
    // box around it supplies one.
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), image);
    if (!state_.banner_tip.empty()) gtk_widget_set_tooltip_text(box, state_.banner_tip.c_str());
    if (state_.banner_clickable) {
      SetHandCursor(box);
      g_signal_connect(box, "button-press-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                         if (e->button != 1) return FALSE;
                         static_cast<GtkDialogRun*>(self)->events_.BannerClicked();
                         return TRUE;
                       }),
                       this);
    }
    return box;
  }

  GtkWidget* Group(const char* caption, GtkWidget* content) {
    GtkWidget* frame = gtk_frame_new(caption);
    gtk_container_set_border_width(GTK_CONTAINER(content), 8);
    gtk_container_add(GTK_CONTAINER(frame), content);
    return frame;
  }

  // The index is the position in the items, and ReadControls reads it back the same way, so the
  // order of the items must match what the model expects. An index of -1 selects nothing.
  GtkWidget* Combo(const std::vector<std::string>& items, int index) {
    GtkWidget* combo = gtk_combo_box_text_new();
    for (const std::string& item : items)
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item.c_str());
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), index);
    return combo;
  }

  // GTK clamps the starting value to the range: with 1 to 10, a value of 12 shows as 10. Since the
  // entry activates the default, Enter in the field presses OK.
  GtkWidget* Spin(int min, int max, int value) {
    GtkWidget* spin = gtk_spin_button_new_with_range(min, max, 1);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
    gtk_entry_set_activates_default(GTK_ENTRY(spin), TRUE);
    return spin;
  }

  static GtkWidget* RowLabel(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    return label;
  }

  // The box is ticked before its handler is connected, so setting the initial state does not
  // report a click to the model. Only boxes with exit_condition report changes at once; the others
  // are just read by ReadControls.
  GtkWidget* Check(const char* caption, const DialogCheck& check, bool exit_condition) {
    GtkWidget* box = gtk_check_button_new_with_label(caption);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), check.checked);
    gtk_widget_set_no_show_all(box, !check.visible);
    if (exit_condition) {
      g_signal_connect(box, "toggled", G_CALLBACK(+[](GtkToggleButton*, gpointer self) {
                         static_cast<GtkDialogRun*>(self)->ExitCheckToggled();
                       }),
                       this);
    }
    return box;
  }

  GtkWidget* BuildOptionsPage() {
    GtkWidget* page = gtk_grid_new();
    gtk_container_set_border_width(GTK_CONTAINER(page), 12);
    gtk_grid_set_column_spacing(GTK_GRID(page), 14);
    gtk_grid_set_row_spacing(GTK_GRID(page), 10);

    GtkWidget* image = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(image), 8);
    gtk_grid_set_column_spacing(GTK_GRID(image), 8);
    size_ = Combo(state_.size_items, state_.size_index);
    sequence_ = Combo(state_.sequence_items, state_.sequence_index);
    gtk_grid_attach(GTK_GRID(image), RowLabel("Image size:"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(image), size_, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(image), RowLabel("Sequence:"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(image), sequence_, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(page), Group("Image Options", image), 0, 0, 1, 1);

    GtkWidget* effects = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(effects), 8);
    gtk_grid_set_column_spacing(GTK_GRID(effects), 8);
    speed_ = Spin(state_.speed_min, state_.speed_max, state_.speed);
    interval_ = Spin(state_.interval_min, state_.interval_max, state_.interval);
    gtk_grid_attach(GTK_GRID(effects), RowLabel("Transition speed:"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(effects), speed_, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(effects), RowLabel("Redraw interval (sec):"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(effects), interval_, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(page), Group("Transition effects", effects), 1, 0, 1, 1);

    // The right column holds only the boxes the saver has content for; a hidden box
    // leaves no gap, so "Show Image Caption" moves up under the ones above it.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    play_music_ = Check("Play background music", state_.play_music, false);
    rss_ = Check("Display RSS content", state_.rss, false);
    caption_ = Check("Show Image Caption", state_.caption_check, false);
    for (GtkWidget* w : {play_music_, rss_, caption_})
      gtk_box_pack_start(GTK_BOX(column), w, FALSE, FALSE, 0);
    // The column sits under the transition effects, in column 1 of row 1; the cell to its left
    // stays empty.
    gtk_grid_attach(GTK_GRID(page), column, 1, 1, 1, 1);
    return page;
  }

  GtkWidget* BuildExitPage() {
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(page), 12);
    GtkWidget* group = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    mouse_move_ = Check("Mouse Move Event", state_.mouse_move, true);
    mouse_press_ = Check("Mouse Button Press", state_.mouse_press, true);
    keyboard_ = Check("Keyboard Button Press", state_.keyboard, true);
    for (GtkWidget* w : {mouse_move_, mouse_press_, keyboard_})
      gtk_box_pack_start(GTK_BOX(group), w, FALSE, FALSE, 0);
    GtkWidget* frame = Group("Saver Exit Conditions", group);
    gtk_widget_set_halign(frame, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(page), frame, FALSE, FALSE, 0);
    // These two stand outside the frame but are exit conditions as well, so toggling them also
    // asks the model which of the three boxes above are enabled. esc_key_ has to be created last,
    // because ExitCheckToggled takes it as the sign that the page is complete.
    show_cursor_ = Check("Show mouse cursor & Ignore mouse events", state_.show_cursor, true);
    esc_key_ = Check("Exit only when press ESC key ", state_.esc_key, true);
    for (GtkWidget* w : {show_cursor_, esc_key_}) {
      gtk_widget_set_margin_start(w, 12);
      gtk_box_pack_start(GTK_BOX(page), w, FALSE, FALSE, 0);
    }
    return page;
  }

  GtkWidget* BuildReadmePage() {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_ALWAYS,
                                   GTK_POLICY_ALWAYS);
    // The width is left to GTK, while 200 is the least height; a longer text scrolls instead of
    // stretching the window, which the user cannot resize.
    gtk_widget_set_size_request(scrolled, -1, 200);
    GtkWidget* text = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(text), 4);
    // The model hands over valid UTF-8; GTK refuses anything else.
    if (g_utf8_validate(state_.readme.data(), static_cast<gssize>(state_.readme.size()), nullptr))
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), state_.readme.data(),
                               static_cast<gint>(state_.readme.size()));
    gtk_container_add(GTK_CONTAINER(scrolled), text);
    return scrolled;
  }

  GtkWidget* BuildFooter() {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* powered = gtk_label_new(state_.powered_by.text.c_str());
    gtk_widget_set_no_show_all(powered, !state_.powered_by.visible);
    AddCss(powered, "* { color: gray; }");
    GtkWidget* maker = LinkLabel(state_.maker_site, DialogLinkId::kMakerSite);
    AddCss(maker, "* { color: gray; }");
    gtk_box_pack_start(GTK_BOX(row), powered, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), maker, FALSE, FALSE, 0);

    ok_ = gtk_button_new_with_mnemonic("_OK");
    cancel_ = gtk_button_new_with_mnemonic("_Cancel");
    // Without this flag the button could not become the default, and the gtk_widget_grab_default
    // in Build would not work.
    gtk_widget_set_can_default(ok_, TRUE);
    for (GtkWidget* b : {ok_, cancel_}) gtk_widget_set_size_request(b, 73, -1);
    g_signal_connect(ok_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<GtkDialogRun*>(self)->OkClicked();
                     }),
                     this);
    g_signal_connect(cancel_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<GtkDialogRun*>(self)->Close(DialogResult::kCancel);
                     }),
                     this);
    // Widgets packed from the end fill the row from the right, so Cancel, packed first, is
    // outermost and OK stands to its left. The tab order follows the layout and not these calls.
    gtk_box_pack_end(GTK_BOX(row), cancel_, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(row), ok_, FALSE, FALSE, 0);
    return row;
  }

  // Carries the state's visible and enabled flags over to the widgets, first for the boxes and
  // then for whole pages. It runs once, after show_all; later changes to the enabled flags are
  // applied by ExitCheckToggled.
  void ApplyVisibility() {
    const std::pair<GtkWidget*, const DialogCheck*> checks[] = {
        {play_music_, &state_.play_music},   {rss_, &state_.rss},
        {caption_, &state_.caption_check},   {mouse_move_, &state_.mouse_move},
        {mouse_press_, &state_.mouse_press}, {keyboard_, &state_.keyboard},
        {show_cursor_, &state_.show_cursor}, {esc_key_, &state_.esc_key}};
    for (const auto& [widget, check] : checks) {
      gtk_widget_set_visible(widget, check->visible);
      gtk_widget_set_sensitive(widget, check->enabled);
    }
    const std::pair<GtkWidget*, bool> pages[] = {{options_page_, state_.options_tab},
                                                 {exit_page_, state_.exit_tab},
                                                 {readme_page_, state_.readme_tab}};
    for (const auto& [page, visible] : pages) {
      // AddPage may have set this flag, and gtk_widget_show_all does nothing on a widget that has
      // it, so it is cleared before the page is shown or hidden explicitly.
      gtk_widget_set_no_show_all(page, FALSE);
      if (visible) {
        gtk_widget_show_all(page);
      } else {
        gtk_widget_hide(page);
      }
    }
    // show_all above showed every box of a page again; hidden ones stay hidden.
    for (const auto& [widget, check] : checks) gtk_widget_set_visible(widget, check->visible);
  }

  static bool Ticked(GtkWidget* box) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)) != FALSE;
  }

  // The user's values into the state.
  void ReadControls() {
    // Gives -1 when no item is selected, and that value goes into the state as it is.
    state_.size_index = gtk_combo_box_get_active(GTK_COMBO_BOX(size_));
    state_.sequence_index = gtk_combo_box_get_active(GTK_COMBO_BOX(sequence_));
    // Takes in text that was typed but not yet turned into a value; otherwise the old number could
    // be read. Text beyond the range is clamped: in a range of 1 to 10, a typed 50 counts as 10.
    gtk_spin_button_update(GTK_SPIN_BUTTON(speed_));
    gtk_spin_button_update(GTK_SPIN_BUTTON(interval_));
    state_.speed = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(speed_));
    state_.interval = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(interval_));
    // Only the checked flag is written back; visible and enabled belong to the model, and a hidden
    // box returns the value it was built with.
    state_.play_music.checked = Ticked(play_music_);
    state_.rss.checked = Ticked(rss_);
    state_.caption_check.checked = Ticked(caption_);
    state_.mouse_move.checked = Ticked(mouse_move_);
    state_.mouse_press.checked = Ticked(mouse_press_);
    state_.keyboard.checked = Ticked(keyboard_);
    state_.show_cursor.checked = Ticked(show_cursor_);
    state_.esc_key.checked = Ticked(esc_key_);
  }

  // A round trip through the model: the controls go into the state, the model adjusts the state,
  // and the enabled flags come back to the widgets. The rules for which box disables which are
  // therefore not kept in this view.
  void ExitCheckToggled() {
    if (!esc_key_) return;  // still being built
    ReadControls();
    events_.ExitCheckClicked(state_);
    // Nothing but the enabled flag is taken back, and only for these three boxes. A tick that the
    // model changed in the state would not show, and the next ReadControls would overwrite it.
    for (const auto& [widget, check] :
         {std::pair{mouse_move_, &state_.mouse_move}, std::pair{mouse_press_, &state_.mouse_press},
          std::pair{keyboard_, &state_.keyboard}})
      gtk_widget_set_sensitive(widget, check->enabled);
  }

  // When the model answers false, the dialog stays open with the user's entries. The state has
  // been written by then, as it also is after each exit box click, so after a cancel the caller
  // has to go by the result and not by an unchanged state.
  void OkClicked() {
    ReadControls();
    if (events_.OkClicked(state_)) Close(DialogResult::kOk);
  }

  // Destroys nothing, so a callback of any widget in the window may call it; the loop in Run ends
  // once the current iteration is over. If it is called twice before that, the later result
  // counts.
  void Close(DialogResult result) {
    result_ = result;
    done_ = true;
  }

  // A GTK callback gets a single data pointer, while a link click needs both the dialog and the
  // link's id.
  struct LinkTarget {
    GtkDialogRun* run = nullptr;
    DialogLinkId id = DialogLinkId::kAuthor;
  };

  // Both are borrowed from the caller of Run and must outlive this object; the state is read while
  // building and written by ReadControls.
  SettingsDialogState& state_;
  SettingsDialogEvents& events_;
  // Points at the view's own current_, which Run sets while the window is open and clears before
  // destroying it.
  GtkWidget** current_;
  // The widgets below are borrowed pointers. GTK owns them through the window, and after
  // gtk_widget_destroy in Run they must not be used.
  GtkWidget* window_ = nullptr;
  GtkWidget* notebook_ = nullptr;
  GtkWidget* options_page_ = nullptr;
  GtkWidget* exit_page_ = nullptr;
  GtkWidget* readme_page_ = nullptr;
  GtkWidget* author_ = nullptr;
  GtkWidget* website_ = nullptr;
  GtkWidget* size_ = nullptr;
  GtkWidget* sequence_ = nullptr;
  GtkWidget* speed_ = nullptr;
  GtkWidget* interval_ = nullptr;
  GtkWidget* play_music_ = nullptr;
  GtkWidget* rss_ = nullptr;
  GtkWidget* caption_ = nullptr;
  GtkWidget* mouse_move_ = nullptr;
  GtkWidget* mouse_press_ = nullptr;
  GtkWidget* keyboard_ = nullptr;
  GtkWidget* show_cursor_ = nullptr;
  GtkWidget* esc_key_ = nullptr;
  GtkWidget* ok_ = nullptr;
  GtkWidget* cancel_ = nullptr;
  // Handed to GTK by address, so the object must not be copied or moved once it is built.
  LinkTarget links_[3];
  bool done_ = false;
  DialogResult result_ = DialogResult::kCancel;
};

// Runs one dialog at a time and remembers its window, so that an error box shown from within the
// model's handlers is tied to it. GTK is started on first use, and without a display messages go
// to standard error.
class GtkDialogView : public DialogView {
 public:
  DialogResult Run(SettingsDialogState& state, SettingsDialogEvents& events) override {
    if (!Started()) {
      std::fputs("The settings dialog needs a graphical display (DISPLAY is not usable).\n",
                 stderr);
      return DialogResult::kCancel;
    }
    GtkDialogRun run(state, events, &current_);
    return run.Run();
  }

  void ShowError(const std::string& title, const std::string& message) override {
    if (!Started()) {
      std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
      return;
    }
    // The message is passed as an argument to "%s" and not as the format, so a percent sign in it
    // is printed as it stands. With no dialog open the box has no parent and stands alone.
    GtkWidget* box =
        gtk_message_dialog_new(current_ ? GTK_WINDOW(current_) : nullptr, GTK_DIALOG_MODAL,
                               GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    // Runs a nested main loop and returns only when the box has been answered, so the caller waits
    // here.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }

  bool OpenLink(const std::string& address) override {
    // The desktop's default handler for the address's scheme; no command line involved.
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    return ok != FALSE;
  }

 private:
  // gtk_init_check reports a missing display by its result, where gtk_init would end the program.
  // It is tried once and the answer is kept, so after a failure each later call goes straight to
  // standard error.
  bool Started() {
    if (!tried_) {
      tried_ = true;
      started_ = gtk_init_check(nullptr, nullptr) != FALSE;
    }
    return started_;
  }

  bool tried_ = false;
  bool started_ = false;
  GtkWidget* current_ = nullptr;
};

}  // namespace

// Needs no display yet: GTK is first started by a call to Run or ShowError.
std::unique_ptr<DialogView> CreateGtkDialogView() {
  return std::make_unique<GtkDialogView>();
}

}  // namespace velora::platform::posix
