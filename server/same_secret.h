// Comparing a secret someone presents (a token) with the one the server holds.
#pragma once

#include <string>

namespace kavrel_server {

// Whether given equals expected. Both sides are hashed first, so that the
// comparison's length and time say nothing about the secret.
bool sameSecret(const std::string& given, const std::string& expected);

}  // namespace kavrel_server
