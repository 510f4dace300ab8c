/* A two-way intrusive ring: a list is a ring through its head, which links
 * to itself when the list is empty; a link that is in no ring holds nulls.
 * RING_ENTRY steps back from a link to the element that holds it. Shared
 * by the nonce table and the guard's client table; it depends on nothing
 * of the library. */
#ifndef ZELAUTH_ENGINE_RING_H
#define ZELAUTH_ENGINE_RING_H

#include <stddef.h>

#include <type_traits>

namespace zelauth_internal {

struct ring {
  ring *prev, *next;
};

inline void ring_init(ring *head) noexcept { head->prev = head->next = head; }
inline bool ring_empty(const ring *head) noexcept { return head->next == head; }
inline bool ring_linked(const ring *link) noexcept { return link->next != nullptr; }

inline void ring_unlink(ring *link) noexcept {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->prev = link->next = nullptr;
}

/* Links link just before pos, unlinking it first where it is linked. */
inline void ring_insert_before(ring *pos, ring *link) noexcept {
  if (ring_linked(link)) ring_unlink(link);
  link->prev = pos->prev;
  link->next = pos;
  pos->prev->next = link;
  pos->prev = link;
}

/* The same last in the ring of head. */
inline void ring_append(ring *head, ring *link) noexcept { ring_insert_before(head, link); }

/* From a link to the element that holds it as member `member`. */
template <class T, size_t Offset>
inline T *ring_entry(ring *link) noexcept {
  static_assert(std::is_standard_layout<T>::value, "offsetof needs standard layout");
  return reinterpret_cast<T *>(reinterpret_cast<char *>(link) - Offset);
}
#define RING_ENTRY(T, member, link) zelauth_internal::ring_entry<T, offsetof(T, member)>(link)

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_RING_H */
