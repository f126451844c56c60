#ifndef QUENLO6_EXPORT_H_
#define QUENLO6_EXPORT_H_

// The library is built with hidden symbols; only what carries this mark is
// part of its binary interface.
#define QUENLO6_EXPORT __attribute__((visibility("default")))

#endif  // QUENLO6_EXPORT_H_
