// What both platforms do alike: telling a protected value by its whole form,
// and reading a stored value of either platform's scheme or in the clear.
#include "brenk/secrets.h"

#include "form.h"

namespace brenk::secrets {

namespace form {

std::optional<Bytes> body_of(std::string_view text, const Scheme& scheme) {
  if (!text.starts_with(scheme.prefix)) return std::nullopt;
  text.remove_prefix(scheme.prefix.size());
  // Padded base64 comes in groups of four letters, three bytes each.
  if (text.empty() || text.size() % 4 != 0 || text.size() / 4 * 3 < scheme.smallest) return std::nullopt;
  auto bytes = decode_base64(text);
  if (!bytes || bytes->size() < scheme.smallest || to_base64(*bytes) != text) return std::nullopt;
  return bytes;
}

std::string text_of(const Bytes& body) { return std::string(kOwn.prefix) + to_base64(body); }

}  // namespace form

bool is_protected(std::string_view text) {
  return form::body_of(text, form::kOwn) || form::body_of(text, form::kForeign);
}

Revealed reveal(std::string_view stored) {
  if (auto body = form::body_of(stored, form::kOwn)) return form::open(*body);
  Revealed out;
  if (form::body_of(stored, form::kForeign)) {
    out.error = "protected value was protected on " + std::string(form::kForeign.platform) + " and opens only there";
    out.closed = Revealed::Closed::other_platform;
  } else {
    out.value = std::string(stored);
  }
  return out;
}

}  // namespace brenk::secrets
