// The web pages of the configuration windows and the help around them: the
// first-run guidance, the main window's help actions and the publisher's
// site.
//
// The seven addresses are settings of ajustes.ini, section [conf] (missing
// options are added with their defaults at each load). An empty address
// skips its page with a console line. Pages open through the host's
// webbrowser, in one of three modes, and are recorded in the toolkit's
// journal; whether the browser opened them is not looked at.
//
// Needs the GIL (released while a pop-up is shown).
#pragma once

#include <string>

namespace conf {

struct HelpPages {
  std::string guide;        // quick-start guide
  std::string marketplace;  // CRM marketplace's integrations page
  std::string api_video;    // tutorial video opened with the marketplace page
  std::string phone_video;  // tutorial video opened with the app-store page
  std::string app_store;    // the phone app's page in the app store
  std::string installer;    // the Windows companion installer
  std::string publisher;    // the publisher's web site

  static HelpPages load();
};

// Guide page, first pop-up, marketplace page, API video, second pop-up,
// app-store page, phone video, installer download.
void first_run_guidance(const HelpPages& pages);

// Whether an event of the main window is one of its help buttons
// ("-proceso-", "-win-", "-remote-"), and that button's help action.
bool is_help_button(const std::string& event);
void help_action(const std::string& event, const HelpPages& pages);

// The publisher's web site in a new tab.
void open_publisher_site(const HelpPages& pages);

}  // namespace conf
