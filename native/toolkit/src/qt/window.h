// A shown window of the Qt back end: its rows laid out as the layout gives
// them, its events queued for the front's wait, its values read from the
// widgets, its updates and the driver's actions on the real widgets.
#pragma once

#include <memory>
#include <string>

#include "backend.h"

namespace brenk::tk::qtback {

// ToolkitError when an option cannot be read (options.h).
std::unique_ptr<detail::BackendWindow> make_window(const std::string& title, const Layout& layout,
                                                   const Options& options, const detail::Palette& palette);

}  // namespace brenk::tk::qtback
