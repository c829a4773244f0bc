// Our own small drawings (32x32 PNG, base64) for the named icons.
#include "brenk/toolkit.h"

namespace brenk::tk {

namespace {
// The compiler joins the adjacent literals into one string, so the base64 text holds no line
// breaks.
constexpr const char* kInformation =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAd0lEQVR42u3XwQ3AIAgFUFdxOafrjvWssY3wJXwMJF7hRY1C"
    "KdGituf9Wy5FTTHa4jACLQxBThcXIXaTzXEM4QqQbKcW8ImQnicCWCKsLl4MgCYBegQDIgEJSIA7IORTfB/A/TvOjoimKaVo"
    "yykGE5rRjGI4tYwODpWlAzO+PJsAAAAASUVORK5CYII=";
constexpr const char* kWarning =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAmklEQVR42u3XzQ2AIAwFYIbw3P0HcDA30HggUWLpj7RPo016"
    "7fsAJaGUv95cyzyte38TUMNhCCigDU9HQAFceBqiBhHRqVMAx5VygDBEu9U9QAgCCrj62CTAUAQUwP1uGsAQBBTQu3C0gFsI"
    "KEC6ci0AM0Ia5gGYEJphnoaGqxHaQZ4jEAGWlXgBXQQUEH32IgIKyA6Hv6geVRv6kyJxJRIHYwAAAABJRU5ErkJggg==";
constexpr const char* kBuyMeACoffee =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAcUlEQVR42mNgGAVDEZw4ceI/Pv7Qt5CQA0iVH42C0SgYBSSD"
    "Cg+N/9TAow4g2wG/vr7+vyDFhiIMMgMZD7gDSHIEtRyAbB5JjqC2A5AdMeqAkZUGBjwXDHg5MOAl4dB2ADUwyRZfunTpPy3x"
    "4HfAiAQAS0TwfrrhDO0AAAAASUVORK5CYII=";
}  // namespace

// The string is built on the first call and kept until the process ends, so the reference stays
// valid for every caller; the language lets that first build run once even when several threads
// arrive together. What comes back is still base64 text, which the reader of a button's
// "image_data" takes as it is.
const std::string& icon_information() {
  static const std::string png = kInformation;
  return png;
}
const std::string& icon_warning() {
  static const std::string png = kWarning;
  return png;
}
const std::string& icon_buy_me_a_coffee() {
  static const std::string png = kBuyMeACoffee;
  return png;
}

}  // namespace brenk::tk
