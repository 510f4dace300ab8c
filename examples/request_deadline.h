// Deadlines for whole requests. libmicrohttpd's connection timeout counts
// idle time only, so a client that sends a byte of its request head every
// few seconds keeps its connection, and its place under the connection
// limits, for as long as it likes: a few addresses doing so lock everyone
// out. Here each request must arrive, head and body, within a number of
// seconds of the connection's opening or of its previous answer; a
// connection past that is shut down.
#ifndef ZELAUTH_EXAMPLES_REQUEST_DEADLINE_H
#define ZELAUTH_EXAMPLES_REQUEST_DEADLINE_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace examples {

class RequestDeadlines {
 public:
  void set_seconds(uint32_t seconds) { seconds_ = seconds; }  // before the server starts

  // Called on libmicrohttpd's thread. fd is the connection's socket, which
  // libmicrohttpd closes only after closed() has returned.
  void opened(const void *connection, int fd, const char *peer, uint32_t now);
  void arrived(const void *connection);                 // the request is in
  void answered(const void *connection, uint32_t now);  // waits for the next one
  void closed(const void *connection);

  // Called on any thread, about once a second: shuts down the sockets of
  // the requests past their deadline and returns their peers.
  std::vector<std::string> expire(uint32_t now);

 private:
  struct Slot {
    int fd;
    bool waiting;  // for a request, which must be in by deadline
    uint32_t deadline;
    std::string peer;
  };
  uint32_t seconds_ = 10;
  std::mutex mutex_;  // the slots are shared by both threads
  std::map<const void *, Slot> slots_;
};

}  // namespace examples

#endif
