/* Placeholder definitions; being written. */
#include "zelcsock.h"
#include <stddef.h>

uint32_t utillib_random(void) { (void)0; return 0; }
