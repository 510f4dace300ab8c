/* Placeholder; being written. */
#include "fault.h"
namespace fault {
void reset() {}
void arm(size_t, mode) {}
void disarm() {}
size_t count() { return 0; }
size_t injected() { return 0; }
bool leak_free() { return true; }
}  // namespace fault
