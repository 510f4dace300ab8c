/* Placeholder definitions; being written. */
#include "zelcsock.h"
#include <stddef.h>

int stringlist_append_string(stringlist **list, const char *text) { (void)0; return 0; }
stringlist * stringlist_split(const char *text, const char *sep) { (void)0; return NULL; }
int stringlist_intersect(const stringlist *a, const stringlist *b, stringlist **result) { (void)0; return 0; }
int stringlist_in(const stringlist *list, const char *text) { (void)0; return 0; }
int stringlist_casein(const stringlist *list, const char *text) { (void)0; return 0; }
char * stringlist_join(const stringlist *list, const char *sep) { (void)0; return NULL; }
void stringlist_free(stringlist **list) { (void)0; }
