// Secrets the examples hold in std::string are overwritten before their
// memory goes back.
#ifndef ZELAUTH_EXAMPLES_SECRET_H
#define ZELAUTH_EXAMPLES_SECRET_H

#include <string>

namespace examples {

inline void wipe(std::string &secret) {
  volatile char *p = secret.empty() ? nullptr : &secret[0];
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace examples

#endif
