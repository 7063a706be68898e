# Warning flags shared by every target of the project.
option(ORBTALLY_WERROR "Treat compiler warnings as errors" OFF)
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wvla -Wnon-virtual-dtor
  $<$<BOOL:${ORBTALLY_WERROR}>:-Werror>)
