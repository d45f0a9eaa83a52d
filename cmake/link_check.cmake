# Stops the configuration when a static library's code would land in two
# modules of one process.
#
# A static (or object) library that a shared library links is copied into
# that shared library. When a module that links the shared library gets the
# same static library on its own link line as well (linked itself, or handed
# on through the shared library's public link interface), the process holds
# two copies of that code and of its globals: two caches, two registries, and
# an ODR violation that AddressSanitizer reports at start-up. Each static
# library must therefore sit in exactly one module of a process; a library
# that shared libraries and the program both need is made shared itself.
#
# Libraries loaded at run time (dlopen) are not on any link line, so a private
# copy inside them (hidden, --exclude-libs) is not seen here and stays allowed.
#
# Included once per project; the check runs when the top directory has been
# read, over every target of the tree.

# Everything a link line gets from linking `dep`: dep itself and, in turn,
# what its link interface hands on (for a static library that includes its
# private dependencies, wrapped in $<LINK_ONLY:...>). Only targets are kept.
function(_vexil_link_interface dep out)
  get_property(done GLOBAL PROPERTY _VEXIL_LINK_IFACE_${dep} SET)
  if(done)
    get_property(result GLOBAL PROPERTY _VEXIL_LINK_IFACE_${dep})
    set(${out} "${result}" PARENT_SCOPE)
    return()
  endif()
  # Mark first, so that a cycle of static libraries ends.
  set_property(GLOBAL PROPERTY _VEXIL_LINK_IFACE_${dep} "${dep}")
  set(result "${dep}")
  get_target_property(items ${dep} INTERFACE_LINK_LIBRARIES)
  _vexil_link_items("${items}" sub)
  list(APPEND result ${sub})
  list(REMOVE_DUPLICATES result)
  set_property(GLOBAL PROPERTY _VEXIL_LINK_IFACE_${dep} "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The target a link item names (aliases resolved, $<LINK_ONLY:x> unwrapped),
# or empty for a plain library name, a flag or another generator expression.
function(_vexil_link_target item out)
  if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
    set(item "${CMAKE_MATCH_1}")
  endif()
  set(${out} "" PARENT_SCOPE)
  if(item MATCHES "[$<>]" OR NOT TARGET "${item}")
    return()
  endif()
  get_target_property(aliased "${item}" ALIASED_TARGET)
  if(aliased)
    set(item "${aliased}")
  endif()
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

# Every target that linking the items of a link list brings in.
function(_vexil_link_items items out)
  set(result "")
  foreach(item IN LISTS items)
    _vexil_link_target("${item}" t)
    if(t)
      _vexil_link_interface(${t} sub)
      list(APPEND result ${sub})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Every target on the link line of module `target`.
function(_vexil_link_line target out)
  get_target_property(items ${target} LINK_LIBRARIES)
  _vexil_link_items("${items}" result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(_vexil_targets_below dir out)
  get_property(result DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vexil_targets_below("${sub}" more)
    list(APPEND result ${more})
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(vexil_check_single_link)
  _vexil_targets_below("${CMAKE_SOURCE_DIR}" targets)
  set(errors "")
  foreach(module IN LISTS targets)
    get_target_property(type ${module} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    _vexil_link_line(${module} line)
    foreach(shared IN LISTS line)
      get_target_property(shared_type ${shared} TYPE)
      if(NOT shared_type STREQUAL "SHARED_LIBRARY")
        continue()
      endif()
      get_target_property(imported ${shared} IMPORTED)
      if(imported)
        continue()
      endif()
      _vexil_link_line(${shared} inside)
      foreach(lib IN LISTS inside)
        get_target_property(lib_type ${lib} TYPE)
        if(lib_type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$" AND lib IN_LIST line)
          list(APPEND errors "${lib} is linked into ${shared} and also into ${module}, which links ${shared}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(errors)
    list(REMOVE_DUPLICATES errors)
    list(LENGTH errors count)
    if(count GREATER 12)
      list(SUBLIST errors 0 12 errors)
      math(EXPR more "${count} - 12")
      list(APPEND errors "... and ${more} more")
    endif()
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Static libraries linked twice into one process "
      "(make the library shared, or link it into one module only):\n  ${text}")
  endif()
endfunction()

# The check itself, on the small graphs of tests/layers/double_link: two that
# it must refuse and two that it must accept.
function(_vexil_link_check_tests)
  foreach(shape public direct private shared)
    add_test(NAME Linking.Fixture_${shape}
             COMMAND ${CMAKE_COMMAND} --fresh -G "${CMAKE_GENERATOR}"
                     -S ${CMAKE_SOURCE_DIR}/tests/layers/double_link
                     -B ${CMAKE_BINARY_DIR}/test-tmp/double_link/${shape}
                     -DSHAPE=${shape} -DVEXIL_ROOT=${CMAKE_SOURCE_DIR}
                     -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
    if(shape MATCHES "^(public|direct)$")
      set_tests_properties(Linking.Fixture_${shape} PROPERTIES PASS_REGULAR_EXPRESSION
        "linked twice into one process.*base is linked into window and also into program, which links window")
    endif()
    set_tests_properties(Linking.Fixture_${shape} PROPERTIES TIMEOUT 120)
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vexil_check_single_link)
if(VEXIL_BUILD_TESTS)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _vexil_link_check_tests)
endif()
