// bridge_watch: times runs started from DOS through the bridge, from the outside.
//
//   bridge_watch DIR COUNT
//
// Watches the exchange directory DIR and, for each of COUNT requests, prints the seconds from
// the moment BRAXMOOR.EXE creates its request (BXNNNNNN.NEW, its first act) to the moment it
// removes the request's status (BXNNNNNN.STA, its last act before it returns), one line each.
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

bool EndsWith(const std::string& name, const char* ext) {
  return name.size() == 12 && name.rfind("BX", 0) == 0 && name.compare(8, 4, ext) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bridge_watch DIR COUNT\n");
    return 2;
  }
  int count = std::atoi(argv[2]);
  int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, argv[1], IN_CREATE | IN_DELETE) < 0) {
    std::perror("bridge_watch");
    return 1;
  }
  // Printing as soon as the watch is in place tells the caller it may start.
  std::printf("watching\n");
  std::fflush(stdout);
  std::map<std::string, std::chrono::steady_clock::time_point> started;
  alignas(inotify_event) char buffer[4096];
  while (count > 0) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return 1;
    auto now = std::chrono::steady_clock::now();
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->len == 0) continue;
      std::string name(event->name);
      std::string id = name.substr(0, 8);
      if ((event->mask & IN_CREATE) && EndsWith(name, ".NEW")) started[id] = now;
      if ((event->mask & IN_DELETE) && EndsWith(name, ".STA") && started.count(id)) {
        std::printf("%.3f\n", std::chrono::duration<double>(now - started[id]).count());
        std::fflush(stdout);
        started.erase(id);
        --count;
      }
    }
  }
  return 0;
}
