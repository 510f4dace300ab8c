/* Debug output: formatted lines handed to the caller's sink. */
#include "zelcsock.h"

#include <stdarg.h>
#include <stdio.h>

/* Longer lines are cut to this size (terminator included). */
#define DEBUG_LINE_MAX 1024

void debugmsg(debug_handle *handle, const char *format, ...) {
  if (!handle || !handle->sink || !format) return;
  char line[DEBUG_LINE_MAX];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  handle->sink(handle->user, line);
}

int debug_handle_value(debug_handle *handle, const void *pointer, const char *name) {
  if (!handle || !handle->sink) return 0;
  if (!name) name = "";
  if (pointer)
    debugmsg(handle, "%s=%p", name, pointer);
  else
    debugmsg(handle, "%s=(nil)", name);
  return 1;
}
