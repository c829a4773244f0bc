#include "brenk/curl.h"

namespace brenk::curl {

bool start() {
  // A function-local static is made once, by whichever thread comes first,
  // while the others wait.
  static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return started;
}

Easy::Easy() {
  if (start()) handle_ = curl_easy_init();
}

Easy::~Easy() { reset(); }

void Easy::reset() {
  if (handle_) curl_easy_cleanup(handle_);
  handle_ = nullptr;
}

std::string option_name(CURLoption option) {
  const curl_easyoption* known = curl_easy_option_by_id(option);
  return std::string("CURLOPT_") + (known ? known->name : std::to_string(option));
}

}  // namespace brenk::curl
