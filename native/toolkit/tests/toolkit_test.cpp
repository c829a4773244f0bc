// The front's own logic, without any window: element model, option rules,
// themes, script validation, the journal and the thread rule.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "brenk/toolkit.h"
#include "brenk/toolkit_driver.h"
#include "options.h"

namespace tk = brenk::tk;
using json = nlohmann::json;

TEST(Element, KeyAndOptionsAsGiven) {
  auto e = tk::Input("x", {{"key", "client_id"}, {"size", tk::Pair{10, 1}}});
  EXPECT_EQ(e.key(), "client_id");
  // An ASSERT and not an EXPECT, as the next line follows the pointer.
  ASSERT_NE(e.option("size"), nullptr);
  EXPECT_EQ(std::get<tk::Pair>(*e.option("size")), (tk::Pair{10, 1}));
  EXPECT_EQ(e.option("font"), nullptr);
  EXPECT_EQ(tk::Text("t").key(), "");
  // An integer key reads as its decimal text.
  EXPECT_EQ(tk::Text("t", {{"key", 6}}).key(), "6");
}

// A number option takes a number, a flag or a text that is a number in
// full; a text that is not one is refused, never read in part.
TEST(Options, NumbersAreReadWholeOrRefused) {
  // Spaces around a number are accepted and a flag counts as 1 or 0. An unset value or a pair
  // gives no number and does not throw; only a text can be refused.
  const std::vector<std::pair<tk::Value, std::optional<double>>> read = {
      {3, 3.0},         {2.5, 2.5},   {true, 1.0},   {false, 0.0},
      {"12", 12.0},     {" 7 ", 7.0}, {"-0.5", -0.5}, {"1e3", 1000.0},
      {std::monostate{}, std::nullopt}, {tk::Pair{1, 2}, std::nullopt},
  };
  for (const auto& [value, number] : read) EXPECT_EQ(tk::detail::number_of(&value, "resolution"), number);
  EXPECT_EQ(tk::detail::number_of(nullptr, "resolution"), std::nullopt);
  // "12abc" and "1 2" begin with a number, and strtod would accept "0x10", "nan" and "inf", so
  // these catch a reader that leans on it without further checks.
  for (const char* text : {"12abc", "", "  ", "abc", "1 2", "0x10", "nan", "inf"}) {
    const tk::Value value = text;
    try {
      tk::detail::number_of(&value, "default_value");
      // Reached only when nothing was thrown; without it a text wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "read \"" << text << "\" as a number";
    } catch (const tk::ToolkitError& e) {
      EXPECT_EQ(e.what(), "la opción \"default_value\" no es un número: \"" + std::string(text) + "\"");
    }
  }
}

TEST(Options, EachKindReadsItsOwnValues) {
  // Some values are of the wrong kind on purpose, such as the number for font and the text for
  // visible, and key appears twice.
  const tk::Options options = {{"key", "-K-"}, {"font", 10}, {"size", 12}, {"pad", tk::Pair{3, 4}},
                               {"range", 5}, {"expand_x", 1}, {"visible", "no"}, {"key", "second"}};
  const tk::detail::OptionReader option(options);
  EXPECT_EQ(option.text("key"), "-K-");  // the first of two
  // A number is not turned into a text: the option reads as absent.
  EXPECT_EQ(option.text("font"), std::nullopt);
  // One number means different things by reader: as a size, 12 is 12 wide and 1 high; as a pair, 5
  // is repeated to {5, 5}; as a pad, 12 fills all four sides. A pad given as {3, 4} repeats each
  // number, to {3, 3, 4, 4}.
  EXPECT_EQ(option.size("size"), (tk::Pair{12, 1}));
  EXPECT_EQ(option.pair("range"), (tk::Pair{5, 5}));
  EXPECT_EQ(option.pad("pad"), (tk::Pad{3, 3, 4, 4}));
  EXPECT_EQ(option.pad("size"), (tk::Pad{12, 12, 12, 12}));
  EXPECT_TRUE(option.flag("expand_x"));
  EXPECT_TRUE(option.flag("visible", true));  // a text is no flag: the default holds
  EXPECT_FALSE(option.flag("missing"));
  EXPECT_EQ(option.pair("missing"), std::nullopt);
}

// Option values as callers write them: a string literal is a text and a
// plain int a number, never a flag.
TEST(Options, LiteralsKeepTheirKind) {
  // In C++ a pointer converts to bool by a built-in conversion, which ranks above the one to
  // std::string. This guards against a text option turning silently into a flag.
  const char* pointer = "x";
  const int count = 4;
  EXPECT_TRUE(std::holds_alternative<std::string>(tk::Value("text")));
  EXPECT_TRUE(std::holds_alternative<std::string>(tk::Value(pointer)));
  EXPECT_TRUE(std::holds_alternative<long long>(tk::Value(count)));
  // A literal 0 is also a null pointer constant, so it is checked apart from other ints.
  EXPECT_TRUE(std::holds_alternative<long long>(tk::Value(0)));
  EXPECT_TRUE(std::holds_alternative<bool>(tk::Value(false)));
  const tk::Options options = {{"key", "-B-"}, {"border_width", 0}};
  EXPECT_EQ(std::get<std::string>(options[0].second), "-B-");
  EXPECT_EQ(std::get<long long>(options[1].second), 0);
}

TEST(Theme, UnknownNameSelectsDefaultAndIsJournalled) {
  tk::driver::drive(true);
  // The checks below count on an empty journal and the first palette, whatever earlier tests left
  // behind.
  tk::driver::reset();
  auto names = tk::theme_list();
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names.front(), "DarkBlue16");
  EXPECT_EQ(tk::theme(), "DarkBlue16");
  const std::string default_bg = tk::theme_background_color();

  tk::theme(names[3]);
  EXPECT_EQ(tk::theme(), names[3]);
  EXPECT_NE(tk::theme_background_color(), default_bg);
  tk::theme("NoSuchTheme");
  EXPECT_EQ(tk::theme(), "DarkBlue16");
  EXPECT_EQ(tk::theme_background_color(), default_bg);

  json j = json::parse(tk::driver::journal());
  // One entry for each of the two theme(name) calls; reading the theme, its colour or the list
  // adds none.
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[1]["requested"], "NoSuchTheme");
  EXPECT_EQ(j[1]["name"], "DarkBlue16");
  tk::driver::reset();
  EXPECT_EQ(json::parse(tk::driver::journal()).size(), 0u);
  // Outside driven mode nothing is kept.
  tk::driver::drive(false);
  // Made with the driver off, so the journal must still be empty on the next line.
  tk::theme(names[1]);
  EXPECT_EQ(json::parse(tk::driver::journal()).size(), 0u);
  tk::driver::reset();
}

TEST(Theme, PalettesHaveDistinctNamesAndColours) {
  auto names = tk::theme_list();
  std::set<std::string> seen_names(names.begin(), names.end()), seen_colours;
  for (const auto& n : names) {
    tk::theme(n);
    auto bg = tk::theme_background_color();
    // A '#' and six digits, as in "#1d3557", make 7 characters.
    EXPECT_EQ(bg.size(), 7u) << n;
    EXPECT_EQ(bg[0], '#') << n;
    seen_colours.insert(bg);
  }
  // A set drops repeats, so equal sizes mean that no two palettes share a name or, on the next
  // line, a background.
  EXPECT_EQ(seen_names.size(), names.size());
  EXPECT_EQ(seen_colours.size(), names.size());
  tk::driver::reset();
}

TEST(Script, RejectsWhatIsNotAListOfSteps) {
  tk::driver::reset();
  // In turn: not a list, a step that is no object, a step with no target, broken JSON, a misspelt
  // key, select on a pop-up, two targets at once, and then values of the wrong type for set, press
  // and close.
  for (const char* bad : {"{}", "[1]", "[{\"press\": \"OK\"}]", "not json", "[{\"window\": \"A\", \"pres\": \"OK\"}]",
                          "[{\"popup\": \"A\", \"select\": {}}]", "[{\"window\": \"A\", \"popup\": \"B\"}]",
                          "[{\"window\": \"A\", \"set\": \"v\"}]", "[{\"window\": \"A\", \"press\": 1}]",
                          "[{\"window\": \"A\", \"close\": \"yes\"}]"})
    EXPECT_THROW(tk::driver::script(bad), tk::DriverError) << bad;
  // A refused script must leave no steps queued, not even in part.
  EXPECT_EQ(tk::driver::steps_left(), 0u);
  tk::driver::script(R"([{"window": "A", "press": "OK"}, {"popup": "Error"}])");
  EXPECT_EQ(tk::driver::steps_left(), 2u);
  tk::driver::reset();
  EXPECT_EQ(tk::driver::steps_left(), 0u);
}

TEST(Icons, ArePngInBase64) {
  for (const auto* icon : {&tk::icon_information(), &tk::icon_warning(), &tk::icon_buy_me_a_coffee()})
    EXPECT_EQ(icon->substr(0, 8), "iVBORw0K");  // base64 of the PNG signature
}

TEST(Front, LoadsNoBackEndWithoutAWindow) {
  tk::theme_list();
  tk::driver::journal();
  // The loaded mark is never cleared within a process, so this holds only while no test run
  // earlier in the same process has opened a window or a real pop-up.
  EXPECT_FALSE(tk::backend_loaded());
}

// Themes, the journal and the script are one state for the whole process,
// which any thread may use at the same time.
TEST(Threads, ProcessWideStateTakesEveryThreadsChanges) {
  tk::driver::drive(true);
  tk::driver::reset();
  // 4 threads of 2000 rounds make 8000 rounds. Each adds two journal entries, browser and theme,
  // and one script step, hence the 16000 entries and 8000 steps expected at the end.
  constexpr int kThreads = 4, kEach = 2000;
  const auto names = tk::theme_list();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &names] {
      for (int i = 0; i < kEach; ++i) {
        tk::browser_opened("http://127.0.0.1/" + std::to_string(t) + "/" + std::to_string(i));
        tk::theme(names[i % names.size()]);
        // Each call adds its step to those already waiting; if it replaced them, the final count
        // would be far below 8000.
        tk::driver::script(R"([{"popup": "Aviso"}])");
        // Ten times per thread, the journal is read while the others write to it, and it must
        // parse as a whole list each time.
        if (i % 200 == 0) {
          EXPECT_TRUE(json::parse(tk::driver::journal()).is_array());
        }
      }
    });
  // The counts are exact only once every thread has finished.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(json::parse(tk::driver::journal()).size(), 2u * kThreads * kEach);
  EXPECT_EQ(tk::driver::steps_left(), static_cast<std::size_t>(kThreads * kEach));
  tk::driver::reset();
  tk::driver::drive(false);
}

TEST(Threads, OnlyTheFirstThreadShowsAnything) {
  tk::driver::drive(true);
  tk::driver::reset();
  // Ownership lasts for the rest of the process, so later tests that use windows, pop-ups or the
  // tray must run on this same thread.
  tk::SystemTray tray;  // this thread uses the toolkit first (driven: no Qt)
  std::vector<std::string> refused;
  std::thread([&] {
    // Adds exactly one entry per call, whether it ran or was refused. A call that got through
    // leaves "ran", which fails the search for the message below.
    auto refuse = [&](const std::function<void()>& call) {
      try {
        call();
        refused.push_back("ran");
      } catch (const tk::ThreadError& e) {
        refused.push_back(e.what());
      }
    };
    refuse([] { tk::SystemTray other; });
    // Uses the owner's own tray: the rule looks at the calling thread, not at who made the object.
    refuse([&] { tray.show_message("Update", "Version 2", tk::TrayIcon::Information); });
    refuse([] { tk::popup({"hola"}); });
    refuse([] { tk::Window("Otra", {{tk::Text("no")}}); });
  }).join();
  // Stops the test here if an entry is missing, since refused[3] is read below.
  ASSERT_EQ(refused.size(), 4u);
  for (const auto& message : refused)
    EXPECT_NE(message.find("desde un hilo distinto del que usó primero el kit de ventanas"), std::string::npos)
        << message;
  EXPECT_NE(refused[3].find("ventana \"Otra\""), std::string::npos) << refused[3];
  tray.show_message("Update", "Version 2", tk::TrayIcon::Information);  // the owner goes on
  json j = json::parse(tk::driver::journal());
  ASSERT_EQ(j.size(), 2u);  // the tray and the owner's balloon; nothing of the refused calls
  EXPECT_EQ(j[1]["kind"], "balloon");
  tk::driver::reset();
  tk::driver::drive(false);
}
