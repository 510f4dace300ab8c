/* Placeholder definitions; being written. */
#include "zelcsock.h"
#include <stddef.h>

char * str_trim(char *text) { (void)0; return NULL; }
char * str_unquote(char *text) { (void)0; return NULL; }
char * str_find_unquoted_char(const char *text, int c) { (void)0; return NULL; }
void str___clear_text(char **text) { (void)0; }
char * str___set_text_not_null(char **field, const char *value) { (void)0; return NULL; }
int strcmp_safe(const char *a, const char *b) { (void)0; return 0; }
int strcasecmp_safe(const char *a, const char *b) { (void)0; return 0; }
