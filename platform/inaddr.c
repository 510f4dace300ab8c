/* Placeholder definitions; being written. */
#include "zelcsock.h"
#include <stddef.h>

const char * csock_inaddr2str(const csock_inaddr *address, char *buffer) { (void)0; return NULL; }
