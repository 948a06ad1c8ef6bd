// Attributes that only some compilers know, each behind one name, so that the
// code still builds with a compiler that knows none of them.
#pragma once

#if defined(__has_attribute)
#if __has_attribute(no_sanitize)
// The undefined-behaviour sanitizer's check of the dynamic type is skipped in
// the function so marked (the reason goes beside each use).
#define MVB_NO_SANITIZE_VPTR __attribute__((no_sanitize("vptr")))
#endif
#endif

#ifndef MVB_NO_SANITIZE_VPTR
#define MVB_NO_SANITIZE_VPTR
#endif
