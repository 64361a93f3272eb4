#ifndef RYX_TEST_SANITIZER_BUILD_H
#define RYX_TEST_SANITIZER_BUILD_H

/* Which sanitizer instruments this build: GCC defines __SANITIZE_*__, Clang
 * answers __has_feature. */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RYX_TEST_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define RYX_TEST_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(RYX_TEST_ADDRESS_SANITIZER)
#define RYX_TEST_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(RYX_TEST_THREAD_SANITIZER)
#define RYX_TEST_THREAD_SANITIZER 1
#endif

#endif
