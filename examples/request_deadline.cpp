#include "request_deadline.h"

#include <sys/socket.h>

namespace examples {

void RequestDeadlines::opened(const void *connection, int fd, const char *peer, uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[connection] = Slot{fd, true, now + seconds_, peer};
}

void RequestDeadlines::arrived(const void *connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = slots_.find(connection);
  if (it != slots_.end()) it->second.waiting = false;
}

void RequestDeadlines::answered(const void *connection, uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = slots_.find(connection);
  if (it != slots_.end() && it->second.fd >= 0) it->second = Slot{it->second.fd, true, now + seconds_, it->second.peer};
}

void RequestDeadlines::closed(const void *connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.erase(connection);
}

std::vector<std::string> RequestDeadlines::expire(uint32_t now) {
  std::vector<std::string> late;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto &entry : slots_) {
    Slot &slot = entry.second;
    if (!slot.waiting || slot.fd < 0 || static_cast<int32_t>(now - slot.deadline) < 0) continue;
    // The socket is still libmicrohttpd's: closed() needs the lock first.
    // It sees the end of the stream and closes the connection itself.
    shutdown(slot.fd, SHUT_RDWR);
    slot.fd = -1;
    late.push_back(slot.peer);
  }
  return late;
}

}  // namespace examples
