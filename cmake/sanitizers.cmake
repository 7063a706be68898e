# SANITIZE=address builds everything with AddressSanitizer and UndefinedBehaviorSanitizer;
# SANITIZE=thread with ThreadSanitizer.
set(SANITIZE "" CACHE STRING "Sanitizers to build with: address, thread or empty")
if(SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
elseif(NOT SANITIZE STREQUAL "")
  message(FATAL_ERROR "SANITIZE must be address, thread or empty")
endif()
