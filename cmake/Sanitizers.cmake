# Sanitizer builds. Reports are fatal so that a test run fails on any of them.
if(QUENLO6_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of "undefined" in g++.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
elseif(QUENLO6_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QUENLO6_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUENLO6_SANITIZE must be empty, 'address' or 'thread'")
endif()
