// The candidate choice window ("Empresa eInforma").
#pragma once

#include <optional>
#include <string>

#include "search.h"

namespace firmscout {

// Shows the qualifying names and waits until the user takes one ("USAR DATOS
// EINFORMA" with exactly one selected) or closes the window (none). "Abrir
// web informacion" opens every selected name's record page in the browser
// and leaves the window open. Of two equal names the first one's address is
// used.
std::optional<std::string> choose_address(const Candidates& candidates);

}  // namespace firmscout
