# Precompiled headers shared by the targets of one folder.
#
# Most of a unit's compile time in this project is the front end reading the same standard headers
# (and, for the tests, the test framework) again: a median simulator unit spends about 1.1 s there
# before its own code. One small target compiles the headers once; the others reuse the result.
# The build passes -Winvalid-pch, so with -Werror a unit whose flags or definitions no longer fit the
# shared header fails loudly instead of silently reading the headers again.

# corvane_share_precompiled_headers(<name> TARGETS <target>... HEADERS <header>... [LINK <library>...])
#   Makes <name>, an object library with no code of its own that compiles HEADERS with this folder's
#   flags (and the usage requirements of LINK), and has every target of TARGETS reuse them. A target
#   may add definitions of its own; its other flags must be the folder's.
function(corvane_share_precompiled_headers name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS;HEADERS;LINK")
  set(anchor ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The unit that owns the precompiled headers ${name} shares.\n")
  add_library(${name} OBJECT ${anchor})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
  foreach(target IN LISTS arg_TARGETS)
    target_precompile_headers(${target} REUSE_FROM ${name})
  endforeach()
endfunction()

# The executables and static libraries defined in the folders given (not their subfolders).
function(corvane_compiled_targets out_var)
  set(found)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY")
        list(APPEND found ${target})
      endif()
    endforeach()
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()
