// Pictures of the on/off toggle buttons of the system's windows (the phone-app
// switch, the advanced-options switch): a 56x28 PNG switch of our own drawing
// each, as base64 text ready for a button's image_data.
#pragma once

#include <string>

namespace brenk::py {

// Green track, knob on the right.
inline const std::string& toggle_on_png() {
  static const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAADgAAAAcCAYAAAA0u3w+AAABCklEQVR42mPQW+DMQCQWAGIHIC4A4oYBwgVQNwgQ625iFCUA8Xog/j/I8Hqo28j2ICikzg9Cj6Hj81C3kuTBhiHgMXTcQKwH5w8GB9cc6fq/7+GR/08/v/gPAyA2SAwkh0PffEIeHPCYy99Xh+IpXACkBqSWUEyi57kB9dzG2zv+kwpAerCY5YDNg+eHmufwePI8ugcTBjpZUgqwJNcEZA8OaD1HTJ4jJk9iqScZYC2UAS0tqQWwlK4CA164gIp9agGQWeiFDQO0fTekkyeeZFow4HUftQF6nTgiPDjsk+iwL2SGfTUx7Cv6EdFUG/aN7RHRXRr2Hd4RMWQxIgadRsSw4YgY+B0WQ/cAgFgQ69qQXSUAAAAASUVORK5CYII=";
  return png;
}

// Grey track, knob on the left.
inline const std::string& toggle_off_png() {
  static const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAADgAAAAcCAYAAAA0u3w+AAABAklEQVR42uVY0Q2EIAxlBEZyFEZgBKbw1xH85IsZ+PXLIVyAowkmB3g5PEnotS95idFK+rS0pWKeZ9FIGTlF6kgziDr5IFv9bjFSkWtkQMY1+fazQPhSHqGwkj75ekug+QNhJU2rwOVqAedc2Pc9HMcRTsA13INnSEQu3wRWf85am4n6BLABW2x/stxzmfG2beEu4B0EIqcrgf6pOEQifSlQlWH5FAjCVb0LzOpcy55r2ZMI6qQ4O5QsW/YCguwqq+QCab8XYK3RyUak/q5reCIKU13Vvt4YXRNZCCQfouSTDPkyQb7Qs2jVyDfbLI5L5A+8LEYWLIZOLMaGLAa/JEb3L/vddBwR2pDfAAAAAElFTkSuQmCC";
  return png;
}

}  // namespace brenk::py
