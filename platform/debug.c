/* Placeholder definitions; being written. */
#include "zelcsock.h"
#include <stddef.h>

void debugmsg(debug_handle *handle, const char *format, ...) { (void)0; }
int debug_handle_value(debug_handle *handle, const void *pointer, const char *name) { (void)0; return 0; }
