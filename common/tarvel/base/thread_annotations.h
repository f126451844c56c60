/*
 * Wraps the analysis attributes in short macros that go on lock classes, guarded data and
 * functions. All of them pass through TARVEL_THREAD_ANNOTATION, so one switch turns them on or off
 * together.
 */
#ifndef COMMON_TARVEL_BASE_THREAD_ANNOTATIONS_H_
#define COMMON_TARVEL_BASE_THREAD_ANNOTATIONS_H_

// Clang's thread-safety attributes: with clang++ -Wthread-safety the compiler
// checks that guarded data is touched only with its lock held. Other compilers
// see nothing.
#if defined(__clang__)
#define TARVEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
// The argument vanishes here, so a wrong lock name in an annotation only shows up when building
// with clang.
#define TARVEL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TARVEL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TARVEL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TARVEL_THREAD_ANNOTATION(guarded_by(x))
// Guards the data a pointer points to, whereas GUARDED_BY guards the pointer variable itself.
#define PT_GUARDED_BY(x) TARVEL_THREAD_ANNOTATION(pt_guarded_by(x))
// The inner parentheses keep a list of several locks together as the single argument x.
#define ACQUIRED_BEFORE(...) TARVEL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TARVEL_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller holds the lock before the call and still holds it afterwards; ACQUIRE and RELEASE
// mark functions that change that.
#define REQUIRES(...) TARVEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) TARVEL_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) TARVEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) TARVEL_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) TARVEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TARVEL_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) TARVEL_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// The first argument is the return value that means the lock was taken.
#define TRY_ACQUIRE(...) TARVEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) TARVEL_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) TARVEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) TARVEL_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) TARVEL_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TARVEL_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // COMMON_TARVEL_BASE_THREAD_ANNOTATIONS_H_
