/* A table of constant texts as one block of characters and the offset of
 * each text in it: no pointers, so the table needs no relocation when the
 * library is loaded and stays in read-only memory (an array of pointers
 * costs a pointer and a relocation record for each text). */
#ifndef ZELAUTH_ENGINE_TEXT_POOL_H
#define ZELAUTH_ENGINE_TEXT_POOL_H

#include <stddef.h>
#include <stdint.h>

namespace zelauth_internal {

/* The number of texts in a list written as "one\0" "two\0" "three": its
 * NUL characters, the terminator of the last included. */
template <size_t Size>
constexpr size_t count_texts(const char (&list)[Size]) {
  size_t n = 0;
  for (size_t i = 0; i < Size; ++i) n += list[i] == '\0';
  return n;
}

template <size_t Count, size_t Size>
struct text_pool {
  static_assert(Size <= UINT16_MAX, "offsets of 16 bits");
  char chars[Size];
  uint16_t at[Count + 1];  // at[Count]: one past the last terminator

  constexpr explicit text_pool(const char (&list)[Size]) : chars(), at() {
    size_t n = 0;
    for (size_t i = 0; i < Size; ++i) {
      chars[i] = list[i];
      if (list[i] == '\0') at[++n] = static_cast<uint16_t>(i + 1);
    }
  }
  static constexpr size_t size() { return Count; }
  /* Text i, terminated; i below Count. */
  constexpr const char *operator[](size_t i) const { return chars + at[i]; }
  /* Its length without the terminator. */
  constexpr size_t length(size_t i) const { return at[i + 1] - at[i] - 1u; }
};

}  // namespace zelauth_internal

/* A text_pool named name over the list of texts given as one literal; one
 * copy in the library, also when a header defines it. */
#define ZA_TEXT_POOL(name, list)      \
  constexpr char name##_list[] = list; \
  inline constexpr zelauth_internal::text_pool<zelauth_internal::count_texts(name##_list), sizeof(name##_list)> name(name##_list)

#endif /* ZELAUTH_ENGINE_TEXT_POOL_H */
