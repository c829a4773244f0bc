// Automation driver and journal of the window toolkit, for tests and the
// gallery: never switched on by the shipped modules.
//
// Driven mode is off at start and only a call of drive(true) switches it on.
// In driven mode a script of steps answers the windows and pop-ups in order,
// acting on the real widgets, and nothing ever waits for a person:
//   {"window": T, "set": {key: text or number}}    input, multi-line, slider
//   {"window": T, "select": {key: [item, ...]}}    list box (by item text)
//   {"window": T, "browse": {key: "/folder"}}      folder browse or its target
//   {"window": T, "snapshot": "/path/x.png"}       the window as a PNG
//   {"window": T, "press": key or label}           button click
//   {"window": T, "menu": "entry"}                 menu bar entry
//   {"window": T, "close": true}                   title-bar close
//   {"popup": title, "press": label, "snapshot": path}
// One step may combine actions; they apply in the order listed above. A read
// takes steps for its window until one of them raises an event. A read
// without time-out that finds no step for its window raises DriverError; a
// read with a time-out then returns its Timeout event. A pop-up that the next
// step does not answer is closed at once, as if the user had closed it.
//
// The journal records, as JSON objects in order: window (title, theme,
// options, rows), read (event, values), update, close, closed (title bar),
// popup (texts, options, buttons, auto-close duration, answer), tray,
// balloon, tray_close, theme, browser (url, new). It is kept in driven mode
// only.
//
// Any thread may switch driven mode, script steps and read the journal (a
// test may answer the owning thread's read from another); snapshot shows a
// window and keeps the toolkit's thread rule (toolkit.h).
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace brenk::tk::driver {

void drive(bool on);
bool driven();

// Clears the journal and the script and selects the default theme.
void reset();

// Appends the steps of a JSON array to the script; DriverError when the text
// is not an array of objects.
void script(const std::string& steps_json);
std::size_t steps_left();

// The journal as a JSON array.
std::string journal();

// Saves the latest open window with this title as a PNG; DriverError when
// there is none.
void snapshot(const std::string& title, const std::string& path);

}  // namespace brenk::tk::driver

#pragma GCC visibility pop
