// The ODBC connection string of the accounting link.
#pragma once

#include <string>

namespace libbrenk {

// One attribute value as the connection string carries it: unchanged when
// plain; in braces, with every "}" doubled, when it holds ";", "{" or "}" or
// has blanks at its ends, so that it reaches the driver whole and cannot add
// attributes of its own.
std::string odbc_value(const std::string& value);

// "DRIVER={driver};SERVER=server;UID=login;PWD=password".
std::string connection_string(const std::string& driver, const std::string& server, const std::string& login,
                              const std::string& password);

}  // namespace libbrenk
