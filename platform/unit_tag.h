/* The allocation tag of the platform's own blocks: the source unit and the
 * line, as the library tags its blocks, so that a failed or leaked block
 * names where it was made. Private: never installed. */
#ifndef ZEL_UNIT_TAG_H
#define ZEL_UNIT_TAG_H

#ifdef __FILE_NAME__
#define ZEL_TAG __FILE_NAME__, __LINE__
#else
#define ZEL_TAG __FILE__, __LINE__
#endif

#endif /* ZEL_UNIT_TAG_H */
