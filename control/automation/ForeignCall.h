#pragma once
// Objects that hosts hand in (sinks, objects of a property page) may come
// from C or another language: their function tables carry no C++ type
// information, so calls into them must not be checked for a dynamic type
// (the sanitizer's vptr check would read before the table).
#if defined(__GNUC__) || defined(__clang__)
#define QZ_CALLS_FOREIGN_OBJECTS __attribute__((no_sanitize("vptr")))
#else
#define QZ_CALLS_FOREIGN_OBJECTS
#endif
