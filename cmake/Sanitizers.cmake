# ---- sanitizer builds for developers -----------------------------------------------------
#
# DZ_SANITIZE lists the sanitizers as -fsanitize= takes them: "address,undefined", or
# "thread" alone (ThreadSanitizer cannot share a program with the others). Use a build
# folder of its own for each. The tests get the runtime options and the suppressions for
# the libraries we do not build (tests/sanitizers) through ctest's environment, so that
# plain `ctest` in such a folder runs them checked.

set(DZ_SANITIZE "" CACHE STRING
  "Build with these sanitizers: address,undefined or thread (use a build folder of its own)")
set(DZ_SANITIZERS "")
if(DZ_SANITIZE)
  if(DZ_BUILD_FUZZERS)
    message(FATAL_ERROR "DZ_SANITIZE and DZ_BUILD_FUZZERS do not go together: the fuzzers choose their own sanitizers")
  endif()
  string(REPLACE "," ";" DZ_SANITIZERS "${DZ_SANITIZE}")
  foreach(sanitizer IN LISTS DZ_SANITIZERS)
    if(NOT sanitizer MATCHES "^(address|undefined|leak|thread)$")
      message(FATAL_ERROR "DZ_SANITIZE: unknown sanitizer \"${sanitizer}\" (address, undefined, leak or thread)")
    endif()
  endforeach()
  list(LENGTH DZ_SANITIZERS count)
  if("thread" IN_LIST DZ_SANITIZERS AND count GREATER 1)
    message(FATAL_ERROR "DZ_SANITIZE: thread goes alone; use another build folder for address,undefined")
  endif()
  add_compile_options(-fsanitize=${DZ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${DZ_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's warnings that only the sanitizers' instrumentation brings out, so that these
    # builds stay as quiet as the ordinary one, which keeps them on: the uninitialised-use
    # analysis sees through the instrumented code only in part, and Asio's fenced blocks
    # use atomic_thread_fence, which ThreadSanitizer does not model (the hand-overs that
    # matter also pass the scheduler's mutex, which it does see).
    add_compile_options(-Wno-maybe-uninitialized)
    if("thread" IN_LIST DZ_SANITIZERS)
      add_compile_options(-Wno-tsan)
    endif()
  endif()
endif()

# Sets the sanitizers' options for every test of this folder and the folders below it, and
# for the test discovery that runs the test programs. The options are put in front of any
# the developer has set, so that the developer's own win.
function(dz_sanitizer_test_environment)
  if(NOT DZ_SANITIZERS)
    return()
  endif()
  set(folder ${PROJECT_SOURCE_DIR}/tests/sanitizers)
  set(lines "")
  if("address" IN_LIST DZ_SANITIZERS OR "leak" IN_LIST DZ_SANITIZERS)
    string(APPEND lines "set(ENV{LSAN_OPTIONS} \"suppressions=${folder}/lsan.supp:print_suppressions=0:\$ENV{LSAN_OPTIONS}\")\n")
  endif()
  if("undefined" IN_LIST DZ_SANITIZERS)
    # A finding fails the test instead of scrolling past in its output.
    string(APPEND lines "set(ENV{UBSAN_OPTIONS} \"print_stacktrace=1:halt_on_error=1:\$ENV{UBSAN_OPTIONS}\")\n")
  endif()
  if("thread" IN_LIST DZ_SANITIZERS)
    string(APPEND lines "set(ENV{TSAN_OPTIONS} \"suppressions=${folder}/tsan.supp:second_deadlock_stack=1:\$ENV{TSAN_OPTIONS}\")\n")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/sanitizer-environment.cmake)
  file(WRITE ${file} "${lines}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
