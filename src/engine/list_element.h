/* Where an element of a header's comma list ends (RFC 7230 §7, with the
 * quoted strings and quoted-pairs of §3.2.6): at the first comma outside a
 * quoted string, or at the terminator; an unclosed quoted string runs to
 * the end, and a backslash inside one takes the byte after it. Writings of
 * this one reading, each tuned to its caller: the header parser's (a byte
 * table), the client's split of a challenge list (strcspn) and, on x86
 * outside the size build, the client's first look at a value (sixteen
 * bytes a step). These entries reach them for
 * tests/whitebox_list_element.cpp, which holds them to the same answer on
 * every short text, also at every offset from a sixteen-byte step; the
 * client's two are declared with the rest of its split
 * (client/challenge_select.h). */
#ifndef ZELAUTH_ENGINE_LIST_ELEMENT_H
#define ZELAUTH_ENGINE_LIST_ELEMENT_H

namespace zelauth_internal {

const char *parser_element_end(const char *text) noexcept;  // engine/header_parser.cpp

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_LIST_ELEMENT_H */
