/* RFC 5987 ext-values, the form of "username*" (RFC 7616 §3.4.4):
 * charset "'" [ language ] "'" percent-encoded bytes. */
#ifndef ZELAUTH_ENGINE_EXT_VALUE_H
#define ZELAUTH_ENGINE_EXT_VALUE_H

namespace zelauth_internal {

/* Whether text holds a byte that a quoted-string cannot carry as it is
 * (outside printable ASCII), so that a user name needs "username*". */
bool needs_ext_value(const char *text) noexcept;

/* Whether text is well-formed UTF-8 without a control character: what
 * an ext-value that says UTF-8 may stand for. */
bool is_clean_utf8(const char *text) noexcept;

/* UTF-8''text with every byte outside attr-char percent-encoded: a new
 * text (release with slab_cbcontext_free), or null. */
char *ext_value_encode(const char *text) noexcept;

/* The bytes an ext-value stands for, as UTF-8: a new text, or null with
 * *refused set for a value that is not an ext-value, names another charset
 * than UTF-8 or ISO-8859-1 (which is converted), has a language tag
 * other than letters, digits and hyphens, is not valid UTF-8 or holds a
 * control byte, and null with *refused clear for no memory. */
char *ext_value_decode(const char *value, bool *refused) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_EXT_VALUE_H */
