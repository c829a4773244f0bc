// The names of the new files that rewrite() and create() make beside a
// file: ".<name>.<16 lowercase hex digits>.tmp", from 64 random bits. Only
// a name of this form is ever taken for a leftover.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenk::files::detail {

constexpr std::size_t kRandomBytes = 8;

std::string new_file_name(std::string_view name, const unsigned char (&random)[kRandomBytes]);
bool is_new_file_for(std::string_view entry, std::string_view name);

}  // namespace brenk::files::detail
