# The DLL built-in builds its calls with libffi: x86-64 has no convention in which the callee
# takes its arguments off the stack.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_FFI REQUIRED IMPORTED_TARGET libffi)
target_link_libraries(${target} PRIVATE PkgConfig::VEXIL_FFI)
