/* Where an element of a header's comma list ends (RFC 7230 §7, with the
 * quoted strings and quoted-pairs of §3.2.6): at the first comma outside a
 * quoted string, or at the terminator; an unclosed quoted string runs to
 * the end, and a backslash inside one takes the byte after it. Two writings
 * of this one reading, each tuned to its caller: the header parser's (a
 * byte table) and the client's split of a challenge list (strcspn). These
 * entries reach them for tests/whitebox_list_element.cpp, which holds the
 * two to the same answer on every short text. */
#ifndef ZELAUTH_ENGINE_LIST_ELEMENT_H
#define ZELAUTH_ENGINE_LIST_ELEMENT_H

namespace zelauth_internal {

const char *parser_element_end(const char *text) noexcept;         // engine/header_parser.cpp
const char *challenge_list_element_end(const char *text) noexcept;  // client/challenge_select.cpp

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_LIST_ELEMENT_H */
