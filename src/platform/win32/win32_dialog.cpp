// The settings dialog's view on Windows: a window of standard controls at the dialog's
// places in 96-dpi units, scaled to the system DPI, run in its own modal message loop.
#include "platform/win32/win32_dialog.h"

#include <windows.h>
// After windows.h.
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32/dib.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_windows.h"

namespace velora::platform::win32 {

namespace {

// Shows the settings dialog and carries the user's choices back into the caller's
// SettingsDialogState. Win32DialogView::Run puts a Win32DialogRun on the stack, which builds the
// window and its controls from the state, then pumps messages until Close sets the done flag.
// WindowProc finds the object through the window's user data and passes messages to Handle, which
// reads the controls back into the state and calls the SettingsDialogEvents. Positions are kept in
// 96-dpi units and turned into pixels as the controls are created, so the fonts and the tab page's
// origin must be known before the controls that use them.
constexpr wchar_t kClassName[] = L"VeloraSettingsDialog";
// The client area in 96-dpi units, without caption and frame. At 144 dpi the width becomes 503 *
// 144 / 96 = 754.5, which MulDiv rounds to 755 pixels.
constexpr int kClientWidth = 503;
constexpr int kClientHeight = 350;
constexpr COLORREF kTitleFrameColor = 8421440;  // 0x00BBGGRR
constexpr COLORREF kLinkColor = 16725815;
constexpr COLORREF kGroupLabelColor = RGB(0x3E, 0x3E, 0x3E);
constexpr COLORREF kCheckTextColor = RGB(0x45, 0x45, 0x45);
constexpr COLORREF kGreyText = RGB(0x80, 0x80, 0x80);

// Text that is not valid UTF-8 becomes an empty string, so a bad caption or label shows as blank
// instead of stopping the dialog.
std::wstring Wide(const std::string& utf8) {
  return Utf8ToWide(utf8).value_or(L"");
}

// Text with "\n" line ends as an edit control wants it ("\r\n").
std::wstring WithCrLf(const std::string& utf8) {
  const std::wstring w = Wide(utf8);
  std::wstring out;
  // Room for one added character in every 16; a text with shorter lines still works, the string
  // just grows again.
  out.reserve(w.size() + w.size() / 16);
  for (std::size_t i = 0; i < w.size(); ++i) {
    // A line feed that already follows a carriage return is left as it is: "a\nb" becomes
    // "a\r\nb", while "a\r\nb" comes out unchanged. The test for i == 0 keeps the look back inside
    // the string when the text begins with a line feed.
    if (w[i] == L'\n' && (i == 0 || w[i - 1] != L'\r')) out += L'\r';
    out += w[i];
  }
  return out;
}

// The system DPI that S scales by. It is read once per dialog, in the constructor, so that sizes
// and fonts agree with each other.
int SystemDpi() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  // GetDpiForSystem is looked up at run time because older Windows lacks it, and a direct import
  // would keep the program from loading there. GetModuleHandleW adds no reference, so there is
  // nothing to free.
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    if (auto fn = reinterpret_cast<GetDpiForSystemFn>(
            reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForSystem"))))
      return static_cast<int>(fn());
  }
  // Without that function the screen's device context gives the DPI. An answer of 0 falls back to
  // 96, which makes S leave sizes as they are.
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// One showing of the dialog, from building the window to its result. It owns the window, the fonts
// and the brush; the state and the events belong to the caller and must outlive it.
class Win32DialogRun {
 public:
  Win32DialogRun(SettingsDialogState& state, SettingsDialogEvents& events)
      : state_(state), events_(events), dpi_(SystemDpi()) {}

  // The window goes first, since its controls still use the fonts and the brush. When Windows has
  // already destroyed it, WM_NCDESTROY has set window_ to null and the call is left out.
  ~Win32DialogRun() {
    if (window_) DestroyWindow(window_);
    for (HFONT f : {font_, link_font_, title_font_, grey_link_font_})
      if (f) DeleteObject(f);
    if (link_brush_) DeleteObject(link_brush_);
  }

  HWND window() const { return window_; }

  // Returns once Close has been called or the thread's message loop ends. The window still exists
  // at that point and goes with the destructor. A window that cannot be built counts as Cancel.
  DialogResult Run() {
    if (!Build()) return DialogResult::kCancel;
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    MSG msg;
    while (!done_) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) {
        // This loop has taken a WM_QUIT meant for the whole thread, so it is posted again with the
        // same exit code for the loop outside. The result stays kCancel, as it does when
        // GetMessageW fails with -1.
        if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      // Tab order, access keys, Enter for the default button and Escape for Cancel.
      if (IsDialogMessageW(window_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return result_;
  }

 private:
  // Turns 96-dpi units into pixels, rounding to the nearest: at 120 dpi a width of 73 is 91.25 and
  // becomes 91.
  int S(int v) const { return MulDiv(v, dpi_, 96); }

  // Creates the window hidden and fills it, so that Run shows it complete. False means that the
  // window itself could not be created; a control that fails is not reported.
  bool Build() {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32DialogRun::WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // fails harmlessly when already registered

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME | WS_CLIPCHILDREN;
    const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    // AdjustWindowRectEx grows the client rectangle outwards by caption and frame, which makes
    // left and top negative. The outer size is therefore the difference of the edges, not right
    // and bottom.
    RECT frame{0, 0, S(kClientWidth), S(kClientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    const int w = frame.right - frame.left;
    const int h = frame.bottom - frame.top;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centred in the work area, which leaves out the taskbar and need not start at 0: with a work
    // area from 60 to 1920 and a window 510 wide, x is 60 + (1860 - 510) / 2 = 735.
    const int x = work.left + (work.right - work.left - w) / 2;
    const int y = work.top + (work.bottom - work.top - h) / 2;
    // The last argument reaches WindowProc with WM_NCCREATE, which stores it and sets window_
    // while this call is still running. Messages sent during creation can thus already reach
    // Handle.
    window_ = CreateWindowExW(ex_style, kClassName, Wide(state_.caption).c_str(), style, x, y, w, h,
                              nullptr, nullptr, instance, this);
    if (!window_) return false;

    // Has to come before any control is made: Control gives font_ to each one, and
    // RightAlignedLabel measures its text with these fonts.
    MakeFonts();
    BuildTitleArea();
    BuildPages();
    ok_ = Control(L"BUTTON", L"&OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 319, 315, 73, 25, kIdOk);
    Control(L"BUTTON", L"&Cancel", WS_TABSTOP | BS_PUSHBUTTON, 401, 315, 73, 25, kIdCancel);
    powered_by_ =
        Control(L"STATIC", Wide(state_.powered_by.text).c_str(), 0, 30, 322, 64, 14, kIdPoweredBy);
    // SS_NOTIFY makes a static control report clicks as STN_CLICKED; the powered-by label is made
    // without it and so sends none.
    maker_site_ = Control(L"STATIC", Wide(state_.maker_site.text).c_str(), SS_NOTIFY, 95, 322, 200,
                          14, kIdMakerSite);
    SendMessageW(maker_site_, WM_SETFONT, reinterpret_cast<WPARAM>(grey_link_font_), TRUE);
    ShowWindow(powered_by_, state_.powered_by.visible ? SW_SHOW : SW_HIDE);
    ShowWindow(maker_site_, state_.maker_site.visible ? SW_SHOW : SW_HIDE);
    // Controls are created visible, so the pages would lie on top of one another until this hides
    // those not selected.
    ShowPage();
    FocusFirstControl();
    return true;
  }

  // Each font starts from a fresh copy of the system's message font, so the underline of one does
  // not carry over to the next.
  void MakeFonts() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW base = metrics.lfMessageFont;
    // A negative height asks for the height of the characters themselves, without the internal
    // leading. At 144 dpi, 11 scales to 16.5, rounds to 17 and is passed as -17.
    base.lfHeight = -S(11);
    font_ = CreateFontIndirectW(&base);
    LOGFONTW link = base;
    link.lfUnderline = TRUE;
    link.lfHeight = -S(12);
    link_font_ = CreateFontIndirectW(&link);
    LOGFONTW grey = base;
    grey.lfUnderline = TRUE;
    grey_link_font_ = CreateFontIndirectW(&grey);
    LOGFONTW title = base;
    title.lfHeight = -S(19);
    lstrcpynW(title.lfFaceName, L"Comic Sans MS", LF_FACESIZE);
    title_font_ = CreateFontIndirectW(&title);
    // Filled with the button-face colour and used as the background of ordinary labels as well as
    // links, so that they blend into the window.
    link_brush_ = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  }

  // Creates a child window at a place given in 96-dpi units and gives it the normal font; a caller
  // wanting another font sends WM_SETFONT again afterwards. For a child window the menu argument
  // carries the control's id, which comes back in WM_COMMAND.
  HWND Control(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h,
               int id, HWND parent = nullptr) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, S(x), S(y), S(w), S(h),
                             parent ? parent : window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    return c;
  }

  // A label whose right edge lies at `right`, sized to its text.
  HWND RightAlignedLabel(const DialogLink& link, int right, int top, int id) {
    const std::wstring text = Wide(link.text);
    HWND label = Control(L"STATIC", text.c_str(), SS_RIGHT | (link.link_style ? SS_NOTIFY : 0), 0,
                         top, 10, 14, id);
    // The same font must draw and measure the text, or the label would be cut off or miss its
    // right edge.
    HFONT font = link.link_style ? link_font_ : font_;
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    // The measured size is already in pixels, so only the margin and the edge are scaled. At 96
    // dpi a text 120 wide with its right edge at 476 gets a width of 122 and starts at 354.
    const int width = size.cx + S(2);
    SetWindowPos(label, nullptr, S(right) - width, S(top), width, size.cy + S(1),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(label, link.visible ? SW_SHOW : SW_HIDE);
    return label;
  }

  void BuildTitleArea() {
    // In client pixels. Painting, the tooltip, the hand cursor and the click test share this
    // rectangle, so they agree on where the banner is.
    banner_rect_ = {S(18), S(14), S(18 + 468), S(14 + 60)};
    // A banner on top hides the title and both labels, whatever their own visible flags say. A
    // visible banner that is not on top stays behind them.
    const bool covered = state_.banner_visible && state_.banner_on_top;
    title_ = Control(L"STATIC", Wide(state_.title).c_str(), SS_LEFTNOWORDWRAP, 28, 24, 300, 26,
                     kIdTitle);
    SendMessageW(title_, WM_SETFONT, reinterpret_cast<WPARAM>(title_font_), TRUE);
    author_ = RightAlignedLabel(state_.author, 476, state_.author.top, kIdAuthor);
    website_ = RightAlignedLabel(state_.website, 476, state_.website.top, kIdWebsite);
    if (covered) {
      for (HWND w : {title_, author_, website_}) ShowWindow(w, SW_HIDE);
    }
    if (state_.banner_visible && !state_.banner_tip.empty()) {
      tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 window_, nullptr, GetModuleHandleW(nullptr), nullptr);
      tip_text_ = Wide(state_.banner_tip);
      TOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      // The tooltip control subclasses the dialog's window to see its mouse messages, so the
      // message loop need not relay them. The rectangle is in client coordinates of that window.
      tool.uFlags = TTF_SUBCLASS;
      tool.hwnd = window_;
      tool.rect = banner_rect_;
      tool.lpszText = tip_text_.data();
      SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_INITIAL, 100);
    }
  }

  // Takes a place relative to the tab page's inner area and notes the control under its page for
  // ShowPage. page_left_ and page_top_ must be set by then. The controls are children of the
  // dialog's window, not of the tab control, so their messages arrive at Handle.
  HWND PageControl(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h,
                   int id, int page) {
    HWND c = Control(cls, text, style, page_left_ + x, page_top_ + y, w, h, id);
    pages_[page].push_back(c);
    return c;
  }

  HWND Check(const wchar_t* text, const DialogCheck& check, int x, int y, int w, int id, int page) {
    HWND c = PageControl(L"BUTTON", text, WS_TABSTOP | BS_AUTOCHECKBOX, x, y, w, 16, id, page);
    SendMessageW(c, BM_SETCHECK, check.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(c, check.enabled);
    // Hiding the box here would not last, as ShowPage shows the controls of the selected page; it
    // leaves out those in this list.
    if (!check.visible) hidden_.push_back(c);
    return c;
  }

  // An edit field with arrows attached. The edit is returned because its text is what SpinValue
  // reads; the arrows get the edit's id plus 1000 and take their size and place from the edit.
  HWND Spin(int x, int y, int id, int value, int min, int max, int page) {
    HWND edit =
        PageControl(L"EDIT", L"", WS_TABSTOP | WS_BORDER | ES_NUMBER, x, y, 49, 20, id, page);
    // UDS_NOTHOUSANDS keeps separators out of the text. SpinValue stops at the first character
    // that is not a digit, so "1,500" would be read as 1.
    HWND updown = PageControl(UPDOWN_CLASSW, L"",
                              UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0,
                              0, 0, 0, id + 1000, page);
    // The order matters: the edit must be attached before the position is set, for the number to
    // be written into it, and the range must come before the position, which is clamped to it.
    SendMessageW(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    SendMessageW(updown, UDM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
    SendMessageW(updown, UDM_SETPOS32, 0, static_cast<LPARAM>(value));
    return edit;
  }

  // The height of 120 covers the opened list as well as the closed box. An index outside the list
  // leaves nothing selected.
  HWND Combo(const std::vector<std::string>& items, int index, int x, int y, int id, int page) {
    HWND combo = PageControl(L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, x, y,
                             114, 120, id, page);
    // The converted text is a temporary that lives until the end of the statement. That is long
    // enough, because SendMessageW returns after the list has taken its copy.
    for (const std::string& item : items)
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return combo;
  }

  void BuildPages() {
    tabs_ = Control(WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPSIBLINGS, 17, 85, 468, 220, kIdTabs);
    // The position in this table is the page number used by pages_ and PageControl: 0 for options,
    // 1 for exit conditions, 2 for the readme. The controls of a page are created even when its
    // tab is left out; ShowPage then keeps them hidden.
    const std::pair<bool, const wchar_t*> tabs[] = {{state_.options_tab, L"Options"},
                                                    {state_.exit_tab, L"Exit Conditions"},
                                                    {state_.readme_tab, L"Readme"}};
    for (int page = 0; page < 3; ++page) {
      if (!tabs[page].first) continue;
      TCITEMW item{};
      item.mask = TCIF_TEXT | TCIF_PARAM;
      item.pszText = const_cast<wchar_t*>(tabs[page].second);
      item.lParam = page;
      SendMessageW(tabs_, TCM_INSERTITEMW, tab_pages_.size(), reinterpret_cast<LPARAM>(&item));
      // Tab positions and page numbers differ once a tab is left out: without Options, tab 0 is
      // page 1 and tab 1 is page 2.
      tab_pages_.push_back(page);
    }
    RECT inner{0, 0, S(468), S(220)};
    // With FALSE the message shrinks the control's rectangle to the area left for a page, below
    // the tabs and inside the border.
    SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&inner));
    // Converted back to 96-dpi units because Control scales again. At 144 dpi an inner top of 36
    // pixels is 24 units, so page_top_ is 85 + 24 = 109.
    page_left_ = 17 + MulDiv(inner.left, 96, dpi_);
    page_top_ = 85 + MulDiv(inner.top, 96, dpi_);
    const int page_w = MulDiv(inner.right - inner.left, 96, dpi_);
    const int page_h = MulDiv(inner.bottom - inner.top, 96, dpi_);

    // Options.
    PageControl(L"BUTTON", L"Image Options", BS_GROUPBOX, 20, 11, 211, 98, 0, 0);
    // A group box is only a frame beside its contents, not their parent, so its corner at (20, 11)
    // is added to each place: this label lies at (35, 40) on the page.
    PageControl(L"STATIC", L"Image size:", 0, 20 + 15, 11 + 29, 66, 14, 0, 0);
    size_ = Combo(state_.size_items, state_.size_index, 20 + 83, 11 + 24, kIdSize, 0);
    PageControl(L"STATIC", L"Sequence:", 0, 20 + 16, 11 + 63, 66, 14, 0, 0);
    sequence_ =
        Combo(state_.sequence_items, state_.sequence_index, 20 + 83, 11 + 60, kIdSequence, 0);
    PageControl(L"BUTTON", L"Transition effects", BS_GROUPBOX, 246, 11, 198, 98, 0, 0);
    PageControl(L"STATIC", L"Transition speed:", 0, 246 + 38, 11 + 29, 92, 14, 0, 0);
    speed_ =
        Spin(246 + 132, 11 + 24, kIdSpeed, state_.speed, state_.speed_min, state_.speed_max, 0);
    PageControl(L"STATIC", L"Redraw interval (sec):", 0, 246 + 16, 11 + 63, 114, 14, 0, 0);
    interval_ = Spin(246 + 132, 11 + 60, kIdInterval, state_.interval, state_.interval_min,
                     state_.interval_max, 0);
    // The place comes from the state and is relative to the page; the box is put 2 units above the
    // stated top.
    play_music_ = Check(L"Play background music", state_.play_music, state_.play_music.left,
                        state_.play_music.top - 2, 150, kIdPlayMusic, 0);
    rss_ = Check(L"Display RSS content", state_.rss, state_.rss.left, state_.rss.top - 2, 150,
                 kIdRss, 0);
    caption_ = Check(L"Show Image Caption", state_.caption_check, state_.caption_check.left,
                     state_.caption_check.top - 2, 150, kIdCaption, 0);

    // Exit conditions.
    PageControl(L"BUTTON", L"Saver Exit Conditions", BS_GROUPBOX, 20, 11, 255, 96, 0, 1);
    // The three boxes inside the frame have places relative to its corner, hence the added 20 and
    // 11. The two below it are placed relative to the page.
    mouse_move_ = Check(L"Mouse Move Event", state_.mouse_move, 20 + state_.mouse_move.left,
                        11 + state_.mouse_move.top, 200, kIdMouseMove, 1);
    mouse_press_ = Check(L"Mouse Button Press", state_.mouse_press, 20 + state_.mouse_press.left,
                         11 + state_.mouse_press.top, 200, kIdMousePress, 1);
    keyboard_ = Check(L"Keyboard Button Press", state_.keyboard, 20 + state_.keyboard.left,
                      11 + state_.keyboard.top, 200, kIdKeyboard, 1);
    // The doubled ampersand shows as a single one; alone it would mark an access key.
    show_cursor_ = Check(L"Show mouse cursor && Ignore mouse events", state_.show_cursor,
                         state_.show_cursor.left, state_.show_cursor.top, 300, kIdShowCursor, 1);
    esc_key_ = Check(L"Exit only when press ESC key ", state_.esc_key, state_.esc_key.left,
                     state_.esc_key.top, 300, kIdEscKey, 1);

    // Readme.
    readme_ = PageControl(L"EDIT", WithCrLf(state_.readme).c_str(),
                          WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                              ES_AUTOHSCROLL | WS_TABSTOP,
                          0, 0, page_w, page_h, kIdReadme, 2);

    // The page controls and the tab control are siblings that overlap. Without being raised above
    // it, they could be covered by the tab control.
    for (int page = 0; page < 3; ++page)
      for (HWND c : pages_[page]) SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    // If the wanted page has no tab, the first tab stays selected: with tabs for pages 0 and 1 and
    // page 2 wanted, the result is 0.
    int selected = 0;
    const int wanted = state_.active_tab == DialogTab::kOptions          ? 0
                       : state_.active_tab == DialogTab::kExitConditions ? 1
                                                                         : 2;
    for (std::size_t i = 0; i < tab_pages_.size(); ++i)
      if (tab_pages_[i] == wanted) selected = static_cast<int>(i);
    // Selecting a tab by message sends no TCN_SELCHANGE, so Build calls ShowPage itself
    // afterwards.
    SendMessageW(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(selected), 0);
  }

  // Maps the selected tab to its page number. With no tab at all TCM_GETCURSEL gives -1, and so
  // does this, which matches no page: ShowPage then hides the controls of all three.
  int CurrentPage() const {
    const auto i = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
    return i >= 0 && i < static_cast<int>(tab_pages_.size()) ? tab_pages_[i] : -1;
  }

  void ShowPage() {
    const int current = CurrentPage();
    for (int page = 0; page < 3; ++page) {
      for (HWND c : pages_[page]) {
        bool visible = page == current;
        for (HWND h : hidden_)
          if (h == c) visible = false;
        ShowWindow(c, visible ? SW_SHOW : SW_HIDE);
      }
    }
  }

  void FocusFirstControl() {
    const int page = CurrentPage();
    // The readme page, like a dialog without tabs, has no setting to start on, so the OK button is
    // chosen.
    SetFocus(page == 0 ? size_ : page == 1 ? mouse_move_ : ok_);
  }

  static bool Ticked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

  // Reads a number the user may have typed past the arrows' limits. With limits of 1 and 10, "25"
  // gives 10 and "0" gives 1. An empty field gives the fallback, which callers set to the state's
  // previous value and which is not clamped.
  static int SpinValue(HWND edit, int fallback, int min, int max) {
    wchar_t text[16] = {};
    GetWindowTextW(edit, text, 16);
    wchar_t* end = nullptr;
    const long v = wcstol(text, &end, 10);
    if (end == text) return fallback;
    return v < min ? min : v > max ? max : static_cast<int>(v);
  }

  // Copies the controls into the state, hidden and disabled boxes included, as these keep their
  // tick. A list with nothing selected gives an index of -1.
  void ReadControls() {
    state_.size_index = static_cast<int>(SendMessageW(size_, CB_GETCURSEL, 0, 0));
    state_.sequence_index = static_cast<int>(SendMessageW(sequence_, CB_GETCURSEL, 0, 0));
    state_.speed = SpinValue(speed_, state_.speed, state_.speed_min, state_.speed_max);
    state_.interval =
        SpinValue(interval_, state_.interval, state_.interval_min, state_.interval_max);
    state_.play_music.checked = Ticked(play_music_);
    state_.rss.checked = Ticked(rss_);
    state_.caption_check.checked = Ticked(caption_);
    state_.mouse_move.checked = Ticked(mouse_move_);
    state_.mouse_press.checked = Ticked(mouse_press_);
    state_.keyboard.checked = Ticked(keyboard_);
    state_.show_cursor.checked = Ticked(show_cursor_);
    state_.esc_key.checked = Ticked(esc_key_);
  }

  void Paint() {
    PAINTSTRUCT ps;
    // BeginPaint also marks the window as painted; without it Windows would go on sending
    // WM_PAINT.
    HDC dc = BeginPaint(window_, &ps);
    HPEN pen = CreatePen(PS_SOLID, 1, kTitleFrameColor);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // The empty brush makes Rectangle draw the outline alone and leave the background inside it.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, banner_rect_.left, banner_rect_.top, banner_rect_.right, banner_rect_.bottom);
    SelectObject(dc, old_brush);
    // A pen must not be deleted while selected into a device context, so the old one goes back
    // first.
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    // The picture is stretched over the whole rectangle, so it covers the frame just drawn; the
    // frame shows when there is no banner.
    if (state_.banner_visible && state_.banner.width > 0) {
      const DialogPicture& p = state_.banner;
      BITMAPINFO info = TopDownBgrInfo(p.width, p.height);
      SetStretchBltMode(dc, HALFTONE);
      StretchDIBits(dc, banner_rect_.left, banner_rect_.top, banner_rect_.right - banner_rect_.left,
                    banner_rect_.bottom - banner_rect_.top, 0, 0, p.width, p.height,
                    p.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(window_, &ps);
  }

  // Tells which labels get the hand cursor. The maker's site counts whatever its state says, while
  // the other two depend on their link_style.
  bool IsLink(HWND w) const {
    return (w == author_ && state_.author.link_style) ||
           (w == website_ && state_.website.link_style) || w == maker_site_;
  }

  LRESULT Handle(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
      case WM_PAINT:
        Paint();
        return 0;
      // Sent by labels, check boxes, group boxes and also by the read-only readme field. The
      // answer is the brush for the control's background, and Windows does not free it.
      case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        HWND control = reinterpret_cast<HWND>(lp);
        SetBkMode(dc, TRANSPARENT);
        // Must be tested before IsLink, which also accepts the maker's site and would give it the
        // link colour.
        if (control == maker_site_ || control == powered_by_) {
          SetTextColor(dc, kGreyText);
        } else if (IsLink(control)) {
          SetTextColor(dc, kLinkColor);
        } else if (control == title_ || control == author_ || control == website_) {
          SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
          // Over the banner the labels let it show through.
          if (state_.banner_visible) return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        } else if (control == readme_) {
          // The readme scrolls, so its text is drawn on a solid background in the colour of the
          // window brush returned here.
          SetBkMode(dc, OPAQUE);
          SetBkColor(dc, GetSysColor(COLOR_WINDOW));
          return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        } else {
          // Tells the check boxes from the other controls by id, so their ids must stay within
          // kIdPlayMusic to kIdEscKey and those of the group labels outside it.
          const int id = GetDlgCtrlID(control);
          SetTextColor(dc,
                       id >= kIdPlayMusic && id <= kIdEscKey ? kCheckTextColor : kGroupLabelColor);
        }
        return reinterpret_cast<LRESULT>(link_brush_);
      }
      case WM_SETCURSOR: {
        HWND over = reinterpret_cast<HWND>(wp);
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(window_, &pt);
        // Here over is the window under the cursor. Comparing it with the dialog's own window
        // leaves out controls lying on the banner, which get the hand only when they are links.
        const bool on_banner = state_.banner_visible && state_.banner_clickable &&
                               over == window_ && PtInRect(&banner_rect_, pt);
        if (IsLink(over) || on_banner) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          // TRUE ends the handling; otherwise the default procedure would set the class's arrow
          // again.
          return TRUE;
        }
        break;
      }
      case WM_LBUTTONDOWN: {
        // The coordinates are signed 16-bit values, so they go through short to keep a negative
        // one from turning into a large positive one.
        const POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        if (state_.banner_visible && state_.banner_clickable && PtInRect(&banner_rect_, pt))
          events_.BannerClicked();
        return 0;
      }
      case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lp);
        // Other controls and other events also arrive as WM_NOTIFY, so both the sender and the
        // code are checked.
        if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) ShowPage();
        break;
      }
      case WM_COMMAND: {
        const int id = LOWORD(wp);
        const int code = HIWORD(wp);
        if (id == kIdOk) {
          // The state is brought up to date before OkClicked sees it. If that answers false, the
          // dialog stays open with what the user entered.
          ReadControls();
          if (events_.OkClicked(state_)) Close(DialogResult::kOk);
        } else if (id == kIdCancel) {
          Close(DialogResult::kCancel);
        } else if (id >= kIdMouseMove && id <= kIdEscKey && code == BN_CLICKED) {
          // The range takes in the five exit boxes. The event gets their current ticks and may
          // change which boxes are enabled; of its changes, the enabled flags of the three below
          // are carried back to the controls.
          ReadControls();
          events_.ExitCheckClicked(state_);
          EnableWindow(mouse_move_, state_.mouse_move.enabled);
          EnableWindow(mouse_press_, state_.mouse_press.enabled);
          EnableWindow(keyboard_, state_.keyboard.enabled);
        } else if (code == STN_CLICKED && id == kIdAuthor) {
          events_.LinkClicked(DialogLinkId::kAuthor);
        } else if (code == STN_CLICKED && id == kIdWebsite) {
          events_.LinkClicked(DialogLinkId::kWebsite);
        } else if (code == STN_CLICKED && id == kIdMakerSite) {
          events_.LinkClicked(DialogLinkId::kMakerSite);
        }
        return 0;
      }
      case WM_CLOSE:
        Close(DialogResult::kCancel);
        return 0;
      // wParam is FALSE when the end of the session was called off, and the dialog then carries
      // on.
      case WM_ENDSESSION:
        // Nothing is saved: the session's end cancels the dialog, as SIGTERM does on Linux.
        if (wp != FALSE) EndWithTheSession();
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window_, message, wp, lp);
  }

  // Ends the dialog by flag alone: Run sees it after the current message is done, so handlers may
  // still use the window and its controls after this call.
  void Close(DialogResult result) {
    result_ = result;
    done_ = true;
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    // lpCreateParams holds the Win32DialogRun given to CreateWindowExW. Messages that arrive
    // before this one find no object in the user data and go to the default procedure.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
      auto* self = static_cast<Win32DialogRun*>(create->lpCreateParams);
      self->window_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32DialogRun*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wp, lp);
    // The last message a window gets. Clearing both links keeps the destructor from destroying the
    // window again and Handle from being reached through it.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->window_ = nullptr;
      return DefWindowProcW(hwnd, message, wp, lp);
    }
    return self->Handle(message, wp, lp);
  }

  // Edited in place: a click on an exit box already writes the controls into it, even if the user
  // then cancels. A caller has to go by the result, not by whether the state changed.
  SettingsDialogState& state_;
  SettingsDialogEvents& events_;
  int dpi_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HFONT link_font_ = nullptr;
  HFONT grey_link_font_ = nullptr;
  HFONT title_font_ = nullptr;
  HBRUSH link_brush_ = nullptr;
  // Owned by window_ and destroyed along with it, so the destructor does not mention it.
  HWND tooltip_ = nullptr;
  std::wstring tip_text_;
  RECT banner_rect_{};
  HWND title_ = nullptr;
  HWND author_ = nullptr;
  HWND website_ = nullptr;
  HWND powered_by_ = nullptr;
  HWND maker_site_ = nullptr;
  HWND tabs_ = nullptr;
  std::vector<int> tab_pages_;  // the page of each tab shown
  std::vector<HWND> pages_[3];
  std::vector<HWND> hidden_;
  // The page area's corner in the dialog, in 96-dpi units rather than pixels.
  int page_left_ = 0;
  int page_top_ = 0;
  HWND size_ = nullptr;
  HWND sequence_ = nullptr;
  HWND speed_ = nullptr;
  HWND interval_ = nullptr;
  HWND play_music_ = nullptr;
  HWND rss_ = nullptr;
  HWND caption_ = nullptr;
  HWND mouse_move_ = nullptr;
  HWND mouse_press_ = nullptr;
  HWND keyboard_ = nullptr;
  HWND show_cursor_ = nullptr;
  HWND esc_key_ = nullptr;
  HWND readme_ = nullptr;
  HWND ok_ = nullptr;
  bool done_ = false;
  // Stays kCancel unless OK is accepted, so a loop that ends in another way reports a cancel.
  DialogResult result_ = DialogResult::kCancel;
};

class Win32DialogView : public DialogView {
 public:
  DialogResult Run(SettingsDialogState& state, SettingsDialogEvents& events) override {
    Win32DialogRun run(state, events);
    // Points to an object on this stack frame, so it is valid during Run and cleared right after.
    // ShowError can be called from an event handler meanwhile.
    current_ = &run;
    const DialogResult result = run.Run();
    current_ = nullptr;
    return result;
  }

  void ShowError(const std::string& title, const std::string& message) override {
    // With the dialog as owner, the box stays in front of it and blocks it until answered. When no
    // dialog is running the box has no owner.
    MessageBoxW(current_ ? current_->window() : nullptr, Wide(message).c_str(), Wide(title).c_str(),
                MB_OK | MB_ICONERROR);
  }

  bool OpenLink(const std::string& address) override {
    const auto wide = Utf8ToWide(address);
    if (!wide) return false;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32 and errors as smaller ones; what it
    // returns is not a real handle.
    return result > 32;
  }

 private:
  Win32DialogRun* current_ = nullptr;
};

}  // namespace

std::unique_ptr<DialogView> CreateWin32DialogView() {
  return std::make_unique<Win32DialogView>();
}

}  // namespace velora::platform::win32
