/* The allocation tag of a block: the source unit and the line, so that a
 * failed or leaked block names where it was made. The platform's blocks
 * and the library's are tagged alike. Private: never installed. */
#ifndef ZEL_UNIT_TAG_H
#define ZEL_UNIT_TAG_H

/* The unit: the file's name without its folders where the compiler
 * offers it. */
#ifdef __FILE_NAME__
#define ZEL_UNIT __FILE_NAME__
#else
#define ZEL_UNIT __FILE__
#endif
#define ZEL_TAG ZEL_UNIT, __LINE__

#endif /* ZEL_UNIT_TAG_H */
